/*
 * Exercises the main form end to end on the Ventana fixture: its stored layout and texts, what it
 * paints, its remembered settings, the diagnostics window, playback and recording. Tests put
 * values straight into Sinoptico().Estado() or trigger menu actions, step the picture with Ticks,
 * then read the state, the painted pixels or the widgets. Where time matters to playback or
 * polling, driver.Advance goes before each tick, so that the tick finds the new time. Tests that
 * remember settings first point XDG_CONFIG_HOME at a temporary directory and put the former value
 * back at their end.
 */
#include "Entorno.h"

#include "diagnostico/Reproduccion.h"
#include "diagnostico/qt/VentanaDiagnostico.h"
#include "link/Trama.h"
#include "shell/Ajustes.h"

#include <QFile>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QMenuBar>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace plcmon::shell::test {
namespace {

using synoptic::Lampara;

// One expected row of the layout table; the widget is looked up by name, so the order of the rows
// does not matter.
struct Componente {
    const char* nombre;
    QRect rect; // in the parent's client area
    // Visibility as set on the widget itself, whether or not its parent is shown.
    bool visible;
    // UTF-8, as the hints have accents; an empty string stands for no tool tip.
    const char* hint;
};

TEST_F(Ventana, ComponentsHaveTheirStoredPlaceVisibilityAndHint) {
    // Places count from the parent, not from the window, so Edit1 and Edit3 can have the same
    // rectangle without overlapping.
    const Componente tabla[] = {
        {"Image1", {0, 0, 640, 436}, true, ""},
        {"Image2", {24, 168, 34, 19}, false, ""},
        {"Image3", {24, 192, 46, 23}, false, ""},
        {"Image4", {72, 192, 73, 23}, false, ""},
        {"Image5", {528, 168, 32, 70}, false, ""},
        {"Image6", {576, 168, 35, 86}, false, ""},
        {"Shape1", {27, 292, 9, 9}, true, "Detector magnético"},
        {"Shape2", {91, 292, 9, 9}, true, "Detector magnético"},
        {"Shape3", {279, 307, 9, 9}, true, "Detector de posición derecha"},
        {"Shape4", {349, 301, 9, 9}, true, "Detector de posición Izquierda"},
        {"forma1", {248, 323, 9, 9}, true, "Final de carrera"},
        {"Shape5", {577, 274, 10, 6}, true, "Detector optico"},
        {"Panel1", {16, 8, 609, 153}, false, ""},
        {"GroupBox1", {16, 8, 180, 89}, true, ""},
        {"GroupBox2", {212, 8, 180, 89}, true, ""},
        {"GroupBox3", {408, 8, 180, 57}, true, ""},
        {"GroupBox4", {408, 72, 177, 57}, true, ""},
        {"Edit1", {16, 24, 145, 25}, true, ""},
        {"Edit2", {16, 56, 145, 25}, true, ""},
        {"Edit3", {16, 24, 145, 25}, true, ""},
        {"Edit4", {16, 56, 145, 25}, true, ""},
        {"Edit5", {16, 24, 145, 25}, true, ""},
        {"Edit6", {16, 24, 145, 25}, true, ""},
        {"Edit7", {32, 104, 145, 41}, true, ""},
        {"BSciclo", {32, 376, 80, 48}, true, ""},
    };
    for (const Componente& c : tabla) {
        SCOPED_TRACE(c.nombre);
        // findChild searches the whole tree below the form, so boxes nested inside groups are
        // found by name too.
        auto* w = form1->findChild<QWidget*>(QLatin1String(c.nombre));
        // Stops the test here, as the checks below dereference the pointer; those use EXPECT so
        // that one wrong row does not hide the next.
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->geometry(), c.rect);
        // isVisible would be false for widgets of a form that has not been shown; isVisibleTo asks
        // what showing the parent would reveal.
        EXPECT_EQ(w->isVisibleTo(w->parentWidget()), c.visible);
        EXPECT_EQ(w->toolTip(), QString::fromUtf8(c.hint));
    }
}

TEST_F(Ventana, PanelStartsWithItsStoredTextsAndColours) {
    struct Caja {
        int n;
        const char* texto;
        QColor color;
    };
    // These are the texts before any refresh. No tick with the panel checked may come first: it
    // would turn "ESTADO" in box 1 into "DESACTIVADO", for one.
    const Caja tabla[] = {{1, "ESTADO", QColor(0, 255, 0)},
                          {2, "DETECTOR", Qt::white},
                          {3, "GIRO", QColor(255, 0, 0)},
                          {4, "DETECTOR", Qt::white},
                          {5, "MOVIMIENTO", QColor(0, 255, 0)},
                          {6, "ACTIVADO", QColor(0, 255, 0)},
                          {7, "", Qt::white}};
    for (const Caja& c : tabla) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(form1->Edit(c.n)->text(), QLatin1String(c.texto));
        EXPECT_EQ(form1->Edit(c.n)->Color(), c.color);
    }
    EXPECT_EQ(form1->Label1()->text(), QStringLiteral("Label1"));
    // pixelSize() gives -1 for a font sized in points, so this also holds the font to a size in
    // pixels.
    EXPECT_EQ(form1->Edit(7)->font().pixelSize(), 29);
}

TEST_F(Ventana, ClientAreaIsThePictureAndTheTimersHaveTheirPeriods) {
    EXPECT_EQ(form1->centralWidget()->size(), QSize(640, 436));
    EXPECT_EQ(form1->windowTitle(), QStringLiteral("MONITORIZACION DE PROCESOS INDUSTRIALES"));
    EXPECT_FALSE(form1->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(form1->Timer1()->interval(), 20);
    EXPECT_EQ(form1->Timer2()->interval(), 100);
    // A coarse timer may fire 5 % early or late: the cycle's steps would drift.
    EXPECT_EQ(form1->Timer1()->timerType(), Qt::PreciseTimer);
    EXPECT_EQ(form1->Timer2()->timerType(), Qt::PreciseTimer);
    // Timer2 waits for the cycle switch; a click on BSciclo starts it and a second one stops it.
    EXPECT_FALSE(form1->Timer2()->isActive());
    // The component's stored values.
    EXPECT_EQ(puesto->Com().Puerto(), serial::pcCOM2);
    EXPECT_EQ(puesto->Com().Baudios(), 9600);
    EXPECT_EQ(puesto->Com().BitsDatos(), 7);
    EXPECT_EQ(puesto->Com().BitsStop(), 2);
    EXPECT_EQ(puesto->Com().Paridad(), serial::pcPar);
    EXPECT_FALSE(puesto->Com().Conectado());
}

// Reads the lamp's colour from a grab of the whole client area, so anything painted over the lamp
// would show. The lamp's geometry is used as image coordinates: it must be a direct child of the
// central widget and the screen must have a pixel ratio of 1. Shape1 at 27,292 sized 9x9 is read
// at 31,296.
QColor CentroLampara(TForm1& f, Lampara l) {
    TShape* s = f.Lampara(l);
    const QImage img = f.centralWidget()->grab().toImage();
    return img.pixelColor(s->geometry().center());
}

TEST_F(Ventana, FirstTickColoursTheLampsFromThePositions) {
    form1->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form1.get()));
    EXPECT_EQ(CentroLampara(*form1, Lampara::Shape5), QColor(Qt::white)); // until the first tick
    Ticks(1);
    const QColor verde(0, 255, 0), rojo(255, 0, 0);
    // Colours for the starting positions, with no output on yet; Shape1, for one, turns red as
    // soon as CilindroSale is set and a tick passes.
    const std::pair<Lampara, QColor> tabla[] = {{Lampara::Shape1, verde}, {Lampara::Shape2, rojo},
                                                {Lampara::Shape3, verde}, {Lampara::Shape4, rojo},
                                                {Lampara::forma1, rojo},  {Lampara::Shape5, rojo}};
    for (const auto& [lampara, color] : tabla) {
        SCOPED_TRACE(int(lampara));
        EXPECT_EQ(CentroLampara(*form1, lampara), color);
    }
}

TEST_F(Ventana, ExtensionLeavesTheRodTrailUntilTheWindowIsRepainted) {
    form1->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form1.get()));
    const QImage fondo(QStringLiteral(":/plcmon/fondo.png"));
    const QImage empujador(QStringLiteral(":/plcmon/empujador.png"));
    // Between the end of the painted rod and the magazine: only the trail
    // of rod stubs puts rod there.
    const QPoint hueco(164, 308 + 10);
    // Row 10 of the pusher's picture, to match the 10 added to 308 in the point above.
    const QRgb barra = empujador.pixel(0, 10);
    // Were the background already of the rod's colour there, the checks below could not tell trail
    // from background. The mask drops the alpha byte, which may differ between image formats.
    ASSERT_NE(fondo.pixel(hueco) & 0xFFFFFF, barra & 0xFFFFFF);

    form1->Sinoptico().Estado().CilindroSale = true;
    // More ticks than the stroke takes: the position stops at 26 even with the output still on.
    Ticks(30);
    EXPECT_EQ(form1->Sinoptico().Estado().PosCilindro, 26);
    EXPECT_EQ(form1->Image1()->Pantalla().pixel(hueco) & 0xFFFFFF, barra & 0xFFFFFF);

    // Repintar builds the surface anew from the background and the present state, so what earlier
    // ticks left behind goes.
    form1->Image1()->Repintar();
    EXPECT_EQ(form1->Image1()->Pantalla().pixel(hueco) & 0xFFFFFF, fondo.pixel(hueco) & 0xFFFFFF);
    // What the window shows is the surface.
    QApplication::processEvents();
    EXPECT_EQ(form1->centralWidget()->grab().toImage().pixel(hueco) & 0xFFFFFF,
              fondo.pixel(hueco) & 0xFFFFFF);
}

TEST_F(Ventana, RestoringFromMinimisedRedrawsFromTheState) {
    form1->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form1.get()));
    const QImage fondo(QStringLiteral(":/plcmon/fondo.png"));
    const QPoint hueco(164, 308 + 10);
    form1->Sinoptico().Estado().CilindroSale = true;
    Ticks(30);
    // The trail must be there first, or its absence after restoring would prove nothing.
    ASSERT_NE(form1->Image1()->Pantalla().pixel(hueco) & 0xFFFFFF, fondo.pixel(hueco) & 0xFFFFFF);
    form1->setWindowState(Qt::WindowMinimized);
    // Minimising alone leaves the surface as it was; the redraw belongs to the restoring.
    EXPECT_NE(form1->Image1()->Pantalla().pixel(hueco) & 0xFFFFFF, fondo.pixel(hueco) & 0xFFFFFF);
    form1->setWindowState(Qt::WindowNoState);
    QApplication::processEvents();
    EXPECT_EQ(form1->Image1()->Pantalla().pixel(hueco) & 0xFFFFFF, fondo.pixel(hueco) & 0xFFFFFF);
}

TEST_F(Ventana, SettingALampToItsColourCausesNoPaint) {
    form1->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form1.get()));
    // The first tick takes the lamps from white to their colours. Its paints must be done before
    // the count is read, or they would be counted against the ten ticks below.
    Ticks(1);
    QApplication::processEvents();
    TShape* shape1 = form1->Lampara(Lampara::Shape1);
    const int antes = shape1->Pintados();
    Ticks(10); // the tick sets every lamp every time
    QApplication::processEvents();
    // Ten ticks that set the same colour may not add a single paint.
    EXPECT_EQ(shape1->Pintados(), antes);
    form1->Sinoptico().Estado().CilindroSale = true;
    Ticks(1); // Shape1 turns red: one repaint
    QApplication::processEvents();
    // Asks for more paints, not exactly one more, since the window system may ask for others.
    EXPECT_GT(shape1->Pintados(), antes);
}

TEST_F(Ventana, MostrarDatosTogglesThePanelAndItsCheckMark) {
    form1->show();
    // isVisible needs the form shown, or it would be false here whatever the panel's own state.
    EXPECT_FALSE(form1->Panel1()->isVisible());
    EXPECT_FALSE(form1->Recursos1()->isChecked());
    form1->Recursos1()->trigger();
    EXPECT_TRUE(form1->Panel1()->isVisible());
    EXPECT_TRUE(form1->Recursos1()->isChecked());
    Ticks(1); // refreshed while checked
    EXPECT_EQ(form1->Edit(1)->text(), QStringLiteral("DESACTIVADO"));
    EXPECT_EQ(form1->Edit(7)->text(), QStringLiteral("PARO"));
    // The figure depends on the machine, so just the ending is checked.
    EXPECT_TRUE(form1->Label1()->text().endsWith(QStringLiteral("% de recursos libres")));
    form1->Recursos1()->trigger();
    EXPECT_FALSE(form1->Panel1()->isVisible());
    EXPECT_FALSE(form1->Recursos1()->isChecked());
}

// What the user chose is there again in the next run; a window that was not
// asked to remember (as in every other test) writes nothing.
TEST_F(Ventana, MostrarDatosAndTheLineSettingsAreRememberedBetweenRuns) {
    QTemporaryDir xdg;
    ASSERT_TRUE(xdg.isValid());
    // A null value means the variable was not set; it is then removed at the end instead of being
    // set to empty.
    const QByteArray antes = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", xdg.path().toUtf8());

    form1->Recursos1()->trigger(); // not remembering yet
    // The second trigger takes the check mark off again, so that the one after RecordarAjustes
    // turns it on.
    form1->Recursos1()->trigger();
    EXPECT_FALSE(QFile::exists(TAjustes::Ruta()));

    // The same call loads what was saved and starts the saving of later changes, which is why the
    // second window below needs nothing else to come up checked.
    form1->RecordarAjustes();
    form1->Recursos1()->trigger();
    // Differs from the stored 9600, so that a default cannot pass for a remembered value.
    puesto->Com().SetBaudios(19200);
    ConDialogo([&] { form1->Configurar1()->trigger(); }, [&] { form4->accept(); });
    ASSERT_TRUE(QFile::exists(TAjustes::Ruta()));

    // Stands for the next run: a second window with a station of its own on the same driver.
    auto otra = std::make_unique<TOtraVentana>(driver);
    TForm4 dialogo;
    otra->ventana.SetDialogos(nullptr, nullptr, &dialogo);
    otra->ventana.RecordarAjustes();
    EXPECT_TRUE(otra->ventana.Recursos1()->isChecked());
    EXPECT_TRUE(otra->ventana.Panel1()->isVisibleTo(&otra->ventana));
    // Compared with what the first station holds now, not with 19200, so whatever accepting the
    // dialog left there must come back.
    EXPECT_EQ(otra->puesto.Com().Baudios(), puesto->Com().Baudios());
    // The window has to go before the dialog it points to, and locals would be destroyed the other
    // way round. It also ends while the settings still go to the temporary directory.
    otra.reset();
    if (antes.isNull()) {
        qunsetenv("XDG_CONFIG_HOME");
    } else {
        qputenv("XDG_CONFIG_HOME", antes);
    }
}

// Closing the main window (Salir does) ends the program even with the
// diagnostics window open beside it.
TEST_F(Ventana, ClosingTheMainWindowEndsTheProgramWithTheDiagnosticsOpen) {
    form1->show();
    form1->Diagnostico1Click();
    ASSERT_TRUE(form1->Diagnostico()->isVisible());
    QSignalSpy ultima(qApp, &QGuiApplication::lastWindowClosed);
    // Qt tells the last window's closing only from inside its event loop.
    QTimer::singleShot(0, form1.get(), [this] { form1->Salir1Click(); });
    // Code 7 tells this way out from a normal end, which returns 0, and keeps a failure from
    // hanging the run.
    QTimer::singleShot(5000, qApp, [] { QCoreApplication::exit(7); }); // were it kept alive
    EXPECT_EQ(QApplication::exec(), 0) << "the diagnostics window kept the program alive";
    EXPECT_EQ(ultima.count(), 1);
}

// The diagnostics window opens where it was left in the last run, on
// hiding it or when the program ends with it open; a place on no screen any
// more is not taken.
TEST_F(Ventana, TheDiagnosticsWindowComesBackWhereItWasLeft) {
    QTemporaryDir xdg;
    ASSERT_TRUE(xdg.isValid());
    const QByteArray antes = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", xdg.path().toUtf8());
    const QRect pantalla = QGuiApplication::primaryScreen()->availableGeometry();
    QRect sitio;
    // Each call is a new run of the program, which ends when the returned pointer goes out of
    // scope. RecordarAjustes comes before the window is opened, as the opening uses the saved
    // place.
    const auto nueva = [&] {
        auto f = std::make_unique<TOtraVentana>(driver);
        f->ventana.RecordarAjustes();
        f->ventana.Diagnostico1Click();
        return f;
    };

    {
        // First run: the place is saved by hiding the window.
        auto f = nueva();
        // Not smaller than the window can be, and on the screen with room to spare.
        const QSize talla = f->ventana.Diagnostico()->minimumSizeHint().expandedTo(QSize(620, 420));
        sitio = QRect(pantalla.topLeft() + QPoint(30, 40), talla);
        // The second run moves the window by 10,20, so the moved place must fit as well.
        ASSERT_TRUE(pantalla.contains(sitio.translated(10, 20)))
            << "a screen this small leaves no room to test";
        f->ventana.Diagnostico()->setGeometry(sitio);
        // Makes sure the platform took the place as given; otherwise the later runs would be
        // compared with one the window never had.
        ASSERT_EQ(f->ventana.Diagnostico()->geometry(), sitio);
        f->ventana.Diagnostico()->hide();
    }
    {
        auto f = nueva();
        EXPECT_EQ(f->ventana.Diagnostico()->geometry(), sitio);
        f->ventana.Diagnostico()->setGeometry(sitio.translated(10, 20)); // left open at the end
    }
    {
        // Third run: the place comes from a program that ended without hiding the window.
        auto f = nueva();
        EXPECT_EQ(f->ventana.Diagnostico()->geometry(), sitio.translated(10, 20));
        f->ventana.Diagnostico()->hide();
    }
    // Written straight to the settings, as a window could hardly be moved there: 5000 pixels
    // beyond the screen's lower right corner.
    ASSERT_TRUE(TAjustes::GuardarVentana(QStringLiteral("Diagnostico"),
                                         QRect(pantalla.right() + 5000, pantalla.bottom() + 5000, 500, 300),
                                         nullptr));
    {
        auto f = nueva();
        EXPECT_TRUE(f->ventana.Diagnostico()->geometry().intersects(pantalla)) << "a place on no screen";
    }
    if (antes.isNull()) {
        qunsetenv("XDG_CONFIG_HOME");
    } else {
        qputenv("XDG_CONFIG_HOME", antes);
    }
}

// A recording in place of the PLC: each tick folds what held at its time;
// at the end the menus are as after Desconectar.
TEST_F(Ventana, ARecordingPlaysIntoThePictureAndEndsAsAfterDesconectar) {
    QTemporaryDir dir;
    const QString ruta = dir.filePath(QStringLiteral("clase.vcd"));
    QFile f(ruta);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // With units of 1 ms, the extend output is on from 100 to 300 and A1 from 300 on. The bare
    // #1000 changes no signal; it sets where the recording ends.
    f.write("$timescale 1 ms $end\n$scope module x $end\n"
            "$var wire 1 a SalidaCilindroSale $end\n$var wire 1 b EntradaA1 $end\n"
            "$upscope $end\n$enddefinitions $end\n#0\n$dumpvars\n0a\n0b\n$end\n"
            "#100\n1a\n#300\n1b\n0a\n#1000\n");
    // Flushes the text to disk before the player opens the file by its path.
    f.close();
    form1->show();
    form1->Reproducir(diagnostico::TFuenteReproduccion::DeArchivo(ruta.toStdString()),
                      QStringLiteral("clase.vcd"));
    EXPECT_TRUE(form1->windowTitle().endsWith(QStringLiteral("reproduciendo clase.vcd")));
    EXPECT_FALSE(form1->conectar1()->isEnabled());
    EXPECT_FALSE(form1->BSciclo()->isVisible());

    for (int t = 0; t < 6; ++t) { // 120 ms: the extend output is on
        driver.Advance(20);
        Ticks(1);
    }
    EXPECT_TRUE(form1->Sinoptico().Estado().CilindroSale);
    EXPECT_GT(form1->Sinoptico().Estado().PosCilindro, 0);
    // Ten more ticks of 20 ms go from 120 to 320 ms.
    for (int t = 0; t < 10; ++t) { // past 300 ms: A1 on with the output off puts it at its end
        driver.Advance(20);
        Ticks(1);
    }
    EXPECT_EQ(form1->Sinoptico().Estado().PosCilindro, 26);
    EXPECT_TRUE(form1->Reproduciendo());
    // From 320 ms, 40 ticks could reach 1120, past the end at 1000. The limit keeps a playback
    // that never ends from looping forever.
    for (int t = 0; t < 40 && form1->Reproduciendo(); ++t) {
        driver.Advance(20);
        Ticks(1);
    }
    EXPECT_FALSE(form1->Reproduciendo());
    EXPECT_FALSE(form1->Sinoptico().Estado().Comunicando);
    EXPECT_TRUE(form1->conectar1()->isEnabled());
    EXPECT_TRUE(form1->Configurar1()->isEnabled());
    EXPECT_TRUE(form1->BSciclo()->isVisible());
    EXPECT_EQ(form1->windowTitle(), QStringLiteral("MONITORIZACION DE PROCESOS INDUSTRIALES"));
    // Reaching the end is no error: no message is shown.
    EXPECT_TRUE(mensajes.isEmpty()) << mensajes.join(QLatin1Char(',')).toStdString();
}

// "Grabar" plugs its recording into the station's event stream, as
// --record does: the polls reach it, frames and signals, with nothing in
// between.
TEST_F(Ventana, GrabarRecordsThePollsFromTheStationsStream) {
    // The two characters before the * are the XOR of those before them, so a changed reply needs
    // them worked out again. Here the pairs 00, RR and 00 cancel out, @ gives 40 and the digits
    // 8025 give 0F, hence 4F.
    driver.OnWrite(link::FormarTrama("@00RR00000001"), "@00RR0080254F*\r", 2);
    driver.OnWrite(link::FormarTrama("@00RR01000001"), "@00RR00003043*\r", 2);
    form1->conectar1()->trigger();
    form1->Comunicar1()->trigger();
    form1->Diagnostico1Click();
    diagnostico::TVentanaDiagnostico* v = form1->Diagnostico();
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(&v->Modelo(), &puesto->ModeloDiagnostico()) << "the station's model, kept from the start";
    // Recording starts before the first tick, so the three polls below are in it from the first.
    v->Grabar(true);
    ASSERT_TRUE(v->Grabando());
    for (int t = 0; t < 3; ++t) {
        driver.Advance(20);
        Ticks(1);
    }
    QTemporaryDir dir;
    const QString ruta = dir.filePath(QStringLiteral("clase.vcd"));
    ASSERT_TRUE(v->Guardar(ruta));
    // Guardar was given the .vcd path; the frames are in a .csv of the same name beside it.
    QFile csv(dir.filePath(QStringLiteral("clase.csv")));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    const QByteArray texto = csv.readAll();
    // One poll for each of the three ticks. The frame went in as @00RR00000001; 41 is its
    // checksum, and the carriage return is spelt out as text.
    EXPECT_EQ(texto.count("escrito,@00RR0000000141*<CR>"), 3) << texto.constData();
    EXPECT_EQ(texto.count("leido,@00RR0080254F*"), 3) << texto.constData();
    QFile vcd(ruta);
    ASSERT_TRUE(vcd.open(QIODevice::ReadOnly));
    EXPECT_TRUE(vcd.readAll().contains("EntradaMarcha"));
    form1->Desconectar1()->trigger();
    EXPECT_TRUE(mensajes.isEmpty()) << mensajes.join(QLatin1Char(',')).toStdString();
}

TEST_F(Ventana, CycleSwitchBeepsAndSetsThePictureMoving) {
    form1->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form1.get()));
    QTest::mouseClick(form1->BSciclo(), Qt::LeftButton);
    EXPECT_EQ(pitidos, 1);
    EXPECT_TRUE(form1->BSciclo()->pOn());
    EXPECT_TRUE(form1->Timer2()->isActive());
    // Let the real timers run: the first step sets the pusher going.
    form1->Timer1()->start();
    // Waits for a position past 3 instead of an exact one, since real timers give no fixed count
    // of steps; the wait ends as soon as it holds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form1->Sinoptico().Estado().PosCilindro > 3; }, 5000));
    QTest::mouseClick(form1->BSciclo(), Qt::LeftButton);
    // Switching off beeps as well, so the count goes from 1 to 2.
    EXPECT_EQ(pitidos, 2);
    EXPECT_FALSE(form1->Timer2()->isActive());
}

} // namespace
} // namespace plcmon::shell::test
