#pragma once
// A recording of the link: the signals as a VCD, the traffic as CSV beside
// it. The sink only copies each event into a queue; a thread of its own
// writes them and flushes at least every second, so a crash loses at most
// the last second. Every write is checked: the first that fails (a full
// disk) ends the recording with both files at their last whole line, is
// reported once, and costs the link nothing.
#include "diagnostico/FilaTrafico.h"
#include "diagnostico/Vcd.h"
#include "link/Eventos.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace plcmon::diagnostico {

class TArchivoGrabacion;

class TGrabador : public link::IEventos {
  public:
    using Reloj = std::chrono::system_clock;
    // Told once, from the writer's thread, when the recording fails: the
    // message for the user ("No se pudo grabar: FILE: reason") and the
    // system's reason.
    using TAvisoFallo = std::function<void(const std::string& mensaje, const std::string& detalle)>;

    // Writes FILE.vcd and FILE.csv as it goes (the whole run of --record).
    // `inicioMs` is the tick at `inicioHora`, the time of day the CSV counts
    // from. Raises Exception when either cannot be created or written.
    static std::unique_ptr<TGrabador> EnArchivo(const std::string& rutaVcd, std::uint32_t inicioMs,
                                                Reloj::time_point inicioHora = Reloj::now());
    // The same with the CSV's own name.
    static std::unique_ptr<TGrabador> EnArchivos(const std::string& rutaVcd, const std::string& rutaCsv,
                                                 std::uint32_t inicioMs,
                                                 Reloj::time_point inicioHora = Reloj::now());
    // Keeps the recording aside, in unnamed temporary files (in $TMPDIR or
    // /tmp) that cost no memory and vanish with the program, until Guardar
    // writes it.
    static std::unique_ptr<TGrabador> Aparte(std::uint32_t inicioMs,
                                             Reloj::time_point inicioHora = Reloj::now());
    // FILE.vcd -> FILE.csv; any other name gets ".csv" added.
    static std::string RutaCsv(const std::string& rutaVcd);

    ~TGrabador() override;
    TGrabador(const TGrabador&) = delete;
    TGrabador& operator=(const TGrabador&) = delete;

    void Registrar(const link::RegistroTraza& registro) override;
    void Fallo(std::uint32_t ms, const std::string& mensaje, const std::string& detalle) override;
    void FinSondeo(std::uint32_t ms, const link::TResultado& resultado) override;
    void Conexion(std::uint32_t ms, bool abierto, const link::AjustesLinea& linea) override;

    // Ends the recording at `finMs`: later events are dropped. Idempotent.
    void Terminar(std::uint32_t finMs);
    // Ended, by Terminar or by a write that failed.
    bool Terminado() const;
    // A recording kept aside, ended, written to FILE.vcd and FILE.csv (each
    // at its last whole line when the disk fills). Raises Exception
    // ("No se pudo grabar: FILE: reason") when they cannot be written.
    void Guardar(const std::string& rutaVcd);
    // The first write failure, empty while there is none.
    std::string Error() const;
    // Who hears of a failure of any recording (the program's box and trace,
    // for --record and for "Grabar" alike); null stops the telling.
    static void SetAvisoComun(TAvisoFallo aviso);

  private:
    struct TEvento {
        enum class Tipo : std::uint8_t { Linea, Sondeo, Cierre, Fin } tipo;
        std::uint32_t ms;
        TFilaTrafico linea;
        link::TImagenES imagen;
        bool correcto = false;
    };

    TGrabador(std::unique_ptr<TArchivoGrabacion> vcd, std::unique_ptr<TArchivoGrabacion> csv,
              std::uint32_t inicioMs, Reloj::time_point inicioHora);
    void Poner(TEvento evento);
    void Escribir();
    std::uint64_t Relativo(std::uint32_t ms);
    // Writes both texts; false once the recording has failed.
    bool Salida(const std::string& vcd, const std::string& csv, bool sincronizar);
    void Fallar(const TArchivoGrabacion& archivo);
    std::uint32_t UltimoEvento() const;

    std::unique_ptr<TArchivoGrabacion> m_vcd;
    std::unique_ptr<TArchivoGrabacion> m_csv;
    const Reloj::time_point m_inicioHora;

    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<TEvento> m_cola;
    bool m_terminado = false;
    bool m_fallido = false; // a write failed: nothing more is taken
    bool m_desbordado = false;
    std::string m_error;
    std::uint32_t m_ultimoEvento; // the latest stamp queued: the end when none is given

    bool m_enMarcha = false; // started: a failure from now on is told, not raised

    // Writer thread only.
    std::uint32_t m_ultimoCrudo;
    std::uint64_t m_ultimo = 0;
    TEscritorVcd m_escritor;
    std::thread m_hilo;
};

} // namespace plcmon::diagnostico
