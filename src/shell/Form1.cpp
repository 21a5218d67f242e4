#include "shell/Form1.h"

#include "diagnostico/ModeloDiagnostico.h"
#include "diagnostico/Reproduccion.h"
#include "diagnostico/qt/VentanaDiagnostico.h"
#include "link/Enlace.h"
#include "platform/Exception.h"
#include "platform/Recursos.h"
#include "shell/Ajustes.h"
#include "shell/DialogoPuertos.h"
#include "shell/Form2.h"
#include "shell/Form3.h"
#include "shell/Form4.h"
#include "shell/Fuentes.h"

#include <QApplication>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QMenuBar>
#include <QScreen>
#include <QTimer>

#include <algorithm>

namespace plcmon::shell {

using synoptic::Campo;

namespace {

QImage Cargar(const char* nombre) {
    QImage img(QStringLiteral(":/plcmon/") + QLatin1String(nombre));
    if (img.isNull()) {
        throw Exception(std::string("No se pudo cargar la imagen ") + nombre);
    }
    return img;
}

// The main window's caption; a replay adds what is playing.
const QString kTitulo = QStringLiteral("MONITORIZACION DE PROCESOS INDUSTRIALES");

// The diagnostics window's group in the settings file.
const QString kDiagnostico = QStringLiteral("Diagnostico");

} // namespace

TForm1::TForm1(platform::CommDriver& driver, link::THiloEnlace::Modo modo, QWidget* parent)
    : QMainWindow(parent) {
    InicializarRecursos();
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(kTitulo);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFont(FuenteSistema());
    setWindowIcon(QIcon(QPixmap::fromImage(Cargar("icono.png"))));
    m_guardia = new TGuardia(this);
    m_guardia->SetTraza(&m_eventos); // failures join the link's event stream
    // The diagnostics keep the traffic from the start, so the window, when
    // someone opens it because of a box, shows the failure that raised it.
    m_modeloDiagnostico = std::make_unique<diagnostico::TModeloDiagnostico>(5000);
    m_eventos.Anadir(m_modeloDiagnostico.get());
    m_guardia->SetDispositivo([this] { return m_modeloDiagnostico->Dispositivo(); });
    m_guardia->SetTardia([this] {
        // A late reply in the last few seconds: the PLC answers, too late.
        const diagnostico::TTardias t = m_modeloDiagnostico->Tardias();
        const std::uint32_t edad = m_com->Driver().GetTickCount() - t.ms; // the link's clock stamped it
        return t.cuenta > 0 && edad < 5000 ? t.ultima : -1;
    });

    // Components in the order the stored form creates them.
    CrearImagenes();
    CrearLamparas();
    CrearPanel();

    m_bsciclo = new TBiSwitch(m_image1);
    m_bsciclo->setObjectName(QStringLiteral("BSciclo"));
    m_bsciclo->setGeometry(32, 376, 80, 48);
    m_bsciclo->SetCaption(QStringLiteral("Ciclo"));
    m_bsciclo->SetForeColor(Qt::black);
    m_bsciclo->SetBackColor(QColor(0, 0, 255));
    connect(m_bsciclo, &TBiSwitch::OnOn, this,
            [this](QObject* s) { m_guardia->Ejecutar([&] { cicloOn(s); }); });
    connect(m_bsciclo, &TBiSwitch::OnOff, this,
            [this](QObject* s) { m_guardia->Ejecutar([&] { cicloOff(s); }); });

    CrearMenu();

    m_timer1 = new QTimer(this);
    m_timer1->setObjectName(QStringLiteral("Timer1"));
    m_timer1->setTimerType(Qt::PreciseTimer);
    m_timer1->setInterval(20);
    connect(m_timer1, &QTimer::timeout, this, &TForm1::Timer1mover);

    m_com = std::make_unique<serial::TSyncCom>(nullptr, driver);
    m_enlace = std::make_unique<link::TEnlace>(*m_com, &m_eventos);

    m_timer2 = new QTimer(this);
    m_timer2->setObjectName(QStringLiteral("Timer2"));
    m_timer2->setTimerType(Qt::PreciseTimer);
    m_timer2->setInterval(100);
    connect(m_timer2, &QTimer::timeout, this, [this] { Guardado(&TForm1::Timer2ciclo); });

    // The values stored with the window, applied as the form reader would.
    m_com->SetReading(true);
    m_com->SetPuerto(serial::pcCOM2);
    m_com->SetBitsDatos(7);
    m_com->SetBitsStop(2);
    m_com->SetParidad(serial::pcPar);
    m_com->SetReading(false);
    m_com->Loaded();

    // From here on only the link thread touches the port.
    const bool enLinea = modo == link::THiloEnlace::Modo::EnLinea;
    m_hilo = std::make_unique<link::THiloEnlace>(
        *m_enlace,
        [this, enLinea](const link::TResultado& r) {
            if (enLinea) {
                Recibir(r);
            } else {
                QMetaObject::invokeMethod(
                    this, [this, r] { Recibir(r); }, Qt::QueuedConnection);
            }
        },
        modo);
    m_bomba = std::make_unique<link::TBombaSondeo>(*m_hilo);

    m_sinoptico = std::make_unique<synoptic::TSinoptico>(
        *m_image1, static_cast<synoptic::ILamparas&>(*this), static_cast<synoptic::IPanelEstado&>(*this),
        static_cast<synoptic::ISondeo&>(*this), static_cast<synoptic::IServicios&>(*this));
    m_image1->SetRepintado([this] {
        PaintBox1Paint();
        PaintBox2Paint();
        PaintBox3Paint();
    });

    setCentralWidget(m_image1);
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    FormCreate();
    m_timer1->start();
}

TForm1::~TForm1() {
    m_hilo.reset(); // abandons a silent wait at once; the port closes with m_com
    if (m_diagnostico) {
        if (m_diagnostico->isVisible()) {
            GuardarSitioDiagnostico(); // the program ends with it open
        }
        m_diagnostico->removeEventFilter(this);
    }
    m_eventos.Quitar(m_modeloDiagnostico.get());
    m_guardia->SetDispositivo({});
    m_guardia->SetTardia({});
}

void TForm1::SetDialogos(TForm2* form2, TForm3* form3, TForm4* form4) {
    m_form2 = form2;
    m_form3 = form3;
    m_form4 = form4;
}

void TForm1::SetPuertos(platform::PortMap* puertos, platform::TRaices raices) {
    m_puertos = puertos;
    m_raices = std::move(raices);
}

void TForm1::CrearImagenes() {
    m_image1 = new TSuperficie(Cargar("fondo.png"), this);
    m_image1->setObjectName(QStringLiteral("Image1"));
    // Image2..Image6: hidden pictures that only carry the sprites.
    struct Hoja {
        const char* nombre;
        const char* archivo;
        int x, y;
    };
    static constexpr Hoja kHojas[] = {{"Image2", "pieza.png", 24, 168},
                                      {"Image3", "empujador.png", 24, 192},
                                      {"Image4", "empujador_pieza.png", 72, 192},
                                      {"Image5", "ventosa.png", 528, 168},
                                      {"Image6", "ventosa_pieza.png", 576, 168}};
    for (std::size_t i = 0; i < std::size(kHojas); ++i) {
        const QImage img = Cargar(kHojas[i].archivo).convertToFormat(QImage::Format_RGB32);
        auto* label = new QLabel(m_image1);
        label->setObjectName(QLatin1String(kHojas[i].nombre));
        label->setPixmap(QPixmap::fromImage(img));
        label->setGeometry(kHojas[i].x, kHojas[i].y, img.width(), img.height());
        label->hide();
        m_bitmaps[i] = std::make_unique<TBitmapQt>(img);
    }
}

void TForm1::CrearLamparas() {
    struct Def {
        const char* nombre;
        int x, y, w, h;
        TShape::Forma forma;
        QColor color;
        const char* hint;
    };
    // Indexed as synoptic::Lampara: Shape1..Shape4, forma1, Shape5.
    const Def kDefs[] = {
        {"Shape1", 27, 292, 9, 9, TShape::stCircle, Qt::red, "Detector magnético"},
        {"Shape2", 91, 292, 9, 9, TShape::stCircle, Qt::red, "Detector magnético"},
        {"Shape3", 279, 307, 9, 9, TShape::stCircle, Qt::red, "Detector de posición derecha"},
        {"Shape4", 349, 301, 9, 9, TShape::stCircle, Qt::red, "Detector de posición Izquierda"},
        {"forma1", 248, 323, 9, 9, TShape::stCircle, Qt::red, "Final de carrera"},
        {"Shape5", 577, 274, 10, 6, TShape::stRectangle, Qt::white, "Detector optico"},
    };
    // Stacking as stored: forma1 first, then Shape1..Shape5.
    static constexpr int kOrden[] = {4, 0, 1, 2, 3, 5};
    for (int i : kOrden) {
        const Def& d = kDefs[i];
        auto* s = new TShape(d.forma, d.color, m_image1);
        s->setObjectName(QLatin1String(d.nombre));
        s->setGeometry(d.x, d.y, d.w, d.h);
        s->setToolTip(QString::fromUtf8(d.hint));
        m_lamparas[i] = s;
    }
}

void TForm1::CrearPanel() {
    auto* panel = new TPanel(QColor(255, 255, 0), true, true, 2, m_image1);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setGeometry(16, 8, 609, 153);
    m_panel1 = panel;

    struct Grupo {
        const char* nombre;
        const char* titulo;
        int x, y, w, h;
    };
    static constexpr Grupo kGrupos[] = {{"GroupBox1", "ACTUADOR", 16, 8, 180, 89},
                                        {"GroupBox2", "ROTIC", 212, 8, 180, 89},
                                        {"GroupBox3", "CINTA", 408, 8, 180, 57},
                                        {"GroupBox4", "VENTURI", 408, 72, 177, 57}};
    for (std::size_t i = 0; i < 4; ++i) {
        auto* g = new QGroupBox(QLatin1String(kGrupos[i].titulo), panel);
        g->setObjectName(QLatin1String(kGrupos[i].nombre));
        g->setGeometry(kGrupos[i].x, kGrupos[i].y, kGrupos[i].w, kGrupos[i].h);
        m_groups[i] = g;
    }
    struct DefCaja {
        const char* nombre;
        int grupo; // -1: on the panel
        int x, y, w, h;
        const char* texto;
        QColor color;
    };
    const QColor lima(0, 255, 0), rojo(255, 0, 0), blanco(255, 255, 255), ventana(255, 255, 255);
    const DefCaja kCajas[] = {
        {"Edit1", 0, 16, 24, 145, 25, "ESTADO", lima},     {"Edit2", 0, 16, 56, 145, 25, "DETECTOR", blanco},
        {"Edit3", 1, 16, 24, 145, 25, "GIRO", rojo},       {"Edit4", 1, 16, 56, 145, 25, "DETECTOR", ventana},
        {"Edit5", 2, 16, 24, 145, 25, "MOVIMIENTO", lima}, {"Edit6", 3, 16, 24, 145, 25, "ACTIVADO", lima},
        {"Edit7", -1, 32, 104, 145, 41, "", ventana}};
    for (std::size_t i = 0; i < 7; ++i) {
        const DefCaja& c = kCajas[i];
        QWidget* padre = c.grupo < 0 ? static_cast<QWidget*>(panel) : m_groups[c.grupo];
        auto* e = new TEdit(QLatin1String(c.texto), c.color, padre);
        e->setObjectName(QLatin1String(c.nombre));
        e->setGeometry(c.x, c.y, c.w, c.h);
        m_edits[i] = e;
    }
    TEdit* edit7 = m_edits[6];
    edit7->setFont(FuenteArial(29));
    edit7->SetMayusculas(true);

    m_label1 = new QLabel(QStringLiteral("Label1"), panel);
    m_label1->setObjectName(QStringLiteral("Label1"));
    m_label1->move(208, 112);
    m_label1->adjustSize();
    // Tab order as stored: the four groups, then Edit7.
    QWidget::setTabOrder(m_groups[3], edit7);
    panel->hide();
}

QAction* TForm1::Accion(QMenu* menu, const char* nombre, const QString& texto, bool habilitada,
                        void (TForm1::*handler)()) {
    QAction* a = menu->addAction(texto);
    a->setObjectName(QLatin1String(nombre));
    a->setEnabled(habilitada);
    if (handler != nullptr) {
        connect(a, &QAction::triggered, this, [this, handler] { Guardado(handler); });
    }
    return a;
}

void TForm1::CrearMenu() {
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu1"));

    Fichero1 = bar->addMenu(QStringLiteral("&Fichero"));
    Fichero1->setObjectName(QStringLiteral("Fichero1"));
    Salir1 = Accion(Fichero1, "Salir1", QStringLiteral("&Salir"), true, &TForm1::Salir1Click);

    Comunicaciones1 = bar->addMenu(QStringLiteral("&Comunicaciones"));
    Comunicaciones1->setObjectName(QStringLiteral("Comunicaciones1"));
    conectar1 =
        Accion(Comunicaciones1, "conectar1", QStringLiteral("Conectar"), true, &TForm1::conectar1Click);
    Desconectar1 = Accion(Comunicaciones1, "Desconectar1", QStringLiteral("Desconectar"), false,
                          &TForm1::Desconectar1Click);
    N1 = Comunicaciones1->addSeparator();
    N1->setObjectName(QStringLiteral("N1"));
    Configurar1 =
        Accion(Comunicaciones1, "Configurar1", QStringLiteral("Configurar"), true, &TForm1::Configurar1Click);
    PuertosSerie1 = Accion(Comunicaciones1, "PuertosSerie1", QStringLiteral("&Puertos serie..."), true,
                           &TForm1::PuertosSerie1Click);

    Automata1 = bar->addMenu(QString::fromUtf8("Autómata"));
    Automata1->setObjectName(QStringLiteral("Automata1"));
    Automata1->menuAction()->setEnabled(false);
    Inicializa1 =
        Accion(Automata1, "Inicializa1", QStringLiteral("Inicializa"), false, &TForm1::Inicializa1Click);
    ModoMonitor1 = Automata1->addMenu(QStringLiteral("Modo Monitor"));
    ModoMonitor1->setObjectName(QStringLiteral("ModoMonitor1"));
    ModoMonitor1->menuAction()->setEnabled(false);
    // An entry with a submenu runs its click event each time the submenu opens.
    connect(ModoMonitor1, &QMenu::aboutToShow, this, [this] { Guardado(&TForm1::ModoMonitor1Click); });
    Comunicar1 =
        Accion(ModoMonitor1, "Comunicar1", QStringLiteral("Comunicar"), true, &TForm1::Comunicar1Click);
    Modoprogram1 =
        Accion(Automata1, "Modoprogram1", QStringLiteral("Modo program"), false, &TForm1::Modoprogram1Click);
    N4 = Automata1->addSeparator();
    N4->setObjectName(QStringLiteral("N4"));
    ModoRun1 = Accion(Automata1, "ModoRun1", QStringLiteral("Modo Run"), false, &TForm1::ModoRun1Click);

    Informacion1 = bar->addMenu(QStringLiteral("&Informacion"));
    Informacion1->setObjectName(QStringLiteral("Informacion1"));
    Recursos1 =
        Accion(Informacion1, "Recursos1", QStringLiteral("Mostrar Datos"), true, &TForm1::Recursos1Click);
    Recursos1->setCheckable(true);
    N2 = Informacion1->addSeparator();
    N2->setObjectName(QStringLiteral("N2"));
    Autores1 = Accion(Informacion1, "Autores1", QStringLiteral("Autores"), true, &TForm1::Autores1Click);
    Finalidad1 =
        Accion(Informacion1, "Finalidad1", QStringLiteral("Finalidad"), true, &TForm1::Finalidad1Click);
    Diagnostico1 = Accion(Informacion1, "Diagnostico1", QString::fromUtf8("&Diagnóstico de la línea..."),
                          true, &TForm1::Diagnostico1Click);
}

void TForm1::Guardado(void (TForm1::*handler)()) {
    m_guardia->Ejecutar([this, handler] { (this->*handler)(); });
}

// ---------------------------------------------------------------- events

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
    if (m_reproductor) {
        finReproduccion = PasoReproduccion();
    } else {
        m_bomba->Tick(m_sinoptico->Estado().Comunicando);
    }
    m_guardia->Ejecutar([this] { m_sinoptico->Timer1mover(); });
    if (finReproduccion) {
        FinReproduccion(); // its last values folded by this tick
    }
}

// A recording stands in for the PLC: each tick folds what held at its time.
void TForm1::Reproducir(diagnostico::TFuenteReproduccion fuente, const QString& nombre) {
    m_reproductor =
        std::make_unique<diagnostico::TReproductor>(std::move(fuente), m_com->Driver().GetTickCount());
    m_timer2->stop();
    m_bsciclo->hide();
    conectar1->setEnabled(false);
    Configurar1->setEnabled(false);
    PuertosSerie1->setEnabled(false);
    m_reproduciendo = nombre;
    Titulo();
    m_sinoptico->Estado().Comunicando = true;
}

bool TForm1::PasoReproduccion() {
    const std::uint32_t ahora = m_com->Driver().GetTickCount();
    const diagnostico::TPaso paso = m_reproductor->Paso(ahora);
    if (paso.estado.correcto) {
        m_bomba->Poner(paso.estado.imagen);
    }
    // The diagnostics and the publisher see the recording as a polled PLC.
    m_eventos.FinSondeo(ahora, paso.estado.correcto, paso.estado.imagen, {});
    return paso.fin;
}

// The picture is then as after Desconectar: what was moving runs to its bound.
void TForm1::FinReproduccion() {
    m_reproductor.reset();
    m_sinoptico->Estado().Comunicando = false;
    m_bomba->Olvidar();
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

void TForm1::Recibir(const link::TResultado& r) {
    auto relanzar = [&r] { std::rethrow_exception(r.fallo); };
    switch (m_bomba->Recibir(r)) {
    case link::TBombaSondeo::Llegada::Vieja:
        return;
    case link::TBombaSondeo::Llegada::Orden:
        if (r.fallo) {
            m_guardia->Ejecutar(relanzar);
        }
        return;
    case link::TBombaSondeo::Llegada::Sondeo:
        break;
    }
    if (static_cast<bool>(r.fallo) != m_sondeoFalla) {
        m_sondeoFalla = static_cast<bool>(r.fallo);
        Titulo();
    }
    if (r.fallo) {
        m_guardia->Ejecutar(relanzar, TGuardia::Origen::Sondeo);
    } else {
        m_guardia->SondeoCorrecto();
    }
    m_bomba->Seguir(m_sinoptico->Estado().Comunicando);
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
    Recursos1->setChecked(!m_panel1->isHidden());
    if (m_recordar) {
        TAjustes::Guardar(*m_com, m_form4, Recursos1->isChecked(), &m_eventos);
    }
}

// The port is closed here and the link thread has nothing to do, so the
// settings are read and written on this thread.
void TForm1::RecordarAjustes(const std::vector<platform::PortOption>& orden) {
    bool mostrar = Recursos1->isChecked();
    TAjustes::Cargar(*m_com, m_form4, mostrar, &m_eventos, m_puertos);
    if (mostrar != Recursos1->isChecked()) {
        Recursos1Click();
    }
    if (m_puertos != nullptr) {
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
    }
    m_recordar = true;
}

void TForm1::Adivinar(int indice, const char* cuando) {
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

void TForm1::PuertosSerie1Click() {
    if (m_puertos == nullptr) {
        return;
    }
    TDialogoPuertos dialogo(*m_puertos, m_raices, this);
    m_dialogoPuertos = &dialogo;
    const int resultado = dialogo.exec();
    m_dialogoPuertos = nullptr;
    if (resultado != QDialog::Accepted) {
        return;
    }
    // The port is closed, but the map is the link thread's to read.
    const platform::PortMap elegido = dialogo.Mapa();
    m_hilo->Sincrono([this, &elegido](serial::TSyncCom&) { *m_puertos = elegido; });
    if (m_recordar) {
        TAjustes::GuardarPuertos(*m_puertos, &m_eventos);
    }
}

void TForm1::Salir1Click() {
    close();
}

void TForm1::Diagnostico1Click() {
    if (!m_diagnostico) {
        m_diagnostico = std::make_unique<diagnostico::TVentanaDiagnostico>(nullptr, platform::SystemClock(),
                                                                           *m_modeloDiagnostico);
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
        TAjustes::GuardarVentana(kDiagnostico, m_diagnostico->geometry(), &m_eventos);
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
    // The widgets are read here, on the window's thread; the link thread only
    // gets the values.
    const TForm4::TEleccion eleccion = m_form4->Eleccion();
    m_hilo->Sincrono([eleccion](serial::TSyncCom& com) { TForm4::Aplicar(eleccion, com); });
    if (m_recordar) {
        TAjustes::Guardar(*m_com, m_form4, Recursos1->isChecked(), &m_eventos);
    }
}

void TForm1::MenuConectado(bool conectado) {
    // "Comunicar" is never touched: it is reached only through "Modo Monitor".
    Configurar1->setEnabled(!conectado);
    PuertosSerie1->setEnabled(!conectado); // the device changes only while the port is closed
    conectar1->setEnabled(!conectado);
    Desconectar1->setEnabled(conectado);
    Automata1->menuAction()->setEnabled(conectado);
    Inicializa1->setEnabled(conectado);
    Modoprogram1->setEnabled(conectado);
    ModoMonitor1->menuAction()->setEnabled(conectado);
    ModoRun1->setEnabled(conectado);
}

void TForm1::conectar1Click() {
    // An adapter plugged in after the start is found as it would have been then.
    if (m_puertos != nullptr) {
        Adivinar(static_cast<int>(m_com->Puerto()), "al conectar");
    }
    try {
        m_hilo->Abrir(); // raises before any entry changes
    } catch (const Exception& fallo) {
        if (const std::string aviso = AvisoApertura(fallo); !aviso.empty()) {
            throw EConAviso(fallo, aviso);
        }
        throw;
    }
    MenuConectado(true);
}

std::string TForm1::AvisoApertura(const Exception& fallo) const {
    if (m_puertos == nullptr) {
        return {};
    }
    const std::string nombre = m_com->NombrePuerto();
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

void TForm1::Desconectar1Click() {
    // At once, even while the PLC is silent: what is in flight is cut short
    // and never folded; what had come in is.
    m_hilo->Abandonar();
    m_bomba->Abandonado();
    for (link::TImagenES imagen; m_bomba->Siguiente(imagen);) {
        m_sinoptico->Plegar(imagen);
    }
    m_hilo->Cerrar();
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
    m_hilo->Pedir(link::Trabajo::Inicializa);
}
void TForm1::ModoMonitor1Click() {
    m_hilo->Pedir(link::Trabajo::ModoMonitor);
}
void TForm1::Modoprogram1Click() {
    m_hilo->Pedir(link::Trabajo::ModoProgram);
}
void TForm1::ModoRun1Click() {
    m_hilo->Pedir(link::Trabajo::ModoRun);
}

// ---------------------------------------------------------------- synoptic bindings

void TForm1::SetColor(synoptic::Lampara lampara, synoptic::TColor color) {
    m_lamparas[static_cast<int>(lampara)]->SetBrush(AColor(color));
}

void TForm1::SetTexto(Campo campo, const std::string& texto) {
    // The core keeps texts as UTF-8 byte strings.
    const QString t = QString::fromUtf8(texto.data(), qsizetype(texto.size()));
    if (campo == Campo::Label1) {
        if (m_label1->text() != t) {
            m_label1->setText(t);
            m_label1->adjustSize();
        }
        return;
    }
    m_edits[static_cast<int>(campo)]->SetTexto(t);
}

void TForm1::SetColor(Campo campo, synoptic::TColor color) {
    if (campo != Campo::Label1) {
        m_edits[static_cast<int>(campo)]->SetColor(AColor(color));
    }
}

bool TForm1::SondeoCompleto(link::TImagenES& imagen) {
    return m_bomba->Siguiente(imagen);
}

void TForm1::MessageBeep(unsigned) {
    if (m_pitido) {
        m_pitido();
    } else {
        QApplication::beep();
    }
}

void TForm1::SetTimer2(bool habilitado) {
    // Enabling a running timer must not restart its period.
    if (habilitado && !m_timer2->isActive()) {
        m_timer2->start();
    } else if (!habilitado) {
        m_timer2->stop();
    }
}

int TForm1::GetFreeSystemResources(int) {
    // The figure changes slowly; reading it 50 times a second would only cost.
    if (!m_recursosEdad.isValid() || m_recursosEdad.elapsed() >= 1000) {
        m_recursos = std::max(platform::FreeSystemResourcesPercent(), 0); // -1: unreadable
        m_recursosEdad.start();
    }
    return m_recursos;
}

bool TForm1::RecursosMarcado() {
    return Recursos1->isChecked();
}

} // namespace plcmon::shell
