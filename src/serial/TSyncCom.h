#pragma once
// TSyncCom: one serial port with its line settings; synchronous open, write
// (waits until sent), read with a time-out, flush, close. Every failure
// raises plcmon::Exception with a fixed Spanish message.
#include "platform/Cancelacion.h"
#include "platform/CommDriver.h"
#include "serial/TComponent.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace plcmon::serial {

enum TPuertoCom : std::uint8_t { pcCOM1, pcCOM2, pcCOM3, pcCOM4, pcCOM5, pcCOM6, pcCOM7, pcCOM8 };
enum TParidadCom : std::uint8_t { pcSinParidad, pcImpar, pcPar, pcMarca, pcEspacio };

class TSyncCom : public TComponent {
  public:
    explicit TSyncCom(TComponent* AOwner = nullptr, platform::CommDriver& driver = platform::DefaultDriver());
    ~TSyncCom() override;
    void Loaded() override;

    bool Conectado() const { return FConectado; }
    void SetConectado(bool value);
    TPuertoCom Puerto() const { return FPuerto; }
    void SetPuerto(TPuertoCom value);
    std::int16_t Baudios() const { return FBaudios; }
    void SetBaudios(std::int16_t value);
    std::int16_t BitsDatos() const { return FBitsDatos; }
    void SetBitsDatos(std::int16_t value);
    std::int16_t BitsStop() const { return FBitsStop; }
    void SetBitsStop(std::int16_t value);
    TParidadCom Paridad() const { return FParidad; }
    void SetParidad(TParidadCom value);

    void Abrir();
    void Cerrar();
    void Escribir(const std::string& texto);
    std::string Leer(std::int16_t cuenta, std::int16_t tiempo);
    void Vaciar();

    // "COM1".."COM8" for the current Puerto.
    std::string NombrePuerto() const;
    platform::CommDriver& Driver() const { return m_driver; }
    // The driver's id of the open port (meaningless while closed).
    std::int16_t IdCom() const { return FIdCom; }
    // A cancel request that, like a pending quit, ends the waits of Leer and
    // Escribir at once (Leer then gives nothing). Null: only the quit request.
    void SetCancelacion(platform::Cancelacion* cancelacion);
    // How long Escribir waits for the transmit queue to drain after writing
    // `caracteres` characters at the current settings: their line time
    // (start, data, parity and stop bits at Baudios), rounded up, plus 1 s.
    std::uint32_t LimiteEscritura(std::size_t caracteres) const;
    // A quit request or this port's cancel request is pending: every wait
    // ends at once, with nothing read.
    bool FinPendiente();

  private:
    std::int16_t EnColaEntrada();
    std::int16_t EnColaSalida();
    void ComprobarConectado() const;
    void ComprobarDesconectado() const;
    std::uint32_t TiempoLinea(std::size_t caracteres) const;

    platform::CommDriver& m_driver;
    platform::Cancelacion* m_cancelacion = nullptr;
    bool FConectado = false;
    TPuertoCom FPuerto = pcCOM1;
    std::int16_t FBaudios = 9600;
    std::int16_t FBitsDatos = 8;
    std::int16_t FBitsStop = 1;
    TParidadCom FParidad = pcSinParidad;
    bool FConectadoLeido = false;
    std::int16_t FIdCom = 0;
};

} // namespace plcmon::serial
