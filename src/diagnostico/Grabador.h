#pragma once
// A recording of the link: the signals as a VCD, the traffic as CSV beside
// it. The sink only copies each event into a queue; a thread of its own
// writes them and flushes at least every second, so a crash loses at most
// the last second.
#include "diagnostico/Linea.h"
#include "diagnostico/Vcd.h"
#include "link/Traza.h"

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace plcmon::diagnostico {

class TGrabador : public link::ITraza {
  public:
    // Writes FILE.vcd and FILE.csv as it goes (the whole run of --record).
    // Raises Exception when either cannot be created.
    static std::unique_ptr<TGrabador> EnArchivo(const std::string& rutaVcd, std::uint32_t inicioMs);
    // Keeps the recording aside, in unnamed temporary files that cost no
    // memory and vanish with the program, until Guardar writes it.
    static std::unique_ptr<TGrabador> Aparte(std::uint32_t inicioMs);
    // FILE.vcd -> FILE.csv; any other name gets ".csv" added.
    static std::string RutaCsv(const std::string& rutaVcd);

    ~TGrabador() override;
    TGrabador(const TGrabador&) = delete;
    TGrabador& operator=(const TGrabador&) = delete;

    void Registrar(const link::RegistroTraza& registro) override;
    void Fallo(std::uint32_t ms, const std::string& mensaje, const std::string& detalle) override;
    void FinSondeo(std::uint32_t ms, bool correcto, const link::TImagenES& imagen,
                   const std::string& mensaje) override;
    void Conexion(std::uint32_t ms, bool abierto, const link::AjustesLinea& linea) override;

    // Ends the recording at `finMs`: later events are dropped. Idempotent.
    void Terminar(std::uint32_t finMs);
    bool Terminado() const;
    // A recording kept aside, ended, written to FILE.vcd and FILE.csv.
    // Raises Exception when they cannot be written.
    void Guardar(const std::string& rutaVcd);
    // The first write failure, empty while there is none.
    std::string Error() const;

  private:
    struct TEvento {
        enum class Tipo : std::uint8_t { Linea, Sondeo, Cierre, Fin } tipo;
        std::uint32_t ms;
        TLinea linea;
        link::TImagenES imagen;
        bool correcto = false;
    };

    TGrabador(std::FILE* vcd, std::FILE* csv, bool sincronizar, std::uint32_t inicioMs);
    void Poner(TEvento evento);
    void Escribir();
    std::uint64_t Relativo(std::uint32_t ms);
    void Salida(std::FILE* f, const std::string& texto);
    std::uint32_t UltimoEvento() const;

    std::FILE* m_vcd;
    std::FILE* m_csv;
    const bool m_sincronizar; // a named file also goes to the disk every second

    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<TEvento> m_cola;
    bool m_terminado = false;
    bool m_desbordado = false;
    std::string m_error;
    std::uint32_t m_ultimoEvento; // the latest stamp queued: the end when none is given

    // Writer thread only.
    std::uint32_t m_ultimoCrudo;
    std::uint64_t m_ultimo = 0;
    TEscritorVcd m_escritor;
    std::thread m_hilo;
};

} // namespace plcmon::diagnostico
