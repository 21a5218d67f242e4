#include "shell/Form1.h"

#include "diagnostico/Reproduccion.h"
#include "diagnostico/qt/VentanaDiagnostico.h"
#include "shell/Ajustes.h"
#include "shell/DialogoPuertos.h"
#include "shell/Form2.h"
#include "shell/Form3.h"
#include "shell/Form4.h"
#include "shell/Fuentes.h"
#include "shell/Puesto.h"

#include <QCheckBox>
#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QMenu>
#include <QScreen>
#include <QTimer>

namespace plcmon::shell {

namespace {

// "Comprobar FCS" as the dialog shows it; none without the dialog.
std::optional<bool> Fcs(const TForm4* form4) {
    return form4 != nullptr ? std::optional<bool>(form4->CheckBox1->isChecked()) : std::nullopt;
}

// The main window's caption; a replay adds what is playing.
const QString kTitulo = QStringLiteral("MONITORIZACION DE PROCESOS INDUSTRIALES");

// The diagnostics window's group in the settings file.
const QString kDiagnostico = QStringLiteral("Diagnostico");

} // namespace

TForm1::TForm1(TPuesto& puesto, QWidget* parent) : QMainWindow(parent), m_puesto(puesto) {
    InicializarRecursos();
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(kTitulo);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFont(FuenteSistema());
    m_guardia = new TGuardia(this);
    m_guardia->SetTraza(&m_puesto.Eventos()); // failures join the link's event stream
    m_guardia->SetDispositivo([this] { return m_puesto.ModeloDiagnostico().Dispositivo(); });
    m_guardia->SetTardia([this] { return m_puesto.Tardia(); });

    // Components in the order the stored form creates them.
    CrearImagenes();
    CrearLamparas();
    CrearPanel();
    CrearCiclo();
    CrearMenu();
    CrearTimers();

    m_sinoptico = std::make_unique<synoptic::TSinoptico>(
        *m_image1, static_cast<synoptic::ILamparas&>(*this), static_cast<synoptic::IPanelEstado&>(*this),
        static_cast<synoptic::ISondeo&>(*this), static_cast<synoptic::IServicios&>(*this));
    m_image1->SetRepintado([this] {
        PaintBox1Paint();
        PaintBox2Paint();
        PaintBox3Paint();
    });

    // The polls come from the event stream into the pump; it wakes this
    // window through a queued call (the tick takes them too), never from
    // inside the stream. A command's result comes as a call on this thread.
    link::TBombaSondeo& bomba = m_puesto.Bomba();
    bomba.SetInforme([this](const link::TResultado& r) { Sondeado(r); });
    bomba.SetAviso([this] {
        QMetaObject::invokeMethod(
            this, [this] { m_puesto.Bomba().Vaciar(Sondear()); }, Qt::QueuedConnection);
    });
    m_puesto.SetOrdenes([this](const link::TResultado& r) {
        // At once when the link runs in line, else queued from the link thread.
        QMetaObject::invokeMethod(
            this, [this, r] { OrdenTerminada(r); }, Qt::AutoConnection);
    });

    setCentralWidget(m_image1);
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    FormCreate();
    m_timer1->start();
}

TForm1::~TForm1() {
    m_puesto.SetOrdenes({});
    m_puesto.Bomba().SetAviso({});
    m_puesto.Bomba().SetInforme({});
    if (m_diagnostico) {
        if (m_diagnostico->isVisible()) {
            GuardarSitioDiagnostico(); // the program ends with it open
        }
        m_diagnostico->removeEventFilter(this);
    }
    m_guardia->SetTraza(nullptr);
    m_guardia->SetDispositivo({});
    m_guardia->SetTardia({});
}

void TForm1::SetDialogos(TForm2* form2, TForm3* form3, TForm4* form4) {
    m_form2 = form2;
    m_form3 = form3;
    m_form4 = form4;
}

bool TForm1::SondeoEnCurso() const {
    return m_puesto.Bomba().EnCurso();
}

void TForm1::showEvent(QShowEvent* e) {
    if (!m_mostrado) {
        m_mostrado = true;
        if (QScreen* s = screen()) {
            const QRect disponible = s->availableGeometry();
            QRect marco = frameGeometry();
            marco.moveCenter(disponible.center());
            move(marco.topLeft());
        }
    }
    QMainWindow::showEvent(e);
}

// ---------------------------------------------------------------- handlers

void TForm1::FormCreate() {
    synoptic::TSprites s;
    s.BmpPieza = m_bitmaps[0].get();
    s.BmpEmpujador = m_bitmaps[1].get();
    s.BmpEmpujadorPieza = m_bitmaps[2].get();
    s.BmpVentosa = m_bitmaps[3].get();
    s.BmpVentosaPieza = m_bitmaps[4].get();
    m_sinoptico->FormCreate(s);
}

// The tick never waits for the line: it asks for a poll when none is out and
// moves the parts from the polls that have come in.
void TForm1::Timer1mover() {
    bool finReproduccion = false;
    if (m_puesto.Reproduciendo()) {
        // Its values go out on the stream, and come back through the pump.
        finReproduccion = m_puesto.PasoReproduccion();
        m_puesto.Bomba().Vaciar(false);
    } else {
        m_puesto.Bomba().Tick(Sondear());
    }
    m_guardia->Ejecutar([this] { m_sinoptico->Timer1mover(); });
    if (finReproduccion) {
        FinReproduccion(); // its last values folded by this tick
    }
}

bool TForm1::Sondear() const {
    return m_sinoptico->Estado().Comunicando && !m_puesto.Reproduciendo();
}

bool TForm1::Reproduciendo() const {
    return m_puesto.Reproduciendo();
}

// A recording stands in for the PLC: each tick folds what held at its time.
void TForm1::Reproducir(diagnostico::TFuenteReproduccion fuente, const QString& nombre) {
    m_puesto.Reproducir(std::move(fuente));
    m_timer2->stop();
    m_bsciclo->hide();
    m_menu.conectar1->setEnabled(false);
    m_menu.Configurar1->setEnabled(false);
    m_menu.PuertosSerie1->setEnabled(false);
    m_reproduciendo = nombre;
    Titulo();
    m_sinoptico->Estado().Comunicando = true;
}

// The picture is then as after Desconectar: what was moving runs to its bound.
void TForm1::FinReproduccion() {
    m_sinoptico->Estado().Comunicando = false;
    m_puesto.Bomba().Olvidar();
    MenuConectado(false);
    m_bsciclo->show();
    m_reproduciendo.clear();
    Titulo();
}

void TForm1::Titulo() {
    QString t = kTitulo;
    if (!m_reproduciendo.isEmpty()) {
        t += QString::fromUtf8(" — reproduciendo ") + m_reproduciendo;
    } else if (m_sondeoFalla) {
        // The picture holds the last good poll: say it is old.
        t += QString::fromUtf8(" — sin respuesta del autómata");
    }
    if (windowTitle() != t) {
        setWindowTitle(t);
    }
}

void TForm1::Sondeado(const link::TResultado& r) {
    if (static_cast<bool>(r.fallo) != m_sondeoFalla) {
        m_sondeoFalla = static_cast<bool>(r.fallo);
        Titulo();
    }
    if (r.fallo) {
        m_guardia->Ejecutar([&r] { std::rethrow_exception(r.fallo); }, TGuardia::Origen::Sondeo);
    } else {
        m_guardia->SondeoCorrecto();
    }
}

void TForm1::OrdenTerminada(const link::TResultado& r) {
    if (r.generacion != m_puesto.Generacion() || !r.fallo) {
        return; // asked before Desconectar, or done
    }
    m_guardia->Ejecutar([&r] { std::rethrow_exception(r.fallo); });
}

void TForm1::Timer2ciclo() {
    m_sinoptico->Timer2ciclo();
}
void TForm1::cicloOn(QObject*) {
    m_sinoptico->cicloOn();
}
void TForm1::cicloOff(QObject*) {
    m_sinoptico->cicloOff();
}
void TForm1::PaintBox1Paint() {
    m_sinoptico->PaintBox1Paint();
}
void TForm1::PaintBox2Paint() {
    m_sinoptico->PaintBox2Paint();
}
void TForm1::PaintBox3Paint() {
    m_sinoptico->PaintBox3Paint();
}

void TForm1::Recursos1Click() {
    // The panel's own flag, not isVisible(): the window may not be shown yet.
    m_panel1->setVisible(m_panel1->isHidden());
    m_menu.Recursos1->setChecked(!m_panel1->isHidden());
    if (m_recordar) {
        m_puesto.GuardarAjustes(Fcs(m_form4), m_menu.Recursos1->isChecked());
    }
}

void TForm1::RecordarAjustes(const std::vector<platform::PortOption>& orden) {
    bool mostrar = m_menu.Recursos1->isChecked();
    TForm4::TEleccion leido;
    m_puesto.Recordar(orden, leido, mostrar);
    if (m_form4 != nullptr) {
        m_form4->Mostrar(leido); // the dialog shows what the line now holds, as it does at start
    }
    if (mostrar != m_menu.Recursos1->isChecked()) {
        Recursos1Click();
    }
    m_recordar = true;
}

void TForm1::PuertosSerie1Click() {
    if (m_puesto.Puertos() == nullptr) {
        return;
    }
    TDialogoPuertos dialogo(*m_puesto.Puertos(), m_puesto.Raices(), this);
    m_dialogoPuertos = &dialogo;
    const int resultado = dialogo.exec();
    m_dialogoPuertos = nullptr;
    if (resultado == QDialog::Accepted) {
        m_puesto.ElegirPuertos(dialogo.Mapa(), m_recordar);
    }
}

void TForm1::Salir1Click() {
    close();
}

void TForm1::Diagnostico1Click() {
    if (!m_diagnostico) {
        m_diagnostico = std::make_unique<diagnostico::TVentanaDiagnostico>(
            nullptr, platform::SystemClock(), m_puesto.ModeloDiagnostico(), m_puesto.Eventos());
        m_diagnostico->setWindowIcon(windowIcon());
        // A window of its own, but Salir or closing the main window still ends the program.
        m_diagnostico->setAttribute(Qt::WA_QuitOnClose, false);
        // Where it was left in the last run, if that place is still on a screen.
        if (m_recordar) {
            if (const auto sitio = TAjustes::CargarVentana(kDiagnostico); sitio && EnPantalla(*sitio)) {
                m_diagnostico->setGeometry(*sitio);
            }
        }
        m_diagnostico->installEventFilter(this);
    }
    m_diagnostico->show();
    m_diagnostico->raise();
    m_diagnostico->activateWindow();
}

bool TForm1::eventFilter(QObject* objeto, QEvent* e) {
    if (objeto == m_diagnostico.get() && e->type() == QEvent::Hide && !m_diagnostico->isMinimized()) {
        GuardarSitioDiagnostico();
    }
    return QMainWindow::eventFilter(objeto, e);
}

void TForm1::GuardarSitioDiagnostico() {
    if (m_recordar && m_diagnostico) {
        TAjustes::GuardarVentana(kDiagnostico, m_diagnostico->geometry(), &m_puesto.Eventos());
    }
}

bool TForm1::EnPantalla(const QRect& sitio) {
    // Enough of it to grab: a monitor that was unplugged takes its place along.
    for (const QScreen* s : QGuiApplication::screens()) {
        const QRect comun = s->availableGeometry().intersected(sitio);
        if (comun.width() >= 100 && comun.height() >= 50) {
            return true;
        }
    }
    return false;
}

void TForm1::Autores1Click() {
    if (m_form2 != nullptr) {
        m_form2->exec();
    }
}

void TForm1::Finalidad1Click() {
    if (m_form3 != nullptr) {
        m_form3->exec();
    }
}

void TForm1::Configurar1Click() {
    if (m_form4 == nullptr || m_form4->exec() != 1) {
        return;
    }
    // The widgets are read here; the link thread only gets the values.
    m_puesto.Configurar(m_form4->Eleccion());
    if (m_recordar) {
        m_puesto.GuardarAjustes(Fcs(m_form4), m_menu.Recursos1->isChecked());
    }
}

void TForm1::MenuConectado(bool conectado) {
    // "Comunicar" is never touched: it is reached only through "Modo Monitor".
    m_menu.Configurar1->setEnabled(!conectado);
    m_menu.PuertosSerie1->setEnabled(!conectado); // the device changes only while the port is closed
    m_menu.conectar1->setEnabled(!conectado);
    m_menu.Desconectar1->setEnabled(conectado);
    m_menu.Automata1->menuAction()->setEnabled(conectado);
    m_menu.Inicializa1->setEnabled(conectado);
    m_menu.Modoprogram1->setEnabled(conectado);
    m_menu.ModoMonitor1->menuAction()->setEnabled(conectado);
    m_menu.ModoRun1->setEnabled(conectado);
}

void TForm1::conectar1Click() {
    m_puesto.Conectar(); // raises before any entry changes
    MenuConectado(true);
}

void TForm1::Desconectar1Click() {
    // At once, even while the PLC is silent: what is in flight is cut short
    // and never folded; what had come in is.
    m_puesto.Abandonar();
    for (link::TImagenES imagen; m_puesto.Bomba().Siguiente(imagen);) {
        m_sinoptico->Plegar(imagen);
    }
    m_puesto.Cerrar();
    MenuConectado(false);
    m_bsciclo->show();
    m_sinoptico->Estado().Comunicando = false;
    m_sondeoFalla = false;
    Titulo();
}

void TForm1::Comunicar1Click() {
    m_timer2->stop();
    m_bsciclo->hide();
    m_sinoptico->Estado().Comunicando = true;
    m_guardia->SondeoIniciado();
}

// Each command waits behind a poll in flight and runs before the next one;
// a failure comes back to the guard.
void TForm1::Inicializa1Click() {
    m_puesto.Pedir(link::Trabajo::Inicializa);
}
void TForm1::ModoMonitor1Click() {
    m_puesto.Pedir(link::Trabajo::ModoMonitor);
}
void TForm1::Modoprogram1Click() {
    m_puesto.Pedir(link::Trabajo::ModoProgram);
}
void TForm1::ModoRun1Click() {
    m_puesto.Pedir(link::Trabajo::ModoRun);
}

} // namespace plcmon::shell
