/*
 * Checks that serial line settings, the show-data flag, remembered port devices and window places
 * survive a trip through a settings file, and that bad files do no harm. A typical test sets
 * values on the component, saves, reads the file's raw text, starts a fresh session and loads into
 * it, then compares component, dialog and flag. The fixture points XDG_CONFIG_HOME at a temporary
 * folder before anything is loaded or saved, so a user's own settings stay out of play. Reported
 * failures gather in a list whose length matters as much as its text: silence for good input, one
 * line for a damaged file however many values are bad.
 */
#include "shell/Ajustes.h"
#include "link/Eventos.h"
#include "platform/PortMap.h"
#include "serial/TSyncCom.h"
#include "shell/Form4.h"
#include "support/FakeDriver.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QRadioButton>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace plcmon::shell::test {
namespace {

// The settings through the dialog's controls, as the program shows and
// takes them.
bool Cargar(serial::TSyncCom& com, TForm4* form4, bool& mostrar, link::IEventos* traza,
            platform::PortMap* puertos = nullptr) {
    // The dialog is filled from `leido` even when loading returned false, so tests on damaged
    // files can check what the controls show as well as what the component holds.
    TForm4::TEleccion leido;
    const bool bien = TAjustes::Cargar(com, leido, mostrar, traza, puertos);
    form4->Mostrar(leido);
    return bien;
}

// Only the check box is taken from the dialog; speed, parity, bits and port come from `com`. A
// choice made in the other controls must be applied to the component first, or it is not saved.
bool Guardar(const serial::TSyncCom& com, const TForm4* form4, bool mostrar, link::IEventos* traza) {
    return TAjustes::Guardar(com, form4->CheckBox1->isChecked(), mostrar, traza);
}

// Keeps the failures the settings report.
class Fallos : public link::IEventos {
  public:
    // Ordinary trace records are dropped, so `lineas` counts failures alone.
    void Registrar(const link::RegistroTraza&) override {}
    void Fallo(std::uint32_t, const std::string& mensaje, const std::string& detalle) override {
        // Message and detail are joined into one string, so a test can search for either with a
        // single find.
        lineas.push_back(mensaje + " (" + detalle + ")");
    }
    // Grows over the whole test: NuevaSesion leaves it alone, so a test that expects silence after
    // an earlier failure must clear it first.
    std::vector<std::string> lineas;
};

// Each test has a config folder of its own.
class Ajustes : public ::testing::Test {
  protected:
    // The old value is saved before it is overwritten, and NuevaSesion comes last, so the
    // component and dialog are created with the variable already in place.
    void SetUp() override {
        ASSERT_TRUE(carpeta.isValid());
        anterior = qgetenv("XDG_CONFIG_HOME");
        // Kept apart from `anterior` because qgetenv gives an empty array both for an unset
        // variable and for an empty one; TearDown needs the difference to restore the right state.
        habia = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", carpeta.path().toLocal8Bit());
        // Spelled out by hand rather than asked of TAjustes, so the tests hold the code to a fixed
        // location.
        ruta = carpeta.path() + QStringLiteral("/plcmon/plcmon.conf");
        NuevaSesion();
    }
    void TearDown() override {
        if (habia) {
            qputenv("XDG_CONFIG_HOME", anterior);
        } else {
            qunsetenv("XDG_CONFIG_HOME");
        }
    }
    // A component and a dialog as a new run has them: the stored values.
    void NuevaSesion() {
        // Replaces component and dialog but keeps the file, the driver and the trace, which is
        // what makes a later load a true second run. The speed is not set here: the 9600 in
        // EsperarInicio is the component's own starting value.
        com = std::make_unique<serial::TSyncCom>(nullptr, driver);
        com->SetPuerto(serial::pcCOM2);
        com->SetBitsDatos(7);
        com->SetBitsStop(2);
        com->SetParidad(serial::pcPar);
        form4 = std::make_unique<TForm4>();
        mostrar = false;
    }
    // Puts raw bytes in place of whatever the file held, making the folder first because no save
    // may have done so yet. The file closes when `f` goes out of scope, so the content is flushed
    // before the code under test reads it.
    void Escribir(const QByteArray& contenido) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(ruta).absolutePath()));
        QFile f(ruta);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(contenido);
    }
    // A file that cannot be opened reads as empty, so a check that some text is present fails
    // there too.
    QByteArray Leer() const {
        QFile f(ruta);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // `indiceCombo`: 1 once COM2 was read from a file, which selects its item.
    void EsperarInicio(int indiceCombo = -1) const {
        // The full set of start values: 9600 baud, 7 data bits, 2 stop bits, even parity, COM2.
        // 9600 is item 6 of the speed group. The combo box shows the text COM2 even while no item
        // is selected, which is why index and text are checked separately.
        EXPECT_EQ(com->Baudios(), 9600);
        EXPECT_EQ(com->BitsDatos(), 7);
        EXPECT_EQ(com->BitsStop(), 2);
        EXPECT_EQ(com->Paridad(), serial::pcPar);
        EXPECT_EQ(com->Puerto(), serial::pcCOM2);
        EXPECT_EQ(form4->RG1->ItemIndex(), 6);
        EXPECT_EQ(form4->ComboBox1->ItemIndex(), indiceCombo);
        EXPECT_EQ(form4->ComboBox1->currentText(), QStringLiteral("COM2"));
        EXPECT_TRUE(form4->CheckBox1->isChecked()); // every reply's FCS is checked
        EXPECT_FALSE(mostrar);
    }

    QTemporaryDir carpeta;
    QByteArray anterior;
    bool habia = false;
    QString ruta;
    // Declared before `com`, which is built with it: members are destroyed in reverse order, so
    // the driver outlives the component.
    testsupport::FakeDriver driver;
    std::unique_ptr<serial::TSyncCom> com;
    std::unique_ptr<TForm4> form4;
    bool mostrar = false;
    Fallos traza;
};

TEST_F(Ajustes, LiveInTheXdgConfigFolder) {
    EXPECT_EQ(TAjustes::Ruta(), ruta);
}

TEST_F(Ajustes, NoFileChangesNothingAndSaysNothing) {
    EXPECT_TRUE(Cargar(*com, form4.get(), mostrar, &traza));
    EsperarInicio();
    EXPECT_TRUE(traza.lineas.empty());
}

TEST_F(Ajustes, ChoicesComeBackInTheNextRunAndInTheDialog) {
    // Each line value differs from the start values (19200 against 9600, 8 against 7, 1 against 2,
    // odd against even, COM3 against COM2), so a load that did nothing could not pass.
    com->SetBaudios(19200);
    com->SetBitsDatos(8);
    com->SetBitsStop(1);
    com->SetParidad(serial::pcImpar);
    com->SetPuerto(serial::pcCOM3);
    form4->CheckBox1->setChecked(true);
    ASSERT_TRUE(Guardar(*com, form4.get(), true, &traza));

    // A file a person can read and edit.
    const QByteArray texto = Leer();
    for (const char* linea : {"[Linea]", "Puerto=COM3", "Baudios=19200", "Paridad=Impar", "BitsDatos=8",
                              "BitsStop=1", "ComprobarFCS=true", "[Informacion]", "MostrarDatos=true"}) {
        EXPECT_TRUE(texto.contains(linea)) << linea << " in\n" << texto.constData();
    }

    NuevaSesion();
    EXPECT_TRUE(Cargar(*com, form4.get(), mostrar, &traza));
    EXPECT_EQ(com->Baudios(), 19200);
    EXPECT_EQ(com->BitsDatos(), 8);
    EXPECT_EQ(com->BitsStop(), 1);
    EXPECT_EQ(com->Paridad(), serial::pcImpar);
    EXPECT_EQ(com->Puerto(), serial::pcCOM3);
    EXPECT_TRUE(mostrar);
    // Item indexes count from zero: 19200 is item 7, one after 9600, and COM3 is item 2 of the
    // port list.
    EXPECT_EQ(form4->RG1->ItemIndex(), 7);
    EXPECT_EQ(form4->RG2->ItemIndex(), 1);
    EXPECT_EQ(form4->RG3->ItemIndex(), 3);
    EXPECT_EQ(form4->RG4->ItemIndex(), 0);
    EXPECT_EQ(form4->ComboBox1->ItemIndex(), 2);
    EXPECT_EQ(form4->ComboBox1->currentText(), QStringLiteral("COM3"));
    EXPECT_TRUE(form4->CheckBox1->isChecked());
    // Comparing with an empty vector, rather than calling empty(), makes a failing test print the
    // unexpected lines.
    EXPECT_EQ(traza.lineas, std::vector<std::string>());

    // Accepting the dialog untouched keeps them.
    form4->Aplicar(*com);
    EXPECT_EQ(com->Baudios(), 19200);
    EXPECT_EQ(com->Puerto(), serial::pcCOM3);
}

// The dialog hands its choice back as a value: the thread that owns the port
// applies it without reading a widget, even once the dialog is gone.
TEST_F(Ajustes, TheChoiceIsAValueThatOutlivesTheDialog) {
    form4->RG1->SetItemIndex(7);          // 19200
    form4->RG2->SetItemIndex(1);          // odd
    form4->RG3->SetItemIndex(3);          // 8 data bits
    form4->RG4->SetItemIndex(0);          // 1 stop bit
    form4->ComboBox1->setCurrentIndex(2); // COM3
    const TForm4::TEleccion eleccion = form4->Eleccion();
    // Destroyed before the choice is applied, so the static Aplicar has only the copied value to
    // work from.
    form4.reset();
    TForm4::Aplicar(eleccion, *com);
    EXPECT_EQ(com->Baudios(), 19200);
    EXPECT_EQ(com->Paridad(), serial::pcImpar);
    EXPECT_EQ(com->BitsDatos(), 8);
    EXPECT_EQ(com->BitsStop(), 1);
    EXPECT_EQ(com->Puerto(), serial::pcCOM3);
}

// A file saved when the box could be unticked: the FCS is checked anyway,
// and the box keeps saying so.
TEST_F(Ajustes, AnOldUntickedFcsBoxComesBackTicked) {
    Escribir("[Linea]\nComprobarFCS=false\n");
    // A stored false is valid input, not damage: the load succeeds and reports nothing, it just
    // does not untick the box. The save below then writes the box's state, true, over the old
    // value.
    EXPECT_TRUE(Cargar(*com, form4.get(), mostrar, &traza));
    EXPECT_TRUE(form4->CheckBox1->isChecked());
    EXPECT_TRUE(traza.lineas.empty());
    ASSERT_TRUE(Guardar(*com, form4.get(), false, &traza));
    EXPECT_TRUE(Leer().contains("ComprobarFCS=true")) << Leer().constData();
}

TEST_F(Ajustes, APortBeyondTheListComesBackAsText) {
    Escribir("[Linea]\nPuerto=COM7\n");
    EXPECT_TRUE(Cargar(*com, form4.get(), mostrar, &traza));
    EXPECT_EQ(com->Puerto(), serial::pcCOM7);
    // The list has no item for COM7, so the selection is -1 and only the text carries the port.
    // Aplicar must take -1 as no choice, or accepting the dialog would change the port.
    EXPECT_EQ(form4->ComboBox1->ItemIndex(), -1);
    EXPECT_EQ(form4->ComboBox1->currentText(), QStringLiteral("COM7"));
    form4->Aplicar(*com); // no list item chosen: the port stays
    EXPECT_EQ(com->Puerto(), serial::pcCOM7);
}

// [Linea] remembers the port's name; which device that is, is the port
// map's business ([Puertos], --port).
TEST_F(Ajustes, ARememberedPortOpensByItsName) {
    Escribir("[Linea]\nPuerto=COM3\n");
    ASSERT_TRUE(Cargar(*com, form4.get(), mostrar, &traza));
    com->Abrir();
    const auto aperturas = driver.Records(testsupport::FakeDriver::Call::OpenComm);
    // Exactly one open is expected, so this also shows that loading a port name does not open the
    // port by itself.
    ASSERT_EQ(aperturas.size(), 1u);
    EXPECT_EQ(aperturas[0].data, "COM3");
    com->Cerrar();
}

// The devices chosen in "Puertos serie" come back as chosen; what --port
// gave for a run is not written, and the rest of the file is kept.
TEST_F(Ajustes, ChosenDevicesComeBackAndPortOptionsAreNotKept) {
    // Writes the line and show-data settings first, so that GuardarPuertos has other sections to
    // preserve.
    ASSERT_TRUE(Guardar(*com, form4.get(), true, &traza));
    platform::PortMap mapa;
    // Recordar counts ports from zero while the file uses names: index 1 is written as COM2 and
    // index 4 as COM5. SetPortPath takes the name and plays the part of --port, so its COM3 must
    // not reach the file.
    mapa.Recordar(1, "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    mapa.Recordar(4, "/dev/pts/7");
    mapa.SetPortPath("COM3", "/dev/ttyUSB3");
    ASSERT_TRUE(TAjustes::GuardarPuertos(mapa, &traza));
    const QByteArray texto = Leer();
    for (const char* linea :
         {"[Puertos]", "COM2=/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0",
          "COM5=/dev/pts/7", "[Linea]", "Baudios=9600", "MostrarDatos=true"}) {
        EXPECT_TRUE(texto.contains(linea)) << linea << " in\n" << texto.constData();
    }
    EXPECT_FALSE(texto.contains("COM3=")) << texto.constData();

    platform::PortMap nuevo;
    NuevaSesion();
    EXPECT_TRUE(Cargar(*com, form4.get(), mostrar, &traza, &nuevo));
    EXPECT_EQ(nuevo.Path("COM2"),
              std::string("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"));
    EXPECT_EQ(nuevo.OrigenDe(1), platform::PortMap::Origen::Recordado);
    EXPECT_EQ(nuevo.Recordado(4), std::string("/dev/pts/7"));
    // Index 2 is COM3: the path set for the earlier run left no trace, so the new map falls back
    // to the default.
    EXPECT_EQ(nuevo.OrigenDe(2), platform::PortMap::Origen::Predeterminado);
    EXPECT_EQ(nuevo.Path("COM3"), platform::PortMap::DefaultPath(2));
    EXPECT_TRUE(mostrar);
    EXPECT_EQ(traza.lineas, std::vector<std::string>());

    // Back to the default: its entry goes.
    nuevo.Olvidar(1);
    ASSERT_TRUE(TAjustes::GuardarPuertos(nuevo, &traza));
    EXPECT_FALSE(Leer().contains("COM2=")) << Leer().constData();
    EXPECT_TRUE(Leer().contains("COM5=/dev/pts/7")) << Leer().constData();
}

// An entry whose device is no absolute path, or whose name is no port, is
// left out and named in the one line; the good entries and values stand.
TEST_F(Ajustes, ADamagedPortEntryIsIgnoredAndToldOnce) {
    // One good entry, COM2, among six bad ones: a relative path, a port name out of range, an
    // empty value, a comma list (which QSettings reads as several strings), an escape that decodes
    // to a control character, and a path of 4097 characters.
    Escribir("[Linea]\nBaudios=19200\n[Puertos]\nCOM2=/dev/ttyUSB0\nCOM3=ttyUSB1\nCOM9=/dev/ttyUSB2\n"
             "COM4=\nCOM5=/dev/a, /dev/b\nCOM6=/dev/tty\\x1bUSB6\nCOM7=/" +
             QByteArray(4096, 'a') + "\n");
    platform::PortMap mapa;
    EXPECT_FALSE(Cargar(*com, form4.get(), mostrar, &traza, &mapa));
    EXPECT_EQ(com->Baudios(), 19200);
    EXPECT_EQ(mapa.Recordado(1), std::string("/dev/ttyUSB0"));
    // Indexes 2 to 6 are COM3 to COM7, hence the i + 1 in the name. Each rejected port must have
    // nothing remembered and resolve to its default path.
    for (int i : {2, 3, 4, 5, 6}) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(mapa.Recordado(i));
        EXPECT_EQ(mapa.Path("COM" + std::to_string(i + 1)), platform::PortMap::DefaultPath(i));
    }
    ASSERT_EQ(traza.lineas.size(), 1u);
    for (const char* parte : {"COM3=ttyUSB1", "COM9=/dev/ttyUSB2", "COM4=", "COM5=", "COM6=", "COM7="}) {
        EXPECT_NE(traza.lineas[0].find(parte), std::string::npos) << parte << " in " << traza.lineas[0];
    }
    EXPECT_EQ(traza.lineas[0].find("COM2="), std::string::npos) << traza.lineas[0];
}

struct Danado {
    // Becomes the test's name suffix, so it must be unique and hold only letters, digits and
    // underscores, as GoogleTest requires.
    const char* nombre;
    QByteArray contenido;
    const char* enTraza; // part of the one trace line
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// `Danado`; without it, the parameter would be printed as raw bytes.
void PrintTo(const Danado& d, std::ostream* os) {
    *os << d.nombre;
}

class AjustesDanados : public Ajustes, public ::testing::WithParamInterface<Danado> {};

// A damaged file is told once and the start values stand; the next save
// writes a good file again.
TEST_P(AjustesDanados, AreToldOnceAndTheStartValuesStand) {
    const Danado& d = GetParam();
    Escribir(d.contenido);
    EXPECT_FALSE(Cargar(*com, form4.get(), mostrar, &traza));
    EsperarInicio();
    ASSERT_EQ(traza.lineas.size(), 1u);
    EXPECT_NE(traza.lineas[0].find(d.enTraza), std::string::npos) << traza.lineas[0];
    // The report must also name the file, so that the user knows which one to mend.
    EXPECT_NE(traza.lineas[0].find(ruta.toStdString()), std::string::npos) << traza.lineas[0];

    ASSERT_TRUE(Guardar(*com, form4.get(), false, &traza));
    NuevaSesion();
    // The trace outlives the session, so the failure from the first load has to go before silence
    // can be checked.
    traza.lineas.clear();
    EXPECT_TRUE(Cargar(*com, form4.get(), mostrar, &traza));
    // The save wrote Puerto=COM2, so this load selects item 1, where the damaged file had left the
    // combo box at -1.
    EsperarInicio(1);
    EXPECT_EQ(traza.lineas, std::vector<std::string>());
}

// The first two cases fail as a whole file; the others are well formed and carry one bad value,
// which the trace must name by its key. The garbage passes an explicit length because it contains
// a zero byte, where a plain literal would end.
INSTANTIATE_TEST_SUITE_P(
    Casos, AjustesDanados,
    ::testing::Values(
        Danado{"binary_garbage", QByteArray("\xff\xfe\x00\x01[[[]]]==\x02", 12), "not a settings file"},
        Danado{"section_never_closed", "[Linea\nBaudios=19200\n", "not a settings file"},
        Danado{"speed_not_a_number", "[Linea]\nBaudios=rápido\n", "Baudios="},
        Danado{"speed_the_component_refuses", "[Linea]\nBaudios=110\n", "Baudios=110"},
        Danado{"speed_not_in_the_dialog", "[Linea]\nBaudios=14400\n", "Baudios=14400"},
        Danado{"unknown_parity", "[Linea]\nParidad=Rara\n", "Paridad=Rara"},
        Danado{"one_and_a_half_stop_bits", "[Linea]\nBitsStop=3\n", "BitsStop=3"},
        Danado{"nine_data_bits", "[Linea]\nBitsDatos=9\n", "BitsDatos=9"},
        Danado{"port_out_of_range", "[Linea]\nPuerto=COM9\n", "Puerto=COM9"},
        Danado{"port_a_path", "[Linea]\nPuerto=/dev/ttyS1\n", "Puerto=/dev/ttyS1"},
        Danado{"check_box_not_a_truth", "[Linea]\nComprobarFCS=quizá\n", "ComprobarFCS="},
        Danado{"show_data_a_list", "[Informacion]\nMostrarDatos=true, false\n", "MostrarDatos="}),
    [](const auto& caso) { return std::string(caso.param.nombre); });

TEST_F(Ajustes, GoodValuesBesideABadOneStillCount) {
    Escribir(
        "[Linea]\nBaudios=4800\nParidad=Nada\nBitsDatos=8\nBitsStop=x\n[Informacion]\nMostrarDatos=true\n");
    // False means that something was rejected, not that nothing was loaded: each value is judged
    // alone. Speed, data bits and the flag are taken, while parity and stop bits keep the start
    // values, even and 2.
    EXPECT_FALSE(Cargar(*com, form4.get(), mostrar, &traza));
    EXPECT_EQ(com->Baudios(), 4800);
    EXPECT_EQ(com->BitsDatos(), 8);
    EXPECT_EQ(com->Paridad(), serial::pcPar);
    EXPECT_EQ(com->BitsStop(), 2);
    EXPECT_TRUE(mostrar);
    ASSERT_EQ(traza.lineas.size(), 1u); // both bad values on one line
    EXPECT_NE(traza.lineas[0].find("Paridad=Nada"), std::string::npos) << traza.lineas[0];
    EXPECT_NE(traza.lineas[0].find("BitsStop=x"), std::string::npos) << traza.lineas[0];
}

// Not a file one can read: a folder in its place, or a link to nothing.
TEST_F(Ajustes, AnUnreadableFileIsToldOnce) {
    for (int caso = 0; caso < 2; ++caso) {
        SCOPED_TRACE(caso == 0 ? "a folder" : "a dangling link");
        // Both passes share one fixture, so the folder is wiped each time; otherwise the directory
        // made at `ruta` in the first pass would block the link in the second.
        QDir(QFileInfo(ruta).absolutePath()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(QFileInfo(ruta).absolutePath()));
        if (caso == 0) {
            ASSERT_TRUE(QDir().mkpath(ruta));
        } else {
            // The link exists but its target does not, and QFile::exists follows links and answers
            // false for it. The load must still tell this from a plain missing file, which is
            // silent and succeeds.
            ASSERT_TRUE(QFile::link(carpeta.path() + QStringLiteral("/nothing-here"), ruta));
        }
        NuevaSesion();
        traza.lineas.clear();
        EXPECT_FALSE(Cargar(*com, form4.get(), mostrar, &traza));
        EsperarInicio();
        ASSERT_EQ(traza.lineas.size(), 1u);
        EXPECT_NE(traza.lineas[0].find("Ajustes ilegibles"), std::string::npos) << traza.lineas[0];
    }
}

TEST_F(Ajustes, AWindowsPlaceComesBackBesideTheLineSettings) {
    com->SetBaudios(19200);
    ASSERT_TRUE(Guardar(*com, form4.get(), true, &traza));
    // The negative X is deliberate: a window on a screen left of the main one has such a position,
    // so it must be stored and accepted. Baudios=19200 in the list below shows that this save
    // keeps the line settings.
    ASSERT_TRUE(TAjustes::GuardarVentana(QStringLiteral("Diagnostico"), QRect(-40, 120, 760, 480), &traza));
    const QByteArray texto = Leer();
    for (const char* linea : {"[Diagnostico]", "X=-40", "Y=120", "Ancho=760", "Alto=480", "Baudios=19200"}) {
        EXPECT_TRUE(texto.contains(linea)) << linea << " in\n" << texto.constData();
    }
    EXPECT_EQ(TAjustes::CargarVentana(QStringLiteral("Diagnostico")), QRect(-40, 120, 760, 480));
    // A window never saved gives no value rather than an empty rectangle, so a caller can tell the
    // two apart.
    EXPECT_EQ(TAjustes::CargarVentana(QStringLiteral("Otra")), std::nullopt);

    NuevaSesion();
    EXPECT_TRUE(Cargar(*com, form4.get(), mostrar, &traza)) << "the window's keys are no damage";
    EXPECT_EQ(com->Baudios(), 19200);
    EXPECT_EQ(traza.lineas, std::vector<std::string>());
}

TEST_F(Ajustes, AWindowsPlaceOutOfRangeOrIncompleteIsNoPlace) {
    // Apart from the last, each case spoils one key and leaves the rest usable, so a rejection can
    // only come from that key. One bad key discards the whole place; unlike the line settings,
    // nothing is taken in part.
    const QByteArray casos[] = {
        "[Diagnostico]\nX=10\nY=10\nAncho=700\n",               // no height
        "[Diagnostico]\nX=10\nY=10\nAncho=ancho\nAlto=400\n",   // not a number
        "[Diagnostico]\nX=10\nY=10\nAncho=150\nAlto=400\n",     // too small to use
        "[Diagnostico]\nX=10\nY=10\nAncho=700\nAlto=40000\n",   // too large
        "[Diagnostico]\nX=999999\nY=10\nAncho=700\nAlto=400\n", // far away
        "[Diagnostico]\nX=10, 20\nY=10\nAncho=700\nAlto=400\n", // a list
        QByteArray("\xff\xfe\x00\x01[[[]]]==\x02", 12),         // not a settings file
    };
    for (const QByteArray& contenido : casos) {
        SCOPED_TRACE(contenido.toStdString());
        Escribir(contenido);
        EXPECT_EQ(TAjustes::CargarVentana(QStringLiteral("Diagnostico")), std::nullopt);
    }
    // A missing file gives the same answer as a damaged one. CargarVentana gets no trace here, so
    // the empty result is its only signal.
    QFile::remove(ruta);
    EXPECT_EQ(TAjustes::CargarVentana(QStringLiteral("Diagnostico")), std::nullopt);
}

TEST_F(Ajustes, ASaveThatCannotBeWrittenIsToldAndHarmsNothing) {
    // The config folder is a file: nothing can be made under it.
    QDir(carpeta.path()).removeRecursively();
    // A plain file where the folder should be makes creating the path fail for any user, whereas
    // removed write permission would not stop root.
    QFile bloqueo(carpeta.path());
    ASSERT_TRUE(bloqueo.open(QIODevice::WriteOnly));
    bloqueo.close();
    com->SetBaudios(1200);
    EXPECT_FALSE(Guardar(*com, form4.get(), true, &traza));
    EXPECT_EQ(traza.lineas.size(), 1u);
    EXPECT_FALSE(TAjustes::GuardarVentana(QStringLiteral("Diagnostico"), QRect(0, 0, 700, 400), &traza));
    // Each failed save adds one line of its own, so the count goes from one to two.
    EXPECT_EQ(traza.lineas.size(), 2u);
    EXPECT_EQ(com->Baudios(), 1200);
    QFile::remove(carpeta.path());
    QDir().mkpath(carpeta.path()); // for the folder's own clean-up
}

} // namespace
} // namespace plcmon::shell::test
