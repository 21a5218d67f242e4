#include "shell/Puesto.h"

#include "diagnostico/Grabador.h"
#include "diagnostico/Reproduccion.h"
#include "platform/Clock.h"
#include "publicacion/Publicador.h"
#include "shell/Ajustes.h"
#include "shell/ArchivoTraza.h"
#include "shell/Guardia.h"

namespace plcmon::shell {

namespace {

// A late reply this recent says the PLC answers, too late.
constexpr std::uint32_t kTardiaReciente = 5000; // ms

} // namespace

// The diagnostics keep the traffic from the start, so the window, when
// someone opens it because of a box, shows the failure that raised it.
TPuesto::TPuesto(platform::CommDriver& driver, link::THiloEnlace::Modo modo)
    : m_driver(driver), m_modelo(5000), m_com(nullptr, driver), m_ajustes(nullptr, driver),
      m_enlace(m_com, &m_eventos) {
    m_eventos.Anadir(&m_modelo);
    // The values stored with the window, applied as the form reader would.
    for (serial::TSyncCom* com : {&m_com, &m_ajustes}) {
        com->SetReading(true);
        com->SetPuerto(serial::pcCOM2);
        com->SetBitsDatos(7);
        com->SetBitsStop(2);
        com->SetParidad(serial::pcPar);
        com->SetReading(false);
        com->Loaded();
    }
    // From here on only the link thread touches the port.
    m_hilo = std::make_unique<link::THiloEnlace>(
        m_enlace,
        [this](const link::TResultado& r) {
            // Under the lock, so that a window that stops listening is never
            // called after it.
            std::lock_guard lock(m_mutexOrdenes);
            if (m_ordenes) {
                m_ordenes(r);
            }
        },
        modo);
    m_bomba = std::make_unique<link::TBombaSondeo>(*m_hilo);
    m_eventos.Anadir(m_bomba.get());
}

TPuesto::~TPuesto() {
    Terminar();
    for (link::IEventos* s : std::initializer_list<link::IEventos*>{
             m_publicador.get(), m_grabador.get(), m_traza.get(), m_bomba.get(), &m_modelo}) {
        m_eventos.Quitar(s);
    }
}

std::string TPuesto::Terminar() {
    if (m_terminado) {
        return m_grabador ? m_grabador->Error() : std::string();
    }
    m_terminado = true;
    m_hilo.reset(); // abandons a silent wait at once; the port closes with m_com
    m_com.Cerrar();
    std::string error;
    if (m_grabador) {
        m_grabador->Terminar(platform::SystemClock().Now());
        error = m_grabador->Error(); // a recording that failed is a run that did not do what it was asked
    }
    if (m_publicador) {
        m_publicador->Detener(); // "en_linea": false, then the broker is let go
    }
    return error;
}

void TPuesto::SetTraza(std::unique_ptr<TArchivoTraza> traza) {
    m_traza = std::move(traza);
    if (m_traza && m_traza->Activa()) {
        m_eventos.Anadir(m_traza.get()); // frames from the link thread, failures from the guard
    }
}

void TPuesto::SetGrabador(std::unique_ptr<diagnostico::TGrabador> grabador) {
    m_grabador = std::move(grabador);
    if (m_grabador) {
        m_eventos.Anadir(m_grabador.get());
    }
}

void TPuesto::SetPublicador(std::unique_ptr<publicacion::TPublicador> publicador) {
    m_publicador = std::move(publicador);
    if (m_publicador) {
        m_eventos.Anadir(m_publicador.get());
    }
}

void TPuesto::SetOrdenes(link::THiloEnlace::Entrega ordenes) {
    std::lock_guard lock(m_mutexOrdenes);
    m_ordenes = std::move(ordenes);
}

std::int32_t TPuesto::Tardia() const {
    const diagnostico::TTardias t = m_modelo.Tardias();
    const std::uint32_t edad = Ahora() - t.ms; // the link's clock stamped it
    return t.cuenta > 0 && edad < kTardiaReciente ? t.ultima : -1;
}

// ---------------------------------------------------------------- the line

void TPuesto::SetPuertos(platform::PortMap* puertos, platform::TRaices raices) {
    m_puertos = puertos;
    m_raices = std::move(raices);
}

void TPuesto::Copiar(const serial::TSyncCom& com) {
    m_ajustes.SetPuerto(com.Puerto());
    m_ajustes.SetBaudios(com.Baudios());
    m_ajustes.SetBitsDatos(com.BitsDatos());
    m_ajustes.SetBitsStop(com.BitsStop());
    m_ajustes.SetParidad(com.Paridad());
}

// The port is closed here and the link thread has nothing to do; the file
// and the port map are still read and written there, beside the port.
void TPuesto::Recordar(const std::vector<platform::PortOption>& orden, TForm4::TEleccion& leido,
                       bool& mostrar) {
    m_hilo->Sincrono([&](serial::TSyncCom& com) {
        TAjustes::Cargar(com, leido, mostrar, &m_eventos, m_puertos);
        Copiar(com);
        if (m_puertos == nullptr) {
            return;
        }
        for (const platform::PortOption& o : orden) {
            m_puertos->Apply(o); // over what the settings remember, for this run
        }
        // The trace says which device each chosen port is in this run.
        for (int i = 0; i < platform::kPortCount; ++i) {
            if (m_puertos->OrigenDe(i) == platform::PortMap::Origen::Recordado) {
                const std::string nombre = "COM" + std::to_string(i + 1);
                m_eventos.Nota(platform::SystemClock().Now(),
                               nombre + " = " + *m_puertos->Path(nombre) + " (elegido en Puertos serie)");
            }
        }
        Adivinar(1, "al arrancar"); // COM2, the program's port at start
    });
}

void TPuesto::GuardarAjustes(std::optional<bool> fcs, bool mostrar) {
    TAjustes::Guardar(m_ajustes, fcs, mostrar, &m_eventos);
}

void TPuesto::Adivinar(int indice, const char* cuando) {
    if (m_puertos->OrigenDe(indice) != platform::PortMap::Origen::Predeterminado) {
        return; // chosen, given with --port, or guessed already
    }
    const auto adaptador =
        platform::ElegirAdaptadorInicial(*m_puertos, platform::ListarDispositivos(m_raices), indice);
    if (!adaptador) {
        return;
    }
    m_puertos->Detectar(indice, *adaptador);
    m_eventos.Nota(platform::SystemClock().Now(), "COM" + std::to_string(indice + 1) + " = " + *adaptador +
                                                      " (detectado " + cuando + ": el único adaptador USB; " +
                                                      platform::PortMap::DefaultPath(indice) +
                                                      " no es un puerto serie)");
}

void TPuesto::Conectar() {
    // An adapter plugged in after the start is found as it would have been then.
    if (m_puertos != nullptr) {
        m_hilo->Sincrono(
            [this](serial::TSyncCom& com) { Adivinar(static_cast<int>(com.Puerto()), "al conectar"); });
    }
    try {
        m_hilo->Abrir(); // raises before anything changes
    } catch (const Exception& fallo) {
        if (const std::string aviso = AvisoApertura(fallo); !aviso.empty()) {
            throw EConAviso(fallo, aviso);
        }
        throw;
    }
}

std::string TPuesto::AvisoApertura(const Exception& fallo) const {
    if (m_puertos == nullptr) {
        return {};
    }
    const std::string nombre = m_ajustes.NombrePuerto();
    const auto ruta = m_puertos->Path(nombre);
    if (!ruta) {
        return {};
    }
    if (fallo.Message() == "Puerto no disponible") {
        return nombre + " es " + *ruta + ", y ahí no hay ningún dispositivo serie.\n" +
               "Conecte el adaptador, o elija el dispositivo en Comunicaciones > Puertos serie...";
    }
    if (fallo.Message() == "No se pudo abrir el puerto" &&
        platform::EstadoDispositivo(*ruta).estado == platform::TEstadoDispositivo::SinPermiso) {
        return "Este usuario no tiene permiso para abrir " + *ruta + " (" + nombre + ").\n" +
               "Únase al grupo dialout con «" + platform::kRemedioPermiso + "» y vuelva a iniciar la sesión.";
    }
    return {};
}

void TPuesto::Configurar(const TForm4::TEleccion& eleccion) {
    m_hilo->Sincrono([this, &eleccion](serial::TSyncCom& com) {
        TForm4::Aplicar(eleccion, com);
        Copiar(com);
    });
}

void TPuesto::ElegirPuertos(const platform::PortMap& elegido, bool recordar) {
    if (m_puertos == nullptr) {
        return;
    }
    // The port is closed, but the map is the link thread's to read.
    m_hilo->Sincrono([&](serial::TSyncCom&) {
        *m_puertos = elegido;
        if (recordar) {
            TAjustes::GuardarPuertos(*m_puertos, &m_eventos);
        }
    });
}

void TPuesto::Abandonar() {
    m_hilo->Abandonar();
    m_bomba->Abandonado();
}

void TPuesto::Cerrar() {
    m_hilo->Cerrar();
}

// ---------------------------------------------------------------- a replay

void TPuesto::Reproducir(diagnostico::TFuenteReproduccion fuente) {
    m_reproductor = std::make_unique<diagnostico::TReproductor>(std::move(fuente), Ahora());
}

// The diagnostics, the publisher and the fold see the recording as a polled PLC.
bool TPuesto::PasoReproduccion() {
    const std::uint32_t ahora = Ahora();
    const diagnostico::TPaso paso = m_reproductor->Paso(ahora);
    m_eventos.FinSondeo(ahora, paso.estado.correcto ? link::SondeoCorrecto(paso.estado.imagen)
                                                    : link::SondeoFallido({}, paso.estado.imagen));
    if (paso.fin) {
        m_reproductor.reset();
    }
    return paso.fin;
}

} // namespace plcmon::shell
