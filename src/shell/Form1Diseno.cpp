// TForm1's components as the stored form lays them out: the pictures, the
// lamps, the status panel, the cycle switch, the timers and the menu, each
// entry wired to its handler here and nowhere else; and the synoptic's
// bindings to them.
#include "shell/Form1.h"

#include "platform/Exception.h"
#include "platform/Recursos.h"
#include "shell/Fuentes.h"
#include "shell/Puesto.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QMenuBar>
#include <QTimer>

#include <algorithm>

namespace plcmon::shell {

using synoptic::Campo;

namespace {

// Loads a picture from the program's embedded resources, so "fondo.png" is looked up as
// ":/plcmon/fondo.png". QImage reports a missing or undecodable file only by being null; the throw
// turns that into an error that names the picture, before a blank one can reach the form.
QImage Cargar(const char* nombre) {
    QImage img(QStringLiteral(":/plcmon/") + QLatin1String(nombre));
    if (img.isNull()) {
        throw Exception(std::string("No se pudo cargar la imagen ") + nombre);
    }
    return img;
}

} // namespace

// Runs before CrearLamparas, CrearPanel and CrearCiclo: they create their widgets as children of
// m_image1, which is made here and whose top left corner is the origin of their coordinates.
void TForm1::CrearImagenes() {
    setWindowIcon(QIcon(QPixmap::fromImage(Cargar("icono.png"))));
    m_image1 = new TSuperficie(Cargar("fondo.png"), this);
    m_image1->setObjectName(QStringLiteral("Image1"));
    // Image2..Image6: hidden pictures that only carry the sprites.
    struct Hoja {
        const char* nombre;
        const char* archivo;
        int x, y;
    };
    // The row number is also the index into m_bitmaps, so reordering the rows changes which sprite
    // each slot holds: row 0, "pieza.png", goes to m_bitmaps[0].
    static constexpr Hoja kHojas[] = {{"Image2", "pieza.png", 24, 168},
                                      {"Image3", "empujador.png", 24, 192},
                                      {"Image4", "empujador_pieza.png", 72, 192},
                                      {"Image5", "ventosa.png", 528, 168},
                                      {"Image6", "ventosa_pieza.png", 576, 168}};
    for (std::size_t i = 0; i < std::size(kHojas); ++i) {
        // Converting once gives the label and the TBitmapQt the same pixels, in a layout of 32
        // bits per pixel without alpha, whatever format the file was stored in.
        const QImage img = Cargar(kHojas[i].archivo).convertToFormat(QImage::Format_RGB32);
        auto* label = new QLabel(m_image1);
        label->setObjectName(QLatin1String(kHojas[i].nombre));
        label->setPixmap(QPixmap::fromImage(img));
        label->setGeometry(kHojas[i].x, kHojas[i].y, img.width(), img.height());
        // A child hidden explicitly stays hidden when its parent is shown, so the sprite sheets do
        // not appear on the background.
        label->hide();
        m_bitmaps[i] = std::make_unique<TBitmapQt>(img);
    }
}

// Two orders are at work here. The row in kDefs decides the slot in m_lamparas, which SetColor
// reaches by casting the enum, while kOrden decides only the order of creation and so which lamp
// lies on top where two overlap.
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
    // Here i is the table row, not the pass number: the first pass takes i = 4, creates forma1 at
    // the bottom of the stack and stores it in m_lamparas[4].
    for (int i : kOrden) {
        const Def& d = kDefs[i];
        auto* s = new TShape(d.forma, d.color, m_image1);
        s->setObjectName(QLatin1String(d.nombre));
        s->setGeometry(d.x, d.y, d.w, d.h);
        // The hints hold accented letters and are read as UTF-8; the object names are plain ASCII,
        // for which QLatin1String is enough.
        s->setToolTip(QString::fromUtf8(d.hint));
        m_lamparas[i] = s;
    }
}

// Builds the panel from the outside in: the panel, its four groups, then the boxes inside them.
// Positions are relative to the direct parent. Edit3 at (16, 24) lies in GroupBox2 at (212, 8) on
// the panel at (16, 8), which puts it at (244, 40) on the picture.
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
    // The order of the rows is part of the contract with the synoptic: SetTexto and SetColor use
    // the Campo value as the index into m_edits, so a row moved here would send texts and colours
    // to another box.
    const DefCaja kCajas[] = {
        {"Edit1", 0, 16, 24, 145, 25, "ESTADO", lima},     {"Edit2", 0, 16, 56, 145, 25, "DETECTOR", blanco},
        {"Edit3", 1, 16, 24, 145, 25, "GIRO", rojo},       {"Edit4", 1, 16, 56, 145, 25, "DETECTOR", ventana},
        {"Edit5", 2, 16, 24, 145, 25, "MOVIMIENTO", lima}, {"Edit6", 3, 16, 24, 145, 25, "ACTIVADO", lima},
        {"Edit7", -1, 32, 104, 145, 41, "", ventana}};
    for (std::size_t i = 0; i < 7; ++i) {
        const DefCaja& c = kCajas[i];
        // The cast gives both branches of the conditional one type, since a panel pointer and a
        // group pointer do not convert to each other. A negative group never reaches m_groups as
        // an index.
        QWidget* padre = c.grupo < 0 ? static_cast<QWidget*>(panel) : m_groups[c.grupo];
        auto* e = new TEdit(QLatin1String(c.texto), c.color, padre);
        e->setObjectName(QLatin1String(c.nombre));
        e->setGeometry(c.x, c.y, c.w, c.h);
        m_edits[i] = e;
    }
    TEdit* edit7 = m_edits[6];
    edit7->setFont(FuenteArial(29));
    edit7->SetMayusculas(true);

    // Label1 is kept apart from m_edits, so the bindings below treat Campo::Label1 as a case of
    // its own. It gets a position but no fixed size; adjustSize fits it to its text.
    m_label1 = new QLabel(QStringLiteral("Label1"), panel);
    m_label1->setObjectName(QStringLiteral("Label1"));
    m_label1->move(208, 112);
    m_label1->adjustSize();
    // Tab order as stored: the four groups, then Edit7.
    QWidget::setTabOrder(m_groups[3], edit7);
    // Hiding the panel hides the groups, boxes and label with it. Their texts and colours can
    // still be set meanwhile and show when the panel does.
    panel->hide();
}

// Both switch events go straight to m_guardia instead of through Guardado, because their handlers
// take the sender and Guardado accepts only handlers without arguments. The lambdas read m_guardia
// when the signal fires, so it must exist by then, not at the time of connecting.
void TForm1::CrearCiclo() {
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
}

// Creates both timers stopped; Timer2 is started and stopped through SetTimer2. Timer1 ticks every
// 20 ms, or 50 times a second, and Timer2 every 100 ms. They are precise timers because Qt's
// default coarse type may stray by about 5% of the interval.
void TForm1::CrearTimers() {
    m_timer1 = new QTimer(this);
    m_timer1->setObjectName(QStringLiteral("Timer1"));
    m_timer1->setTimerType(Qt::PreciseTimer);
    m_timer1->setInterval(20);
    connect(m_timer1, &QTimer::timeout, this, &TForm1::Timer1mover);

    m_timer2 = new QTimer(this);
    m_timer2->setObjectName(QStringLiteral("Timer2"));
    m_timer2->setTimerType(Qt::PreciseTimer);
    m_timer2->setInterval(100);
    connect(m_timer2, &QTimer::timeout, this, [this] { Guardado(&TForm1::Timer2ciclo); });
}

// Creates one menu entry and routes its click through Guardado. The menu owns the action; the
// returned pointer is for m_menu, through which the entry can later be enabled or queried. With a
// null handler the entry is created but nothing is connected.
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

// Sets the starting state of the menu as well as its layout: conectar1 is enabled and Desconectar1
// disabled, and the whole Automata1 menu is closed off. Accion needs its parent menu, so each menu
// is created before its entries.
void TForm1::CrearMenu() {
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu1"));

    m_menu.Fichero1 = bar->addMenu(QStringLiteral("&Fichero"));
    m_menu.Fichero1->setObjectName(QStringLiteral("Fichero1"));
    m_menu.Salir1 = Accion(m_menu.Fichero1, "Salir1", QStringLiteral("&Salir"), true, &TForm1::Salir1Click);

    m_menu.Comunicaciones1 = bar->addMenu(QStringLiteral("&Comunicaciones"));
    m_menu.Comunicaciones1->setObjectName(QStringLiteral("Comunicaciones1"));
    m_menu.conectar1 = Accion(m_menu.Comunicaciones1, "conectar1", QStringLiteral("Conectar"), true,
                              &TForm1::conectar1Click);
    m_menu.Desconectar1 = Accion(m_menu.Comunicaciones1, "Desconectar1", QStringLiteral("Desconectar"), false,
                                 &TForm1::Desconectar1Click);
    m_menu.N1 = m_menu.Comunicaciones1->addSeparator();
    m_menu.N1->setObjectName(QStringLiteral("N1"));
    m_menu.Configurar1 = Accion(m_menu.Comunicaciones1, "Configurar1", QStringLiteral("Configurar"), true,
                                &TForm1::Configurar1Click);
    m_menu.PuertosSerie1 = Accion(m_menu.Comunicaciones1, "PuertosSerie1",
                                  QStringLiteral("&Puertos serie..."), true, &TForm1::PuertosSerie1Click);

    m_menu.Automata1 = bar->addMenu(QString::fromUtf8("Autómata"));
    m_menu.Automata1->setObjectName(QStringLiteral("Automata1"));
    // A menu is opened through its menuAction, so disabling that greys the title in the bar and
    // keeps the menu shut.
    m_menu.Automata1->menuAction()->setEnabled(false);
    m_menu.Inicializa1 = Accion(m_menu.Automata1, "Inicializa1", QStringLiteral("Inicializa"), false,
                                &TForm1::Inicializa1Click);
    m_menu.ModoMonitor1 = m_menu.Automata1->addMenu(QStringLiteral("Modo Monitor"));
    m_menu.ModoMonitor1->setObjectName(QStringLiteral("ModoMonitor1"));
    // Comunicar1 is created enabled but sits behind two disabled titles: it can be reached only
    // once both Automata1 and ModoMonitor1 have been enabled.
    m_menu.ModoMonitor1->menuAction()->setEnabled(false);
    // An entry with a submenu runs its click event each time the submenu opens.
    connect(m_menu.ModoMonitor1, &QMenu::aboutToShow, this, [this] { Guardado(&TForm1::ModoMonitor1Click); });
    m_menu.Comunicar1 = Accion(m_menu.ModoMonitor1, "Comunicar1", QStringLiteral("Comunicar"), true,
                               &TForm1::Comunicar1Click);
    m_menu.Modoprogram1 = Accion(m_menu.Automata1, "Modoprogram1", QStringLiteral("Modo program"), false,
                                 &TForm1::Modoprogram1Click);
    m_menu.N4 = m_menu.Automata1->addSeparator();
    m_menu.N4->setObjectName(QStringLiteral("N4"));
    m_menu.ModoRun1 =
        Accion(m_menu.Automata1, "ModoRun1", QStringLiteral("Modo Run"), false, &TForm1::ModoRun1Click);

    m_menu.Informacion1 = bar->addMenu(QStringLiteral("&Informacion"));
    m_menu.Informacion1->setObjectName(QStringLiteral("Informacion1"));
    m_menu.Recursos1 = Accion(m_menu.Informacion1, "Recursos1", QStringLiteral("Mostrar Datos"), true,
                              &TForm1::Recursos1Click);
    // Qt flips the tick of a checkable action before it emits triggered, so Recursos1Click and
    // RecursosMarcado already see the new state.
    m_menu.Recursos1->setCheckable(true);
    m_menu.N2 = m_menu.Informacion1->addSeparator();
    m_menu.N2->setObjectName(QStringLiteral("N2"));
    m_menu.Autores1 =
        Accion(m_menu.Informacion1, "Autores1", QStringLiteral("Autores"), true, &TForm1::Autores1Click);
    m_menu.Finalidad1 = Accion(m_menu.Informacion1, "Finalidad1", QStringLiteral("Finalidad"), true,
                               &TForm1::Finalidad1Click);
    m_menu.Diagnostico1 =
        Accion(m_menu.Informacion1, "Diagnostico1", QString::fromUtf8("&Diagnóstico de la línea..."), true,
               &TForm1::Diagnostico1Click);
}

// The common path for handlers without arguments, used by the menu entries and by Timer2: the
// member pointer is called on this form from inside m_guardia's Ejecutar.
void TForm1::Guardado(void (TForm1::*handler)()) {
    m_guardia->Ejecutar([this, handler] { (this->*handler)(); });
}

// ---------------------------------------------------------------- events

// ---------------------------------------------------------------- synoptic bindings

void TForm1::SetColor(synoptic::Lampara lampara, synoptic::TColor color) {
    // The enum value is the index into m_lamparas, so CrearLamparas must have filled the array
    // before the first call. AColor turns the synoptic's colour value into one Qt can paint with.
    m_lamparas[static_cast<int>(lampara)]->SetBrush(AColor(color));
}

void TForm1::SetTexto(Campo campo, const std::string& texto) {
    // The core keeps texts as UTF-8 byte strings.
    const QString t = QString::fromUtf8(texto.data(), qsizetype(texto.size()));
    if (campo == Campo::Label1) {
        // An unchanged text is left alone, which spares the label a new layout and repaint when
        // the same value is written again.
        if (m_label1->text() != t) {
            m_label1->setText(t);
            m_label1->adjustSize();
        }
        return;
    }
    m_edits[static_cast<int>(campo)]->SetTexto(t);
}

// A colour for Campo::Label1 is ignored, because the label has no entry in m_edits; the other
// fields map to their box by index, as in SetTexto.
void TForm1::SetColor(Campo campo, synoptic::TColor color) {
    if (campo != Campo::Label1) {
        m_edits[static_cast<int>(campo)]->SetColor(AColor(color));
    }
}

bool TForm1::SondeoCompleto(link::TImagenES& imagen) {
    return m_puesto.Bomba().Siguiente(imagen);
}

// The argument is ignored, so every beep type sounds alike. A callable set in m_pitido replaces
// the system beep.
void TForm1::MessageBeep(unsigned) {
    if (m_pitido) {
        m_pitido();
    } else {
        QApplication::beep();
    }
}

// Safe to call repeatedly with the same value. If Timer2 is 60 ms into its 100 ms period, enabling
// it again leaves the tick due in 40 ms; a plain start would push it back to 100 ms, and calls
// closer together than the period would keep it from ever firing.
void TForm1::SetTimer2(bool habilitado) {
    // Enabling a running timer must not restart its period.
    if (habilitado && !m_timer2->isActive()) {
        m_timer2->start();
    } else if (!habilitado) {
        m_timer2->stop();
    }
}

// Returns a cached percentage and ignores its argument. The clock is invalid until the first call,
// which therefore reads at once; after that a reading serves for a second, so with a call every 20
// ms about one in 50 reaches the system.
int TForm1::GetFreeSystemResources(int) {
    // The figure changes slowly; reading it 50 times a second would only cost.
    if (!m_recursosEdad.isValid() || m_recursosEdad.elapsed() >= 1000) {
        // A failed reading becomes 0 and is cached like any other, so the next attempt comes a
        // second later.
        m_recursos = std::max(platform::FreeSystemResourcesPercent(), 0); // -1: unreadable
        m_recursosEdad.start();
    }
    return m_recursos;
}

// The tick of the menu entry is itself the state; no second flag has to be kept in step with it.
bool TForm1::RecursosMarcado() {
    return m_menu.Recursos1->isChecked();
}

} // namespace plcmon::shell
