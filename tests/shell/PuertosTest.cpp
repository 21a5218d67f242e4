// "Puertos serie": the dialog over a fake device and sysfs tree, the menu
// entry, the remembered devices and the first start's guess.
#include "ArbolFalso.h"
#include "Entorno.h"

#include "link/Eventos.h"
#include "platform/TtyDriver.h"
#include "shell/Ajustes.h"
#include "shell/DialogoPuertos.h"
#include "shell/InventarioPuertos.h"
#include "shell/RutaDispositivo.h"
#include "support/ComoNadie.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTreeWidget>

#include <functional>

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plcmon::shell::test {
namespace {

using platform::PortMap;
using platform::TEstadoDispositivo;

// Takes the wording from the platform code, so a state renamed there does not break the
// comparisons here.
QString Estado(TEstadoDispositivo e) {
    return QString::fromUtf8(platform::NombreEstado(e));
}

// The devices the dialog lists, by kernel name.
QStringList Detectados(const TDialogoPuertos& d) {
    // A row with no path in its UserRole data is not a device and is left out. An empty result
    // therefore means no devices, not an empty tree.
    QStringList nombres;
    for (int i = 0; i < d.Detectados->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* fila = d.Detectados->topLevelItem(i);
        if (!fila->data(0, Qt::UserRole).toString().isEmpty()) {
            nombres << fila->text(0);
        }
    }
    return nombres;
}

// Null when the name is not listed. The tests look a row up again after a new listing instead of
// keeping the pointer.
QTreeWidgetItem* FilaDetectada(const TDialogoPuertos& d, const QString& nombre) {
    for (int i = 0; i < d.Detectados->topLevelItemCount(); ++i) {
        if (d.Detectados->topLevelItem(i)->text(0) == nombre) {
            return d.Detectados->topLevelItem(i);
        }
    }
    return nullptr;
}

// Waits for `cond` on the event loop, generously (QTRY_ would report to
// QTest, not to this test, and let a failure pass).
bool Llega(const std::function<bool()>& cond) {
    // Returns as soon as the condition holds, or false after five seconds.
    return QTest::qWaitFor(cond, 5000);
}

QString Texto(const QStringList& l) {
    return l.join(QStringLiteral(", "));
}

// What the trace is told: the notes and the failures.
class Oyente : public link::IEventos {
  public:
    // Frames are ignored: these tests look only at what is said in words.
    void Registrar(const link::RegistroTraza&) override {}
    // Message and detail are joined as "message (detail)", so a test can look for a device path in
    // a single string.
    void Fallo(std::uint32_t, const std::string& mensaje, const std::string& detalle) override {
        fallos.push_back(mensaje + " (" + detalle + ")");
    }
    void Nota(std::uint32_t, const std::string& texto) override { notas.push_back(texto); }
    std::vector<std::string> fallos;
    std::vector<std::string> notas;
};

// The main window over the fake driver, a fake device tree, and a config
// folder of its own.
class Puertos : public Ventana {
  protected:
    // The config folder is switched before Ventana::SetUp, so the window it prepares finds its
    // settings in the temporary folder and not in the user's own. The listener comes last because
    // it needs puesto.
    void SetUp() override {
        ASSERT_TRUE(config.isValid());
        // Remembered apart from the value, because an unset variable and an empty one both read as
        // empty, and TearDown must put back the right one.
        habia = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
        anterior = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        archivo = config.path() + QStringLiteral("/plcmon/plcmon.conf");
        Ventana::SetUp();
        puesto->Eventos().Anadir(&oyente);
    }
    void TearDown() override {
        // The listener leaves first, while puesto is still there; the variable is put back only
        // once the window's own teardown is over.
        puesto->Eventos().Quitar(&oyente);
        Ventana::TearDown();
        if (habia) {
            qputenv("XDG_CONFIG_HOME", anterior);
        } else {
            qunsetenv("XDG_CONFIG_HOME");
        }
    }
    // The map and the device tree must be in place before RecordarAjustes, which fills the map
    // from the settings file, applies the --port options and may guess an adapter. It is not part
    // of SetUp, so a test can first plug in devices or write the file.
    void Arrancar(const std::vector<platform::PortOption>& orden = {}) {
        puesto->SetPuertos(&mapa, arbol.Raices());
        form1->RecordarAjustes(orden);
    }
    // A missing file reads as empty, so a check that something was not saved also holds when no
    // file was ever written.
    QByteArray Archivo() const {
        QFile f(archivo);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The file is closed on return, so the text is on disk before Arrancar reads it.
    void EscribirArchivo(const QByteArray& texto) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(archivo).absolutePath()));
        QFile f(archivo);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(texto);
    }
    // Opens "Puertos serie" from the menu and has `hacer` act on it.
    template <typename F> void EnDialogo(F hacer) {
        // Without this flag a dialog that never opened would let the test pass, as none of the
        // checks in `hacer` would have run.
        bool visto = false;
        ConDialogo([&] { form1->PuertosSerie1()->trigger(); },
                   [&] {
                       TDialogoPuertos* d = form1->DialogoPuertos();
                       ASSERT_NE(d, nullptr);
                       visto = true;
                       hacer(*d);
                       // A dialog that `hacer` left open is cancelled here, so that the trigger
                       // that opened it can return. One already closed by a button keeps its
                       // result.
                       if (d->isVisible()) {
                           d->reject();
                       }
                   });
        EXPECT_TRUE(visto);
    }

    TArbolFalso arbol;
    QTemporaryDir config;
    QString archivo;
    QByteArray anterior;
    bool habia = false;
    // Indexes start at 0 and names at 1: Recordar(1, ...) sets COM2.
    PortMap mapa;
    Oyente oyente;
};

TEST_F(Puertos, EachPortShowsItsDeviceWhereItComesFromAndItsState) {
    const QString ftdi = arbol.AnadirUsb(0, "FTDI", "FT232R USB UART", "A50285BI");
    const QString prolific = arbol.AnadirUsb(1, "Prolific", "USB-Serial Controller", ""); // by-path only
    // A flock belongs to the open file, not to the process, so this lock also stands against the
    // dialog's own opening of the device within the same program. LOCK_NB makes a failure show at
    // once instead of hanging.
    ASSERT_EQ(::flock(arbol.PtyDe(1).SlaveFd(), LOCK_EX | LOCK_NB), 0); // another program holds it
    const QString ausente = arbol.Dev() + QStringLiteral("/ttyUSB7");
    // Each call gives a different origin: Recordar "elegido", SetPortPath "línea de órdenes" and
    // Detectar "detectado". COM2 and COM5 share one adapter on purpose, for the column that tells
    // where a device is used.
    mapa.Recordar(1, ftdi.toStdString());
    mapa.Recordar(2, prolific.toStdString());
    mapa.SetPortPath("COM4", ausente.toStdString());
    mapa.Detectar(4, ftdi.toStdString());

    TDialogoPuertos d(mapa, arbol.Raices());
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Puertos serie"));
    ASSERT_EQ(d.Puertos->topLevelItemCount(), 8);
    struct Fila {
        int indice;
        QString dispositivo, origen, estado;
    };
    const Fila kFilas[] = {
        {0, QStringLiteral("/dev/ttyS0"), QStringLiteral("predeterminado"), QString()}, // the machine's own
        {1, ftdi, QStringLiteral("elegido"), Estado(TEstadoDispositivo::Presente)},
        {2, prolific, QStringLiteral("elegido"), Estado(TEstadoDispositivo::Ocupado)},
        {3, ausente, QString::fromUtf8("línea de órdenes"), Estado(TEstadoDispositivo::Ausente)},
        {4, ftdi, QStringLiteral("detectado"), Estado(TEstadoDispositivo::Presente)},
        {7, QStringLiteral("/dev/ttyS7"), QStringLiteral("predeterminado"), QString()},
    };
    for (const Fila& f : kFilas) {
        SCOPED_TRACE(f.indice);
        const QTreeWidgetItem* fila = d.Puertos->topLevelItem(f.indice);
        EXPECT_EQ(fila->text(0), QStringLiteral("COM%1").arg(f.indice + 1));
        EXPECT_EQ(fila->text(1), f.dispositivo);
        EXPECT_EQ(fila->text(2), f.origen);
        // An empty estado means the state is not checked: ttyS0 and ttyS7 are the real machine's
        // nodes, and their state varies from one machine to another.
        if (!f.estado.isEmpty()) {
            EXPECT_EQ(fila->text(3), f.estado);
        }
    }

    // The devices found, with what a person knows them by and where they are used.
    EXPECT_EQ(Detectados(d), (QStringList{"ttyUSB0", "ttyUSB1"}));
    const QTreeWidgetItem* uno = FilaDetectada(d, QStringLiteral("ttyUSB0"));
    ASSERT_NE(uno, nullptr);
    EXPECT_TRUE(uno->text(1).contains(QStringLiteral("FT232R"))) << uno->text(1).toStdString();
    EXPECT_TRUE(uno->text(1).contains(QStringLiteral("A50285BI"))) << uno->text(1).toStdString();
    // Indexes 1 and 4 of the map, named from 1 and listed in port order.
    EXPECT_EQ(uno->text(2), QStringLiteral("COM2, COM5"));
    const QTreeWidgetItem* dos = FilaDetectada(d, QStringLiteral("ttyUSB1"));
    ASSERT_NE(dos, nullptr);
    EXPECT_EQ(dos->text(2), QStringLiteral("COM3"));
    EXPECT_EQ(dos->text(3), Estado(TEstadoDispositivo::Ocupado));

    // The note under the list says what the chosen port is and what to do.
    EXPECT_EQ(d.Elegido(), 1); // COM2 at first
    EXPECT_TRUE(d.Nota->text().contains(ftdi)) << d.Nota->text().toStdString();
    // Moving the selection rewrites the note. A held device asks for the other program to be
    // closed, a detected one says why it was taken, and one from the command line names the
    // option.
    d.Elegir(2);
    EXPECT_TRUE(d.Nota->text().contains(QString::fromUtf8("ciérrelo"))) << d.Nota->text().toStdString();
    d.Elegir(4);
    EXPECT_TRUE(d.Nota->text().contains(QString::fromUtf8("único adaptador")))
        << d.Nota->text().toStdString();
    d.Elegir(3);
    EXPECT_TRUE(d.Nota->text().contains(QStringLiteral("--port"))) << d.Nota->text().toStdString();
}

// What Enter does depends on the focus: on the devices found and in the path field it assigns and
// leaves the dialog open, on the port list it accepts. Each change goes to the port last picked
// with Elegir.
TEST_F(Puertos, AssigningADeviceKeepsItsStableNameAndIsDoneFromTheKeyboard) {
    const QString ftdi = arbol.AnadirUsb(0, "FTDI", "FT232R USB UART", "A50285BI");
    TDialogoPuertos d(mapa, arbol.Raices());
    d.show();
    d.activateWindow();
    // The key presses and the focus need an active window, so the test stops here if it never
    // becomes one.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&d));

    // COM4, then Enter on the device found.
    d.Elegir(3);
    d.Detectados->setFocus();
    d.Detectados->setCurrentItem(FilaDetectada(d, QStringLiteral("ttyUSB0")));
    EXPECT_EQ(d.Ruta->text(), ftdi); // choosing it puts its name in the path field
    QTest::keyClick(d.Detectados, Qt::Key_Return);
    EXPECT_TRUE(d.isVisible()) << "Enter on a device assigns it, it does not close the dialog";
    EXPECT_EQ(d.Mapa().Recordado(3), ftdi.toStdString());
    EXPECT_EQ(d.Mapa().OrigenDe(3), PortMap::Origen::Recordado);
    EXPECT_EQ(d.Puertos->topLevelItem(3)->text(1), ftdi);
    EXPECT_EQ(d.Puertos->topLevelItem(3)->text(2), QStringLiteral("elegido"));

    // The node's own name typed: the stable one is kept.
    d.Elegir(5);
    d.Ruta->setFocus();
    // Nodo(0) is the kernel's name for the device, which can change on replugging; the dialog
    // finds the stable name of the same device and keeps that one.
    d.Ruta->setText(arbol.Nodo(0));
    QTest::keyClick(d.Ruta, Qt::Key_Return);
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(d.Mapa().Recordado(5), ftdi.toStdString());
    // Indexes 3 and 5: both ports now hold the same adapter, although each was given a different
    // name for it.
    EXPECT_EQ(FilaDetectada(d, QStringLiteral("ttyUSB0"))->text(2), QStringLiteral("COM4, COM6"));

    // Back to the default, then Enter on the port list is Aceptar.
    d.Elegir(5);
    d.BotonPredeterminado->click();
    // Going back to the default removes the remembered entry and does not store the default path
    // as a choice.
    EXPECT_FALSE(d.Mapa().Recordado(5));
    EXPECT_EQ(d.Mapa().Path("COM6"), PortMap::DefaultPath(5));
    d.Puertos->setFocus();
    QTest::keyClick(d.Puertos, Qt::Key_Return);
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.result(), QDialog::Accepted);
    // The map given is the caller's to change; the dialog only worked on a copy.
    EXPECT_FALSE(mapa.Recordado(3));
}

TEST_F(Puertos, TabGoesThroughTheDialogInReadingOrderAndEscapeCancels) {
    arbol.AnadirUsb(0, "FTDI", "FT232R USB UART", "A50285BI");
    TDialogoPuertos d(mapa, arbol.Raices());
    d.show();
    d.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
    EXPECT_EQ(QApplication::focusWidget(), d.Puertos);
    // Starts with the part after Puertos, which has the focus at first, and ends with Puertos, so
    // the loop also proves that Tab wraps round.
    QWidget* const orden[] = {d.Detectados,   d.Ruta,          d.BotonAsignar, d.BotonPredeterminado,
                              d.BotonAceptar, d.BotonCancelar, d.Puertos};
    for (QWidget* siguiente : orden) {
        // The key goes to whichever widget has the focus, so each step starts from the one before
        // and a wrong stop shows in the steps after it.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), siguiente) << siguiente->objectName().toStdString();
    }
    // Each part has its letter: Alt+R the path, Alt+D the devices found, Alt+P the ports.
    const std::pair<Qt::Key, QWidget*> kLetras[] = {
        {Qt::Key_R, d.Ruta}, {Qt::Key_D, d.Detectados}, {Qt::Key_P, d.Puertos}};
    for (const auto& [letra, destino] : kLetras) {
        QTest::keyClick(QApplication::focusWidget(), letra, Qt::AltModifier);
        EXPECT_EQ(QApplication::focusWidget(), destino) << destino->objectName().toStdString();
    }
    d.Elegir(2);
    // A device is assigned first so that Escape is tried with a change pending.
    ASSERT_TRUE(d.Asignar(arbol.Nodo(0)));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.result(), QDialog::Rejected);
}

TEST_F(Puertos, ATypedPathThatIsNoSerialDeviceIsRefusedAndChangesNothing) {
    arbol.AnadirUsb(0, "FTDI", "FT232R USB UART", "A50285BI");
    const QString archivoComun = arbol.Carpeta() + QStringLiteral("/notas.txt");
    {
        QFile f(archivoComun);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("hola\n");
    }
    const QString roto = arbol.Dev() + QStringLiteral("/roto");
    // The target is relative to the link's folder and no ttyUSB9 exists there. The link itself
    // does exist, which is why it gets a message of its own and not "no existe".
    ASSERT_EQ(::symlink("ttyUSB9", roto.toLocal8Bit().constData()), 0);
    struct Caso {
        const char* que;
        QString ruta;
        const char* dice;
    };
    // The cases cover the text of a path as well as what it leads to. /dev/null is a character
    // device that can be opened but is no terminal; the last path is 4097 characters long with its
    // slash.
    const Caso kCasos[] = {
        {"nothing typed", QStringLiteral("   "), "Escriba la ruta"},
        {"a relative path", QStringLiteral("ttyUSB0"), "ruta completa"},
        {"a path that does not exist", arbol.Dev() + QStringLiteral("/ttyUSB9"), "no existe"},
        {"a dangling link", roto, "enlace"},
        {"a folder", arbol.Dev(), "carpeta"},
        {"a plain file", archivoComun, "archivo"},
        {"a device that is no terminal", QStringLiteral("/dev/null"), "no es un dispositivo serie"},
        {"a line break", QStringLiteral("/dev/tty\nUSB0"), "caracteres de control"},
        {"a path longer than any", QStringLiteral("/") + QString(4096, QLatin1Char('a')), "demasiado larga"},
    };
    // A path already remembered is the witness: after each refusal COM2 must still have it, with
    // the same origin and the same text in its row.
    mapa.Recordar(1, "/dev/pts/77");
    TDialogoPuertos d(mapa, arbol.Raices());
    d.Elegir(1);
    for (const Caso& c : kCasos) {
        SCOPED_TRACE(c.que);
        EXPECT_FALSE(d.Asignar(c.ruta));
        EXPECT_TRUE(d.Aviso->text().contains(QString::fromUtf8(c.dice))) << d.Aviso->text().toStdString();
        EXPECT_EQ(d.Mapa().Path("COM2"), std::string("/dev/pts/77"));
        EXPECT_EQ(d.Mapa().OrigenDe(1), PortMap::Origen::Recordado);
        EXPECT_EQ(d.Puertos->topLevelItem(1)->text(1), QStringLiteral("/dev/pts/77"));
    }
}

// A device another program holds is the right choice all the same: it is
// taken, with the warning to close that program before Conectar.
TEST_F(Puertos, AHeldDeviceIsTakenWithAWarning) {
    const QString ftdi = arbol.AnadirUsb(0, "FTDI", "FT232R USB UART", "A50285BI");
    ASSERT_EQ(::flock(arbol.PtyDe(0).SlaveFd(), LOCK_EX | LOCK_NB), 0);
    TDialogoPuertos d(mapa, arbol.Raices());
    d.Elegir(1);
    EXPECT_TRUE(d.Asignar(ftdi));
    EXPECT_EQ(d.Mapa().Recordado(1), ftdi.toStdString());
    // Aviso carries refusals and warnings alike; only the result of Asignar tells whether the
    // device was taken.
    EXPECT_TRUE(d.Aviso->text().contains(QStringLiteral("Otro programa"))) << d.Aviso->text().toStdString();
    EXPECT_EQ(d.Puertos->topLevelItem(1)->text(3), Estado(TEstadoDispositivo::Ocupado));
}

// Asignar is a choice being made: it looks at the device afresh, so a
// program that let it go since the listing no longer stands in the way.
TEST_F(Puertos, AssigningLooksAtTheDeviceAgain) {
    const QString ftdi = arbol.AnadirUsb(0, "FTDI", "FT232R USB UART", "A50285BI");
    // Locked before the dialog is made, so its first listing reads the device as held.
    ASSERT_EQ(::flock(arbol.PtyDe(0).SlaveFd(), LOCK_EX | LOCK_NB), 0);
    TDialogoPuertos d(mapa, arbol.Raices());
    ASSERT_TRUE(FilaDetectada(d, QStringLiteral("ttyUSB0")) != nullptr);
    ASSERT_EQ(FilaDetectada(d, QStringLiteral("ttyUSB0"))->text(3), Estado(TEstadoDispositivo::Ocupado));
    ::flock(arbol.PtyDe(0).SlaveFd(), LOCK_UN);
    d.Elegir(1);
    // With the state kept from the listing the warning would still appear, since no new listing
    // has been asked for. The fresh reading must reach the port's row too, as checked below.
    EXPECT_TRUE(d.Asignar(ftdi));
    EXPECT_FALSE(d.Aviso->text().contains(QStringLiteral("Otro programa"))) << d.Aviso->text().toStdString();
    EXPECT_EQ(d.Puertos->topLevelItem(1)->text(3), Estado(TEstadoDispositivo::Presente));
}

// Reading a state opens the device, and an open raises DTR: states are read
// when the devices are listed, not again when the selection moves.
TEST_F(Puertos, AStateIsReadAtTheListingNotOnEverySelection) {
    const QString ftdi = arbol.AnadirUsb(0, "FTDI", "FT232R USB UART", "A50285BI");
    mapa.Recordar(1, ftdi.toStdString());
    TDialogoPuertos d(mapa, arbol.Raices());
    const QString presente = Estado(TEstadoDispositivo::Presente);
    const QString ocupado = Estado(TEstadoDispositivo::Ocupado);
    ASSERT_EQ(d.Puertos->topLevelItem(1)->text(3), presente);
    // The device becomes held behind the dialog's back, so from here on the state shown and the
    // real one differ.
    ASSERT_EQ(::flock(arbol.PtyDe(0).SlaveFd(), LOCK_EX | LOCK_NB), 0);
    // Moves away and back, since picking the port already chosen might not count as a change of
    // selection.
    d.Elegir(2);
    d.Elegir(1);
    // Still the state read at the listing: the old text proves the device was not opened again.
    EXPECT_EQ(d.Puertos->topLevelItem(1)->text(3), presente);
    EXPECT_EQ(FilaDetectada(d, QStringLiteral("ttyUSB0"))->text(3), presente);
    EXPECT_FALSE(d.Nota->text().contains(ocupado)) << d.Nota->text().toStdString();

    d.Actualizar(); // as a change in a device folder does
    EXPECT_EQ(d.Puertos->topLevelItem(1)->text(3), ocupado);
    EXPECT_EQ(FilaDetectada(d, QStringLiteral("ttyUSB0"))->text(3), ocupado);
    EXPECT_TRUE(d.Nota->text().contains(QStringLiteral("Otro programa"))) << d.Nota->text().toStdString();
    ::flock(arbol.PtyDe(0).SlaveFd(), LOCK_UN);
}

// The node, the stable name and the path typed for one device share one
// reading a listing; the next listing reads again.
TEST(InventarioPuertos, EveryNameOfADeviceSharesOneReadingAListing) {
    TArbolFalso arbol;
    const QString ftdi = arbol.AnadirUsb(0, "FTDI", "FT232R USB UART", "A50285BI");
    // Records each real reading. The function given to the inventory notes the path and then asks
    // the platform, so the states are real ones.
    std::vector<std::string> leidas;
    TInventarioPuertos inventario(arbol.Raices(), [&](const std::string& ruta) {
        leidas.push_back(ruta);
        return platform::EstadoDispositivo(ruta);
    });
    inventario.Listar();
    for (const QString& ruta : {ftdi, arbol.Nodo(0), ftdi}) {
        EXPECT_EQ(inventario.Estado(ruta.toStdString()), TEstadoDispositivo::Presente);
    }
    EXPECT_EQ(inventario.Estado("/dev/null"), TEstadoDispositivo::NoEsTerminal);
    EXPECT_EQ(inventario.Estado("/dev/null"), TEstadoDispositivo::NoEsTerminal);
    // Five questions cost two readings: the stable name, the node and the stable name again come
    // down to the node, and /dev/null is read once for its two.
    EXPECT_EQ(leidas, (std::vector<std::string>{arbol.Nodo(0).toStdString(), "/dev/null"}));
    // A new listing forgets the states, so one more question makes the third reading even though
    // nothing has changed.
    inventario.Listar();
    EXPECT_EQ(inventario.Estado(ftdi.toStdString()), TEstadoDispositivo::Presente);
    EXPECT_EQ(leidas.size(), 3u);
}

// The dialog and the settings file hold paths to one rule.
TEST(RutaDispositivo, OneRuleForTheDialogAndTheSettings) {
    // The limit lies between the two long paths: the slash and 4095 letters make 4096 characters
    // and pass, one more is refused. DEL (0x7f) counts as a control character although it is above
    // the printable ones, while accented letters are accepted.
    const struct {
        QString ruta;
        TFallaRuta falla;
    } casos[] = {
        {QString(), TFallaRuta::Vacia},
        {QStringLiteral("ttyUSB0"), TFallaRuta::Relativa},
        {QStringLiteral("/dev/tty\tUSB0"), TFallaRuta::Controles},
        {QStringLiteral("/dev/tty") + QChar(0x7f), TFallaRuta::Controles},
        {QStringLiteral("/") + QString(4095, QLatin1Char('a')), TFallaRuta::Ninguna},
        {QStringLiteral("/") + QString(4096, QLatin1Char('a')), TFallaRuta::Larga},
        {QString::fromUtf8("/dev/serial/by-id/usb-Señal_ñ-if00"), TFallaRuta::Ninguna},
    };
    for (const auto& c : casos) {
        // Cut to 40 characters so that the long paths do not fill a failure's message.
        SCOPED_TRACE(c.ruta.left(40).toStdString());
        EXPECT_EQ(FallaRuta(c.ruta), c.falla);
        // A refusal by the rule asks nothing of the device.
        bool preguntado = false;
        // The state is passed as a function, asked only if the text of the path passes the rule;
        // the flag tells whether that happened.
        const QString motivo = MotivoRechazo(c.ruta, [&] {
            preguntado = true;
            return TEstadoDispositivo::Presente;
        });
        if (c.falla != TFallaRuta::Ninguna) {
            EXPECT_FALSE(motivo.isEmpty());
            EXPECT_FALSE(preguntado);
        }
    }
}

// Root opens anything, so root tries it as nobody (the link thread the
// window starts is nobody too).
TEST_F(Puertos, ADeviceThisUserMayNotOpenShowsTheExactRemedy) {
    const QString ftdi = arbol.AnadirUsb(0, "FTDI", "FT232R USB UART", "A50285BI");
    // The permissions are taken away before `nadie` exists, because an ordinary user who does not
    // own the node could not change them.
    ASSERT_EQ(::chmod(arbol.PtyDe(0).SlavePath().c_str(), 0), 0);
    const testsupport::ComoNadie nadie;
    if (!nadie.Listo()) {
        GTEST_SKIP() << "this root cannot act as an ordinary user here";
    }
    mapa.Recordar(1, ftdi.toStdString());
    TDialogoPuertos d(mapa, arbol.Raices());
    EXPECT_EQ(d.Puertos->topLevelItem(1)->text(3), Estado(TEstadoDispositivo::SinPermiso));
    EXPECT_TRUE(d.Nota->text().contains(QLatin1String(platform::kRemedioPermiso)))
        << d.Nota->text().toStdString();
    EXPECT_TRUE(d.Nota->text().contains(QString::fromUtf8("vuelva a iniciar la sesión")));

    // The real driver is used here, not the fake one, because the detail under test comes from an
    // actual failure to open the device.
    platform::TtyDriver tty;
    tty.Ports().Recordar(1, ftdi.toStdString());
    TPuesto estacion(tty, link::THiloEnlace::Modo::EnLinea);
    TForm1 ventana(estacion);
    ventana.Timer1()->stop();
    // The window gets the driver's own map, so the port the dialog describes is the port Conectar
    // tries to open.
    estacion.SetPuertos(&tty.Ports(), arbol.Raices());
    // Swallows the message so that no box waits for an answer; the detail can still be read from
    // UltimoDetalle.
    ventana.Guardia().SetPresentador([](const QString&) {});
    ventana.conectar1()->trigger();
    EXPECT_TRUE(ventana.Guardia().UltimoDetalle().contains(QLatin1String(platform::kRemedioPermiso)))
        << ventana.Guardia().UltimoDetalle().toStdString();
}

// Each listing opens every device (a DTR pulse, which resets some boards):
// made and shown at once, the dialog lists once; shown long after it was
// made, it looks again for what changed meanwhile.
TEST_F(Puertos, OpeningListsTheDevicesOnceUnlessTheShowComesLate) {
    arbol.AnadirUsb(0, "FTDI", "FT232R USB UART", "A50285BI");
    {
        TDialogoPuertos d(mapa, arbol.Raices());
        d.show();
        // Making the dialog takes the one listing, and showing it right away adds none.
        EXPECT_EQ(d.Lecturas(), 1);
    }
    TDialogoPuertos d(mapa, arbol.Raices());
    arbol.AnadirUsb(1, "Prolific", "USB-Serial Controller", "P1");
    // Long enough for the show to count as late. The dialog watches nothing before it is shown, so
    // the second adapter goes unnoticed until then.
    QTest::qWait(400);
    d.show();
    // One listing when it was made and one when it was shown.
    EXPECT_EQ(d.Lecturas(), 2);
    EXPECT_EQ(Detectados(d).size(), 2) << Texto(Detectados(d)).toStdString();
}

TEST_F(Puertos, TheOpenDialogFollowsPluggingAndUnplugging) {
    const QString serial = arbol.Dev() + QStringLiteral("/serial");
    TDialogoPuertos d(mapa, arbol.Raices());
    EXPECT_TRUE(d.Vigiladas().isEmpty()) << "nothing is watched before it is shown";
    d.show();
    EXPECT_EQ(d.Vigiladas(), QStringList{arbol.Dev()}); // no adapter yet: no serial folder
    EXPECT_TRUE(Detectados(d).isEmpty());

    // What the dialog shows and watches, for a failure's message.
    const auto visto = [&] {
        return "listed: " + Texto(Detectados(d)).toStdString() + "; COM2 " +
               d.Puertos->topLevelItem(1)->text(3).toStdString() +
               "; watched: " + Texto(d.Vigiladas()).toStdString();
    };
    // Compares the whole list, order included, and waits for it: a change in the folders reaches
    // the dialog through the event loop, not during the call that plugs the adapter in.
    const auto lista = [&](const QStringList& nombres) {
        return Llega([&] { return Detectados(d) == nombres; });
    };
    const auto com2 = [&](TEstadoDispositivo e) {
        return Llega([&] { return d.Puertos->topLevelItem(1)->text(3) == Estado(e); });
    };

    // The first adapter brings <dev>/serial with it: watched from then on.
    const QString ftdi = arbol.AnadirUsb(0, "FTDI", "FT232R USB UART", "A50285BI");
    EXPECT_TRUE(lista({"ttyUSB0"})) << visto();
    // Only by-id is waited for; once it is watched, the folder above it and by-path must be
    // watched as well.
    EXPECT_TRUE(Llega([&] { return d.Vigiladas().contains(serial + QStringLiteral("/by-id")); })) << visto();
    EXPECT_TRUE(d.Vigiladas().contains(serial)) << visto();
    EXPECT_TRUE(d.Vigiladas().contains(serial + QStringLiteral("/by-path"))) << visto();

    // The remembered adapter is found again after replugging, under its name.
    d.Elegir(1);
    ASSERT_TRUE(d.Asignar(ftdi));
    EXPECT_EQ(d.Puertos->topLevelItem(1)->text(3), Estado(TEstadoDispositivo::Presente));
    arbol.AnadirUsb(1, "Prolific", "USB-Serial Controller", "P1");
    EXPECT_TRUE(lista({"ttyUSB0", "ttyUSB1"})) << visto();
    arbol.QuitarUsb(0);
    EXPECT_TRUE(lista({"ttyUSB1"})) << visto();
    // COM2 keeps its path while the adapter is away, and only its state changes.
    EXPECT_TRUE(com2(TEstadoDispositivo::Ausente)) << visto();
    arbol.QuitarUsb(1); // the last one takes <dev>/serial along
    EXPECT_TRUE(lista({})) << visto();
    EXPECT_TRUE(Llega([&] { return d.Vigiladas() == QStringList{arbol.Dev()}; })) << visto();
    // The same adapter with the same serial number gets the same stable name, so COM2 finds it
    // again without a new assignment.
    arbol.AnadirUsb(0, "FTDI", "FT232R USB UART", "A50285BI");
    EXPECT_TRUE(lista({"ttyUSB0"})) << visto();
    EXPECT_TRUE(com2(TEstadoDispositivo::Presente)) << visto();

    // Hidden, it watches nothing and lists nothing.
    d.hide();
    EXPECT_TRUE(d.Vigiladas().isEmpty());
    const int lecturas = d.Lecturas();
    arbol.AnadirUsb(2, "FTDI", "FT232R USB UART", "B2");
    // Gives a dialog that was still watching the time to notice the new adapter; an unchanged
    // count proves it did not look.
    QTest::qWait(800);
    EXPECT_EQ(d.Lecturas(), lecturas);
}

TEST_F(Puertos, AceptarKeepsTheChoiceAndCancelarForgetsIt) {
    const QString ftdi = arbol.AnadirUsb(0, "FTDI", "FT232R USB UART", "A50285BI");
    Arrancar();
    EnDialogo([&](TDialogoPuertos& d) {
        // COM3 is used because Arrancar has already guessed the adapter for COM2, and a guess
        // there could be mistaken for the choice under test.
        d.Elegir(2);
        ASSERT_TRUE(d.Asignar(ftdi));
        d.BotonCancelar->click();
    });
    // Cancelling must leave both the map in use and the file untouched.
    EXPECT_FALSE(mapa.Recordado(2));
    EXPECT_FALSE(Archivo().contains("Puertos"));

    EnDialogo([&](TDialogoPuertos& d) {
        d.Elegir(2);
        ASSERT_TRUE(d.Asignar(ftdi));
        d.BotonAceptar->click();
    });
    EXPECT_EQ(mapa.Recordado(2), ftdi.toStdString());
    EXPECT_EQ(mapa.Path("COM3"), ftdi.toStdString());
    const QByteArray texto = Archivo();
    EXPECT_TRUE(texto.contains("[Puertos]")) << texto.constData();
    EXPECT_TRUE(texto.contains("COM3=" + ftdi.toUtf8())) << texto.constData();
}

TEST_F(Puertos, PortOptionWinsForTheRunAndLeavesTheFileAsItWas) {
    const QString ftdi = arbol.AnadirUsb(0, "FTDI", "FT232R USB UART", "A50285BI");
    const QByteArray guardado = "[Puertos]\nCOM2=" + ftdi.toUtf8() + "\n";
    EscribirArchivo(guardado);
    // The option and the file both name COM2. The option decides the path for this run, while the
    // file's device stays remembered beneath it.
    Arrancar({platform::PortOption{"COM2", "/dev/pts/42"}});
    EXPECT_EQ(mapa.Path("COM2"), std::string("/dev/pts/42"));
    EXPECT_EQ(mapa.OrigenDe(1), PortMap::Origen::Orden);
    EXPECT_EQ(mapa.Recordado(1), ftdi.toStdString());
    // Compared byte for byte: a start with --port must not rewrite the settings.
    EXPECT_EQ(Archivo(), guardado);
    EXPECT_TRUE(oyente.notas.empty()) << "COM2 is --port's in this run, as the start line says";

    // Another port chosen in the same run: the file keeps COM2 as it was.
    const QString otro = arbol.AnadirUsb(1, "Prolific", "USB-Serial Controller", "P1");
    EnDialogo([&](TDialogoPuertos& d) {
        EXPECT_EQ(d.Puertos->topLevelItem(1)->text(2), QString::fromUtf8("línea de órdenes"));
        d.Elegir(3);
        ASSERT_TRUE(d.Asignar(otro));
        d.BotonAceptar->click();
    });
    EXPECT_EQ(mapa.Path("COM2"), std::string("/dev/pts/42"));
    // Read through QSettings this time, since saving COM4 rewrites the file and only the values
    // matter. COM2 must still have the device chosen earlier, not the path from --port.
    QSettings s(archivo, QSettings::IniFormat);
    EXPECT_EQ(s.value(QStringLiteral("Puertos/COM2")).toString(), ftdi);
    EXPECT_EQ(s.value(QStringLiteral("Puertos/COM4")).toString(), otro);
}

TEST_F(Puertos, TheMenuEntryFollowsTheConnection) {
    // Right after Configurar, and enabled exactly when it is.
    const QList<QAction*> acciones = form1->Comunicaciones1()->actions();
    const auto configurar = acciones.indexOf(form1->Configurar1());
    ASSERT_GE(configurar, 0);
    // Makes sure there is an entry after Configurar before it is indexed.
    ASSERT_LT(configurar + 1, acciones.size());
    EXPECT_EQ(acciones[configurar + 1], form1->PuertosSerie1());
    EXPECT_EQ(form1->PuertosSerie1()->text(), QStringLiteral("&Puertos serie..."));

    EXPECT_TRUE(form1->PuertosSerie1()->isEnabled());
    form1->conectar1()->trigger();
    ASSERT_TRUE(puesto->Com().Conectado());
    EXPECT_FALSE(form1->PuertosSerie1()->isEnabled());
    EXPECT_EQ(form1->PuertosSerie1()->isEnabled(), form1->Configurar1()->isEnabled());
    form1->Desconectar1()->trigger();
    EXPECT_TRUE(form1->PuertosSerie1()->isEnabled());
    EXPECT_EQ(form1->PuertosSerie1()->isEnabled(), form1->Configurar1()->isEnabled());
}

TEST_F(Puertos, AFirstStartTakesTheOneAdapterPresent) {
    const QString ftdi = arbol.AnadirUsb(0, "FTDI", "FT232R USB UART", "A50285BI");
    Arrancar();
    EXPECT_EQ(mapa.Path("COM2"), ftdi.toStdString());
    EXPECT_EQ(mapa.OrigenDe(1), PortMap::Origen::Detectado);
    // The guess changes the path and origin of COM2 but is not stored as remembered, which is the
    // part that gets saved.
    EXPECT_FALSE(mapa.Recordado(1)) << "a guess is not a choice: it is not saved";
    ASSERT_EQ(oyente.notas.size(), 1u);
    EXPECT_NE(oyente.notas[0].find(ftdi.toStdString()), std::string::npos) << oyente.notas[0];
    EXPECT_NE(oyente.notas[0].find("COM2"), std::string::npos) << oyente.notas[0];
    EnDialogo([&](TDialogoPuertos& d) {
        EXPECT_EQ(d.Puertos->topLevelItem(1)->text(2), QStringLiteral("detectado"));
        // Accepting with the guess on screen, and nothing assigned, must not turn it into a
        // choice.
        d.BotonAceptar->click();
    });
    EXPECT_FALSE(Archivo().contains(ftdi.toUtf8())) << "Aceptar keeps choices, not the guess";
}

TEST_F(Puertos, AFirstStartGuessesNothingFromTwoAdaptersNorOverAChoice) {
    struct Caso {
        const char* que;
        int adaptadores;
        QByteArray archivo;
        std::vector<platform::PortOption> orden;
    };
    const Caso kCasos[] = {
        {"two adapters", 2, {}, {}},
        {"COM2 remembered", 1, "[Puertos]\nCOM2=/dev/pts/55\n", {}},
        {"--port for COM2", 1, {}, {platform::PortOption{"COM2", "/dev/pts/56"}}},
    };
    for (const Caso& c : kCasos) {
        SCOPED_TRACE(c.que);
        // A tree for each case, so the adapters of one do not add up with those of the next.
        TArbolFalso otro;
        for (int i = 0; i < c.adaptadores; ++i) {
            otro.AnadirUsb(i, "FTDI", "FT232R USB UART", QStringLiteral("S%1").arg(i));
        }
        QFile::remove(archivo);
        if (!c.archivo.isEmpty()) {
            EscribirArchivo(c.archivo);
        }
        // The fixture is shared by the cases, so the map, the notes and the file all start afresh.
        // Otherwise the COM2 remembered in the second case could be what stops the guess in the
        // third.
        mapa.Reset();
        oyente.notas.clear();
        puesto->SetPuertos(&mapa, otro.Raices());
        form1->RecordarAjustes(c.orden);
        EXPECT_NE(mapa.OrigenDe(1), PortMap::Origen::Detectado);
        // Only a remembered choice is told, as what COM2 is in this run.
        const std::vector<std::string> notas =
            c.archivo.isEmpty() ? std::vector<std::string>{}
                                : std::vector<std::string>{"COM2 = /dev/pts/55 (elegido en Puertos serie)"};
        EXPECT_EQ(oyente.notas, notas);
    }
}

// Started before the cable was plugged in: Conectar finds the one adapter
// as the start would have; a choice made meanwhile is never second-guessed.
TEST_F(Puertos, ConectarFindsAnAdapterPluggedInAfterTheStart) {
    // Starts with an empty tree, so there is nothing to guess yet and COM2 stays at its default.
    Arrancar();
    ASSERT_EQ(mapa.OrigenDe(1), PortMap::Origen::Predeterminado);
    const QString ftdi = arbol.AnadirUsb(0, "FTDI", "FT232R USB UART", "A50285BI");
    form1->conectar1()->trigger();
    EXPECT_EQ(mapa.Path("COM2"), ftdi.toStdString());
    EXPECT_EQ(mapa.OrigenDe(1), PortMap::Origen::Detectado);
    // One note in all: the start said nothing, and the guess is told when Conectar makes it.
    ASSERT_EQ(oyente.notas.size(), 1u);
    EXPECT_NE(oyente.notas[0].find("al conectar"), std::string::npos) << oyente.notas[0];
    // Needed before the next attempt: while connected, conectar1 is disabled and triggering it
    // does nothing.
    form1->Desconectar1()->trigger();

    mapa.Recordar(1, "/dev/pts/60");
    form1->conectar1()->trigger();
    EXPECT_EQ(mapa.Path("COM2"), std::string("/dev/pts/60"));
    form1->Desconectar1()->trigger();
    // The adapter is still plugged in, so an unchanged count shows that the remembered path kept
    // Conectar from guessing again.
    EXPECT_EQ(oyente.notas.size(), 1u);
}

TEST_F(Puertos, AnAbsentDeviceAtConectarIsNamedAndPointsToTheDialog) {
    const QString ftdi = arbol.AnadirUsb(0, "FTDI", "FT232R USB UART", "A50285BI");
    platform::TtyDriver tty;
    tty.Ports().Recordar(1, ftdi.toStdString());
    // The map keeps the stable name after the device has gone, so Conectar tries a path that no
    // longer exists.
    arbol.QuitarUsb(0); // unplugged since
    TPuesto estacion(tty, link::THiloEnlace::Modo::EnLinea);
    TForm1 ventana(estacion);
    ventana.Timer1()->stop();
    estacion.SetPuertos(&tty.Ports(), arbol.Raices());
    QStringList cajas;
    ventana.Guardia().SetPresentador([&](const QString& m) { cajas << m; });
    // A listener of its own, as this test uses a second station and the fixture's listener hears
    // only the first.
    Oyente traza;
    estacion.Eventos().Anadir(&traza);
    ventana.conectar1()->trigger();
    // Taken out before the test ends: traza is destroyed before estacion, which would otherwise be
    // left with a pointer to it.
    estacion.Eventos().Quitar(&traza);
    EXPECT_EQ(cajas, QStringList{"Puerto no disponible"});
    // The box shows the short message; the path and the way to the dialog are in the detail kept
    // beside it.
    const QString detalle = ventana.Guardia().UltimoDetalle();
    EXPECT_TRUE(detalle.contains(ftdi)) << detalle.toStdString();
    EXPECT_TRUE(detalle.contains(QStringLiteral("Comunicaciones > Puertos serie...")))
        << detalle.toStdString();
    EXPECT_FALSE(detalle.contains(QStringLiteral("No such file"))) << "the box speaks Spanish";
    // The trace keeps the system's own words.
    ASSERT_EQ(traza.fallos.size(), 1u);
    EXPECT_NE(traza.fallos[0].find(ftdi.toStdString()), std::string::npos) << traza.fallos[0];
    // A failed attempt must leave both entries enabled, so the user can go to the dialog named in
    // the detail and then try again.
    EXPECT_TRUE(ventana.conectar1()->isEnabled());
    EXPECT_TRUE(ventana.PuertosSerie1()->isEnabled());
}

} // namespace
} // namespace plcmon::shell::test
