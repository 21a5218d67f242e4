#pragma once
// TPuesto: the station as the program runs it, without its window. It owns
// the serial component and the link over it, the link thread, the link's
// event stream and everything that listens to it (the poll pump, the
// diagnostics model, the trace file, a --record recording, the publisher),
// the port map's keeping and the settings file's line settings, and a
// replay. The window asks it for things and shows what it is told; only the
// link thread touches the port (the window's thread reads a closed copy of
// its settings).
#include "diagnostico/ModeloDiagnostico.h"
#include "link/BombaSondeo.h"
#include "link/Enlace.h"
#include "link/Eventos.h"
#include "link/HiloEnlace.h"
#include "platform/Dispositivos.h"
#include "platform/Exception.h"
#include "platform/PortMap.h"
#include "serial/TSyncCom.h"
#include "shell/Form4.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace plcmon::diagnostico {
class TFuenteReproduccion;
class TGrabador;
class TReproductor;
} // namespace plcmon::diagnostico
namespace plcmon::publicacion {
class TPublicador;
}

namespace plcmon::shell {

class TArchivoTraza;

class TPuesto {
  public:
    // EnLinea runs the exchanges inside the calls that ask for them (tests
    // over the in-memory driver); the program uses its link thread.
    explicit TPuesto(platform::CommDriver& driver,
                     link::THiloEnlace::Modo modo = link::THiloEnlace::Modo::Hilo);
    ~TPuesto(); // Terminar, if nobody did
    TPuesto(const TPuesto&) = delete;
    TPuesto& operator=(const TPuesto&) = delete;

    // What the start-up made, plugged into the event stream from here on and
    // ended by Terminar: the trace file, the --record recording, the publisher.
    void SetTraza(std::unique_ptr<TArchivoTraza> traza);
    void SetGrabador(std::unique_ptr<diagnostico::TGrabador> grabador);
    void SetPublicador(std::unique_ptr<publicacion::TPublicador> publicador);
    // Ends the run: the link thread goes (the port closes with its old
    // settings back), the recording ends, the publisher says goodbye. The
    // recording's failure, empty when there was none. Idempotent; nothing
    // but the station's end may follow it (the link thread the pump asks is
    // gone), so the window goes first.
    std::string Terminar();

    // Who is told of each menu command's result of this generation (on the
    // link thread; EnLinea: inside Pedir). Null: nobody.
    void SetOrdenes(link::THiloEnlace::Entrega ordenes);

    // --- the line
    // The port map that "Puertos serie" changes and Conectar reads (the
    // driver's), and where devices are looked for. Without it Conectar's
    // failures say less.
    void SetPuertos(platform::PortMap* puertos, platform::TRaices raices = {});
    platform::PortMap* Puertos() const { return m_puertos; }
    const platform::TRaices& Raices() const { return m_raices; }
    // The settings remembered from the last run (given to the line now;
    // what the file set is in `leido` for the dialog, "Mostrar Datos" in
    // `mostrar`), then the command line's --port (`orden`, this run only),
    // then, when COM2 is still its default device and that is no real port,
    // the one USB adapter present. Call it while the port is closed.
    void Recordar(const std::vector<platform::PortOption>& orden, TForm4::TEleccion& leido, bool& mostrar);
    // Writes the line settings in force, "Comprobar FCS" and "Mostrar Datos"
    // to the settings file (a failure is one line in the trace).
    void GuardarAjustes(std::optional<bool> fcs, bool mostrar);
    // Opens the port (a port still at its default looks for the one adapter
    // first). Raises the failure, with the box's advice when there is one.
    void Conectar();
    // The dialog's choice, given to the line (the port is closed). Raises
    // when a value is refused; nothing is changed then.
    void Configurar(const TForm4::TEleccion& eleccion);
    // The ports chosen in "Puertos serie", kept (and written when `recordar`).
    void ElegirPuertos(const platform::PortMap& elegido, bool recordar);
    // Desconectar, in two steps: Abandonar cuts short what is in flight (its
    // results are never delivered), Cerrar closes the port.
    void Abandonar();
    void Cerrar();
    void Pedir(link::Trabajo trabajo) { m_hilo->Pedir(trabajo); }
    std::uint64_t Generacion() const { return m_hilo->Generacion(); }

    // --- a replay
    // Plays a recording into the event stream instead of polling a PLC.
    void Reproducir(diagnostico::TFuenteReproduccion fuente);
    bool Reproduciendo() const { return m_reproductor != nullptr; }
    // One tick of it: the values at this time go out as a poll's. True at
    // the end of the recording, which then stops.
    bool PasoReproduccion();

    // The driver's millisecond tick, the clock of every event.
    std::uint32_t Ahora() const { return m_driver.GetTickCount(); }
    link::TBusEventos& Eventos() { return m_eventos; }
    link::TBombaSondeo& Bomba() { return *m_bomba; }
    diagnostico::TModeloDiagnostico& ModeloDiagnostico() { return m_modelo; }
    // How late the PLC's last late reply came, if it came in the last few
    // seconds; else -1.
    std::int32_t Tardia() const;
    // The port, for tests: only on the link's own thread (EnLinea: any).
    serial::TSyncCom& Com() { return m_com; }

  private:
    // COMn (0..7) stands for the one USB adapter present, when nothing else
    // was said of it and its default device is no real port; `cuando` is
    // for the trace. On the link thread.
    void Adivinar(int indice, const char* cuando);
    // The box's second line for a port that would not open, in words.
    std::string AvisoApertura(const Exception& fallo) const;
    // The closed copy of the line settings, taken on the link thread.
    void Copiar(const serial::TSyncCom& com);

    platform::CommDriver& m_driver;
    link::TBusEventos m_eventos;
    diagnostico::TModeloDiagnostico m_modelo;
    serial::TSyncCom m_com;
    serial::TSyncCom m_ajustes; // never opened: the settings as the port has them
    link::TEnlace m_enlace;
    std::unique_ptr<link::THiloEnlace> m_hilo;
    std::unique_ptr<link::TBombaSondeo> m_bomba; // the fold's input
    platform::PortMap* m_puertos = nullptr;
    platform::TRaices m_raices;
    std::unique_ptr<diagnostico::TReproductor> m_reproductor;

    std::unique_ptr<TArchivoTraza> m_traza;
    std::unique_ptr<diagnostico::TGrabador> m_grabador;
    std::unique_ptr<publicacion::TPublicador> m_publicador;
    bool m_terminado = false;

    std::recursive_mutex m_mutexOrdenes; // the in-line link may ask again from inside
    link::THiloEnlace::Entrega m_ordenes;
};

} // namespace plcmon::shell
