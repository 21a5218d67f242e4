/*
 * Checks four things about serial ports: how the devices of a machine are listed, how the state of
 * one path is judged, which adapter the first start guesses for a COM entry, and which source of a
 * COM path wins. The listing tests build a fake device tree in a temporary ArbolDispositivos and
 * pass its Raices() to ListarDispositivos; that list is then searched by BuscarDispositivo or
 * handed to ElegirAdaptadorInicial. The state tests use pseudo-terminals instead, because locks,
 * TIOCEXCL and permissions need a terminal the kernel knows. There the order matters: an obstacle
 * is set up first, EstadoDispositivo looks, and the obstacle is then lifted. The last tests drive
 * PortMap alone, one fresh map per case.
 */
#include "platform/Dispositivos.h"
#include "platform/Exception.h"
#include "platform/TtyDriver.h"
#include "support/ArbolDispositivos.h"
#include "support/ComoNadie.h"
#include "support/Pty.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace plcmon::platform {
namespace {

using testsupport::ArbolDispositivos;
using Usb = ArbolDispositivos::Usb;

// An empty piece is found at position 0 in whatever text there is, so a table row with "" as its
// expected detail passes this check for any message.
bool Contains(const std::string& text, const std::string& piece) {
    return text.find(piece) != std::string::npos;
}

// A machine with one of every case the discovery meets.
class ListadoTest : public ::testing::Test {
  protected:
    // The tree is filled before each test of the fixture. A device shows up in the listing only
    // when its sysfs entry and its node are both there and, for a UART, when it is not a phantom;
    // the entries that miss one of these must stay out.
    void SetUp() override {
        // An FTDI cable with its serial number: by-id and by-path, by-id wins.
        arbol.AnadirUsb("ttyUSB0", Usb{"FTDI", "FT232R USB UART", "A50285BI", "ftdi_sio"});
        // The target is relative to the link's own folder: from serial/by-id two steps up lead
        // back to the dev root, where the node lies.
        arbol.EnlazarPorId("usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", "../../ttyUSB0");
        arbol.EnlazarPorRuta("pci-0000:00:14.0-usb-0:1:1.0-port0", "../../ttyUSB0");
        // A cable without a serial number; its link is absolute, as udev writes some.
        arbol.AnadirUsb("ttyUSB1",
                        Usb{"Prolific Technology Inc.", "USB-Serial Controller", std::nullopt, "pl2303"});
        // The table in the first test expects this link as the stable name of ttyUSB1, just as for
        // the relative links.
        arbol.EnlazarPorId("usb-Prolific_Technology_Inc._USB-Serial_Controller-if00-port0", "/dev/ttyUSB1");
        // One that says nothing of itself and has no links.
        arbol.AnadirUsb("ttyUSB2", Usb{std::nullopt, std::nullopt, std::nullopt, "ch341-uart"});
        // By-path only; ttyUSB10 comes after ttyUSB2.
        arbol.AnadirUsb("ttyUSB10", Usb{"QinHeng", "USB Serial", std::nullopt, "ch341-uart"});
        // With no by-id link for this device, the by-path one becomes its stable name.
        arbol.EnlazarPorRuta("pci-0000:00:14.0-usb-0:4:1.0-port0", "../../ttyUSB10");
        // A modem-class device.
        arbol.AnadirUsb("ttyACM0", Usb{"Arduino (www.arduino.cc)", "Uno", "7573530303035", "cdc_acm"});
        arbol.EnlazarPorId("usb-Arduino__www.arduino.cc__Uno_7573530303035-if00", "../../ttyACM0");
        // A real UART and a phantom one.
        arbol.AnadirUart("ttyS0", 4);
        // The two UARTs differ only in this second argument: ttyS0 is listed, ttyS1 with its 0 is
        // not.
        arbol.AnadirUart("ttyS1", 0);
        // Not devices: sysfs without a node, a node without sysfs, a link
        // to a cable unplugged, a virtual console.
        arbol.AnadirUsb("ttyUSB3", Usb{"FTDI", "FT232R USB UART", "GONE0001", "ftdi_sio"}, false);
        {
            // An empty ordinary file stands in for the node. It has a name that looks like a
            // modem's, so only the lack of a sysfs entry keeps it out.
            const std::string sinSysfs = arbol.Nodo("ttyACM5");
            ::close(::open(sinSysfs.c_str(), O_CREAT | O_WRONLY, 0644));
        }
        arbol.EnlazarPorId("usb-FTDI_FT232R_USB_UART_A1B2C3D4-if00-port0", "../../ttyUSB7");
        arbol.AnadirVirtual("tty1");
    }

    // GoogleTest builds a new fixture object for each test, so a test may remove devices or add
    // links without touching what the next one sees.
    ArbolDispositivos arbol;
};

// The rows are also the expected order: results are compared by position, USB adapters first, then
// the modem-class device, then the UART. ttyS1, ttyUSB3, ttyACM5, ttyUSB7 and tty1 have no row, so
// the size check fails if one of them slips in.
TEST_F(ListadoTest, EveryCaseAsAPersonRecognisesIt) {
    struct Esperado {
        const char* nombre;
        const char* estable; // below the dev root; "" for none
        const char* fabricante;
        const char* modelo;
        const char* serie;
        const char* controlador;
        bool usb;
        // Maker and model joined by a space, then the serial number in brackets if there is one.
        // ttyUSB10 has no serial number and gives "QinHeng USB Serial"; ttyUSB2 has none of the
        // three and gives an empty text.
        const char* descripcion;
    };
    const Esperado esperados[] = {
        {"ttyUSB0", "/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", "FTDI", "FT232R USB UART",
         "A50285BI", "ftdi_sio", true, "FTDI FT232R USB UART (A50285BI)"},
        {"ttyUSB1", "/serial/by-id/usb-Prolific_Technology_Inc._USB-Serial_Controller-if00-port0",
         "Prolific Technology Inc.", "USB-Serial Controller", "", "pl2303", true,
         "Prolific Technology Inc. USB-Serial Controller"},
        {"ttyUSB2", "", "", "", "", "ch341-uart", true, ""},
        {"ttyUSB10", "/serial/by-path/pci-0000:00:14.0-usb-0:4:1.0-port0", "QinHeng", "USB Serial", "",
         "ch341-uart", true, "QinHeng USB Serial"},
        {"ttyACM0", "/serial/by-id/usb-Arduino__www.arduino.cc__Uno_7573530303035-if00",
         "Arduino (www.arduino.cc)", "Uno", "7573530303035", "cdc_acm", true,
         "Arduino (www.arduino.cc) Uno (7573530303035)"},
        {"ttyS0", "", "", "", "", "serial8250", false, ""},
    };
    const auto lista = ListarDispositivos(arbol.Raices());
    // This stops the test on a wrong count, since the loop indexes the expected rows by the length
    // of the list and would run past their end if it were longer.
    ASSERT_EQ(lista.size(), std::size(esperados));
    for (std::size_t i = 0; i < lista.size(); ++i) {
        const Esperado& e = esperados[i];
        const TDispositivoSerie& d = lista[i];
        SCOPED_TRACE(e.nombre);
        EXPECT_EQ(d.nombre, e.nombre);
        EXPECT_EQ(d.nodo, arbol.Nodo(e.nombre));
        // The first character decides: "" begins with the terminating zero and stays empty, other
        // values get the dev root put before them.
        const std::string estable = *e.estable ? arbol.Raices().dev + e.estable : "";
        EXPECT_EQ(d.estable, estable);
        // Ruta() prefers the stable link and falls back to the node, so ttyUSB2 and ttyS0 are
        // reached by their node.
        EXPECT_EQ(d.Ruta(), estable.empty() ? d.nodo : estable);
        EXPECT_EQ(d.fabricante, e.fabricante);
        EXPECT_EQ(d.modelo, e.modelo);
        EXPECT_EQ(d.numeroSerie, e.serie);
        EXPECT_EQ(d.controlador, e.controlador);
        EXPECT_EQ(d.usb, e.usb);
        EXPECT_EQ(d.Descripcion(), e.descripcion);
    }
}

// A list is a picture of one moment. After the removal both names kept in it must be reported as
// absent: the stable name is by then a link to nothing, the node a path that does not exist.
TEST_F(ListadoTest, DeviceGoneBetweenListingAndOpeningIsAbsent) {
    const auto lista = ListarDispositivos(arbol.Raices());
    const auto cable = BuscarDispositivo(lista, arbol.Nodo("ttyUSB0"));
    ASSERT_TRUE(cable);
    arbol.Quitar("ttyUSB0");
    for (const std::string& ruta : {cable->Ruta(), cable->nodo}) {
        SCOPED_TRACE(ruta);
        const TEstadoPuerto estado = EstadoDispositivo(ruta);
        EXPECT_EQ(estado.estado, TEstadoDispositivo::Ausente);
        EXPECT_TRUE(Contains(estado.detalle, ruta)) << estado.detalle;
    }
    // And the next listing has it no more, though udev has not yet taken its links away.
    const auto despues = ListarDispositivos(arbol.Raices());
    // The link is still in by-id, but it now ends nowhere, and the search must not match it to a
    // device by its text.
    EXPECT_FALSE(BuscarDispositivo(despues, cable->Ruta()));
    // Exactly one fewer: losing a cable leaves the other devices listed.
    EXPECT_EQ(despues.size(), lista.size() - 1);
}

// The match goes by where a path ends, not by how it is spelled. ttyUSB0 is found through its
// by-path link although its listed stable name is the by-id one, and "serial/../ttyUSB10" is found
// although no field holds that text.
TEST_F(ListadoTest, FindsADeviceByAnyNameThatLeadsToIt) {
    const auto lista = ListarDispositivos(arbol.Raices());
    // This link lies outside the dev root, as one made by a user might.
    const std::string otroEnlace = arbol.Raiz() + "/cable";
    ASSERT_EQ(::symlink((arbol.Raices().dev + "/ttyACM0").c_str(), otroEnlace.c_str()), 0);
    const struct {
        std::string ruta;
        const char* nombre; // "" for none
    } casos[] = {
        {arbol.Nodo("ttyUSB0"), "ttyUSB0"},
        {arbol.PorId("usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"), "ttyUSB0"},
        {arbol.PorRuta("pci-0000:00:14.0-usb-0:1:1.0-port0"), "ttyUSB0"}, // not its stable name
        {arbol.Raices().dev + "/serial/../ttyUSB10", "ttyUSB10"},
        {otroEnlace, "ttyACM0"},
        {arbol.Nodo("ttyS0"), "ttyS0"},
        {arbol.Nodo("ttyS1"), ""},                                         // the phantom
        {arbol.Nodo("ttyACM5"), ""},                                       // a node without sysfs
        {arbol.PorId("usb-FTDI_FT232R_USB_UART_A1B2C3D4-if00-port0"), ""}, // dangling
        {"/dev/ttyUSB0", ""},                                              // the real tree is not this one
        {"", ""},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.ruta);
        const auto found = BuscarDispositivo(lista, c.ruta);
        if (*c.nombre) {
            // Stops the test when nothing was found, because the next line reads through the
            // result.
            ASSERT_TRUE(found);
            EXPECT_EQ(found->nombre, c.nombre);
        } else {
            // The streamed part is evaluated only when the check fails, that is when a device was
            // found, so reading its name here never touches an empty result.
            EXPECT_FALSE(found) << found->nombre;
        }
    }
}

// Empty trees and root folders that do not exist both give an empty list, and neither is an error.
TEST(Listado, NoTreesNoDevices) {
    ArbolDispositivos vacio;
    EXPECT_TRUE(ListarDispositivos(vacio.Raices()).empty());
    EXPECT_TRUE(ListarDispositivos(TRaices{vacio.Raiz() + "/nada", vacio.Raiz() + "/nada"}).empty());
}

// Groups come as ttyUSB, ttyACM, ttyS, and inside a group the number counts, not the text:
// compared as text, ttyUSB11 would come before ttyUSB9 and ttyS10 before ttyS2. The devices are
// created in mixed order so that the order of creation cannot give the right answer.
TEST(Listado, NumericOrderWithinEachGroup) {
    ArbolDispositivos arbol;
    for (const char* nombre : {"ttyS10", "ttyUSB11", "ttyACM2", "ttyUSB9", "ttyS2", "ttyUSB0", "ttyACM10"}) {
        if (std::string(nombre).starts_with("ttyS")) {
            arbol.AnadirUart(nombre, 4);
        } else {
            arbol.AnadirUsb(nombre, Usb{});
        }
    }
    std::vector<std::string> nombres;
    for (const TDispositivoSerie& d : ListarDispositivos(arbol.Raices())) {
        nombres.push_back(d.nombre);
    }
    EXPECT_EQ(nombres, (std::vector<std::string>{"ttyUSB0", "ttyUSB9", "ttyUSB11", "ttyACM2", "ttyACM10",
                                                 "ttyS2", "ttyS10"}));
}

// ---- states

struct Ajustes {
    // Zeroed because the comparison below goes over the raw bytes of the struct: a byte that
    // tcgetattr leaves unwritten would otherwise hold chance values and make equal settings
    // differ.
    termios t = {};
    bool operator==(const Ajustes& o) const { return std::memcmp(&t, &o.t, sizeof t) == 0; }
};

// Uses EXPECT rather than ASSERT, as the ASSERT macros return without a value and do not compile
// in a function that returns one. After a failed read the caller gets the zeroed settings.
Ajustes Leer(int fd) {
    Ajustes a;
    EXPECT_EQ(::tcgetattr(fd, &a.t), 0);
    return a;
}

// One row for each kind of thing a path can lead to. The settings of the pty are read before and
// after the whole table, so a change made by any look in between would show.
TEST(Estado, WhatIsThereTable) {
    ArbolDispositivos arbol;
    testsupport::Pty pty;
    const std::string fichero = arbol.Raiz() + "/fichero";
    ::close(::open(fichero.c_str(), O_CREAT | O_WRONLY, 0644));
    const std::string colgante = arbol.Raiz() + "/colgante";
    // symlink does not care whether its target exists, which is how the dangling link is made.
    ASSERT_EQ(::symlink((arbol.Raiz() + "/nada").c_str(), colgante.c_str()), 0);
    const std::string tuberia = arbol.Raiz() + "/tuberia";
    ASSERT_EQ(::mkfifo(tuberia.c_str(), 0600), 0);
    const std::string alPty = arbol.Raiz() + "/pty";
    ASSERT_EQ(::symlink(pty.SlavePath().c_str(), alPty.c_str()), 0);
    const struct {
        std::string ruta;
        TEstadoDispositivo estado;
        // A path that runs through an ordinary file (ENOTDIR) counts as absent just like a missing
        // one (ENOENT), while a dangling link gets wording of its own. /dev/null is a character
        // device too, and what gives it away is that terminal calls on it fail with ENOTTY, hence
        // the "Inappropriate ioctl" text.
        const char* detalle; // a piece of it
    } casos[] = {
        {arbol.Raiz() + "/nada", TEstadoDispositivo::Ausente, "No such file or directory"},
        {colgante, TEstadoDispositivo::Ausente, "leads nowhere"},
        {fichero + "/ttyUSB0", TEstadoDispositivo::Ausente, "Not a directory"},
        {arbol.Raiz(), TEstadoDispositivo::NoEsTerminal, "folder"},
        {fichero, TEstadoDispositivo::NoEsTerminal, "file"},
        {tuberia, TEstadoDispositivo::NoEsTerminal, "not a terminal"}, // and no wait for a writer
        {"/dev/null", TEstadoDispositivo::NoEsTerminal, "Inappropriate ioctl for device"},
        {pty.SlavePath(), TEstadoDispositivo::Presente, ""},
        {alPty, TEstadoDispositivo::Presente, ""},
        {"", TEstadoDispositivo::Ausente, ""},
    };
    const Ajustes antes = Leer(pty.SlaveFd());
    for (const auto& c : casos) {
        SCOPED_TRACE(c.ruta);
        const TEstadoPuerto e = EstadoDispositivo(c.ruta);
        EXPECT_EQ(e.estado, c.estado) << e.detalle;
        // The detail has to quote the path as it was given, so for alPty it names the link and not
        // only the pty behind it.
        EXPECT_TRUE(Contains(e.detalle, c.ruta)) << e.detalle;
        EXPECT_TRUE(Contains(e.detalle, c.detalle)) << e.detalle;
    }
    // Looking changed nothing and left no lock behind.
    EXPECT_EQ(Leer(pty.SlaveFd()), antes);
    // flock belongs to the open file, not to the process, so a lock still held through another
    // open of the pty would make this call fail, even inside the same program.
    EXPECT_EQ(::flock(pty.SlaveFd(), LOCK_EX | LOCK_NB), 0);
    // Starts at a value that is neither off nor on, so the 0 checked below must have been written
    // by the ioctl.
    int exclusive = -1;
    ASSERT_EQ(::ioctl(pty.SlaveFd(), TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0);
}

// The lock is taken in the same process but through a different open of the terminal, which is
// enough for flock to treat the two as rivals. Once it is released the path is present again, so
// the earlier looks kept nothing.
TEST(Estado, LockedByAnotherDescriptorIsBusy) {
    testsupport::Pty pty;
    ASSERT_EQ(::flock(pty.SlaveFd(), LOCK_EX | LOCK_NB), 0);
    const TEstadoPuerto e = EstadoDispositivo(pty.SlavePath());
    EXPECT_EQ(e.estado, TEstadoDispositivo::Ocupado);
    EXPECT_TRUE(Contains(e.detalle, "flock")) << e.detalle;
    ::flock(pty.SlaveFd(), LOCK_UN);
    EXPECT_EQ(EstadoDispositivo(pty.SlavePath()).estado, TEstadoDispositivo::Presente);
}

// Two pipes keep parent and child in step: over listo the child tells that it holds the lock, and
// over fin it waits until the parent has looked. Without them the look could come before the lock
// or after the child's end.
TEST(Estado, LockedByAnotherProcessIsBusy) {
    testsupport::Pty pty;
    int listo[2];
    int fin[2];
    ASSERT_EQ(::pipe(listo), 0);
    ASSERT_EQ(::pipe(fin), 0);
    const pid_t hijo = ::fork();
    ASSERT_GE(hijo, 0);
    // The child first closes its copy of the write end of fin. While it kept that copy open, its
    // read on fin could not reach end of file and the child would never leave.
    if (hijo == 0) {
        ::close(fin[1]);
        // The child opens the terminal by path to get an open file of its own to lock. O_NOCTTY
        // keeps the terminal from becoming the controlling one.
        const int fd = ::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY);
        // '1' only when the open and the lock both worked. The child reports by this byte and
        // leaves with _exit, so it never goes on to run the remaining tests or the parent's exit
        // handlers.
        const char ok = (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) ? '1' : '0';
        (void)!::write(listo[1], &ok, 1);
        char nada;
        (void)!::read(fin[0], &nada, 1); // until the parent has looked
        ::_exit(0);
    }
    ::close(listo[1]);
    ::close(fin[0]);
    char ok = 0;
    // Blocks until the child has its answer ready. The parent has closed its own write end by now,
    // so a child that dies early gives a count of 0 here instead of a wait without end.
    EXPECT_EQ(::read(listo[0], &ok, 1), 1);
    EXPECT_EQ(ok, '1');
    const TEstadoPuerto e = EstadoDispositivo(pty.SlavePath());
    EXPECT_EQ(e.estado, TEstadoDispositivo::Ocupado) << e.detalle;
    ::close(fin[1]); // the child's read ends
    ::close(listo[0]);
    // The lock goes when the child's descriptor is closed at its exit. Waiting for that exit makes
    // the last look certain to come after it.
    int status = 0;
    ::waitpid(hijo, &status, 0);
    EXPECT_EQ(EstadoDispositivo(pty.SlavePath()).estado, TEstadoDispositivo::Presente);
}

// Another program's TIOCEXCL: open fails with EBUSY for a user; root
// passes it, and the flag itself still says busy.
TEST(Estado, ExclusiveFlagIsBusyForUserAndRoot) {
    testsupport::Pty pty;
    // The flag sits on the terminal, not on this descriptor, so other opens of the same pty meet
    // it until TIOCNXCL clears it.
    ASSERT_EQ(::ioctl(pty.SlaveFd(), TIOCEXCL), 0);
    const TEstadoPuerto e = EstadoDispositivo(pty.SlavePath());
    ::ioctl(pty.SlaveFd(), TIOCNXCL);
    EXPECT_EQ(e.estado, TEstadoDispositivo::Ocupado) << e.detalle;
    EXPECT_TRUE(Contains(e.detalle, ::geteuid() == 0 ? "TIOCEXCL" : "Device or resource busy")) << e.detalle;
}

// A port opened by our own driver is busy as well, but the detail must say who has it. The second
// path is a link to the same pty, which shows that the holder is recognised whichever name is
// used.
TEST(Estado, HeldByThisProgramIsBusy) {
    testsupport::Pty pty;
    ArbolDispositivos arbol;
    const std::string enlace = arbol.Raiz() + "/cable";
    ASSERT_EQ(::symlink(pty.SlavePath().c_str(), enlace.c_str()), 0);
    TtyDriver driver;
    // OpenComm takes only a COM name, so COM2 must be pointed at the pty before it is opened.
    driver.SetPortPath("COM2", pty.SlavePath());
    const int id = driver.OpenComm("COM2", 1024, 1024);
    ASSERT_GE(id, 0) << driver.LastError();
    for (const std::string& ruta : {pty.SlavePath(), enlace}) {
        SCOPED_TRACE(ruta);
        const TEstadoPuerto e = EstadoDispositivo(ruta);
        EXPECT_EQ(e.estado, TEstadoDispositivo::Ocupado);
        EXPECT_TRUE(Contains(e.detalle, "in this program")) << e.detalle;
    }
    driver.CloseComm(id);
    EXPECT_EQ(EstadoDispositivo(enlace).estado, TEstadoDispositivo::Presente);
}

// Root tries it as nobody, whom the device refuses as it refuses a user.
TEST(Estado, NotAllowedIsSinPermiso) {
    testsupport::Pty pty;
    // With mode 0 not even the owner may open it. This comes before the change of identity below,
    // while the test can still alter the mode.
    ASSERT_EQ(::chmod(pty.SlavePath().c_str(), 0), 0);
    // Declared after the pty, so it is destroyed first, and the pty is cleaned up after it.
    const testsupport::ComoNadie nadie;
    if (!nadie.Listo()) {
        GTEST_SKIP() << "this root cannot act as an ordinary user here";
    }
    const TEstadoPuerto e = EstadoDispositivo(pty.SlavePath());
    EXPECT_EQ(e.estado, TEstadoDispositivo::SinPermiso) << e.detalle;
    EXPECT_TRUE(Contains(e.detalle, "Permission denied")) << e.detalle;
    EXPECT_TRUE(Contains(e.detalle, "open")) << "the open refused it, not the way to it: " << e.detalle;
}

// The look and the driver's open go through the same checks: where the look
// says present the open succeeds, where it names an obstacle the open fails
// with the matching code.
TEST(Estado, TheLookAndTheOpenAgree) {
    // Each obstacle sits on a pty of its own, so one row cannot disturb another.
    ArbolDispositivos arbol;
    testsupport::Pty libre;
    testsupport::Pty bloqueado;
    ASSERT_EQ(::flock(bloqueado.SlaveFd(), LOCK_EX | LOCK_NB), 0);
    testsupport::Pty exclusivo;
    ASSERT_EQ(::ioctl(exclusivo.SlaveFd(), TIOCEXCL), 0);
    const struct {
        std::string ruta;
        TEstadoDispositivo estado;
        // OpenComm gives an id of 0 or more on success and one of the IE_ codes on failure.
        // Absent, busy and not a terminal each map to a different code, while a flock and TIOCEXCL
        // share IE_OPEN.
        int abrir; // OpenComm's result: 0 for a port id
    } casos[] = {
        {libre.SlavePath(), TEstadoDispositivo::Presente, 0},
        {bloqueado.SlavePath(), TEstadoDispositivo::Ocupado, IE_OPEN},
        {exclusivo.SlavePath(), TEstadoDispositivo::Ocupado, IE_OPEN},
        {arbol.Raiz() + "/nada", TEstadoDispositivo::Ausente, IE_HARDWARE},
        {"/dev/null", TEstadoDispositivo::NoEsTerminal, IE_DEFAULT},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.ruta);
        // The look comes first and the open follows at once on the same path; for the free pty
        // that open works only if the look left no lock and no exclusive flag.
        EXPECT_EQ(EstadoDispositivo(c.ruta).estado, c.estado);
        // A new driver for each row starts without ports or paths from the row before.
        TtyDriver driver;
        driver.SetPortPath("COM2", c.ruta);
        const int id = driver.OpenComm("COM2", 1024, 1024);
        if (c.abrir == 0) {
            EXPECT_GE(id, 0) << driver.LastError();
            driver.CloseComm(id);
        } else {
            EXPECT_EQ(id, c.abrir) << driver.LastError();
        }
    }
    ::ioctl(exclusivo.SlaveFd(), TIOCNXCL);
}

TEST(Estado, NamesAreTheWindowsWords) {
    // EXPECT_STREQ compares the characters; EXPECT_EQ on two const char* would compare addresses.
    EXPECT_STREQ(NombreEstado(TEstadoDispositivo::Presente), "presente");
    EXPECT_STREQ(NombreEstado(TEstadoDispositivo::Ausente), "ausente");
    EXPECT_STREQ(NombreEstado(TEstadoDispositivo::Ocupado), "ocupado por otro programa");
    EXPECT_STREQ(NombreEstado(TEstadoDispositivo::SinPermiso), "sin permiso");
    EXPECT_STREQ(NombreEstado(TEstadoDispositivo::NoEsTerminal), "no es un puerto serie");
}

// ---- the first start

TDispositivoSerie Adaptador(const std::string& nombre, const std::string& estable) {
    // Adaptador marks the device as USB and may give it a stable link; Uart below leaves both at
    // their defaults. The other descriptive fields stay empty in both.
    TDispositivoSerie d;
    d.nombre = nombre;
    d.nodo = "/dev/" + nombre;
    d.estable = estable;
    d.usb = true;
    return d;
}

TDispositivoSerie Uart(const std::string& nombre) {
    TDispositivoSerie d;
    d.nombre = nombre;
    d.nodo = "/dev/" + nombre;
    return d;
}

// A guess needs four things at once: exactly one adapter in the list, no listed UART that is the
// entry's default path, an entry nobody has chosen, and no other entry that already leads to that
// cable. Each row with "" breaks one of them.
TEST(PrimerArranque, GuessesOnlyTheOneAdapter) {
    const TDispositivoSerie ftdi = Adaptador("ttyUSB0", "/dev/serial/by-id/usb-FTDI_A50285BI-if00-port0");
    const TDispositivoSerie acm = Adaptador("ttyACM0", "/dev/serial/by-id/usb-Arduino_Uno-if00");
    const TDispositivoSerie sinId = Adaptador("ttyUSB3", "");
    // What has been done to the map before the guess. Only Detectado, an earlier guess, still
    // leaves room for a new one; a remembered path or one from --port does not.
    enum class Antes { Nada, Recordado, Orden, Detectado, Com1EsElCable };
    const struct {
        const char* caso;
        std::vector<TDispositivoSerie> lista;
        Antes antes;
        // Counts from 0, so 1 is COM2, whose default is /dev/ttyS1, and 0 is COM1. Index 8 is past
        // the last entry and yields no guess rather than an exception.
        int index;
        const char* esperado; // "" for no guess
    } casos[] = {
        {"one adapter, no ttyS1", {ftdi}, Antes::Nada, 1, "/dev/serial/by-id/usb-FTDI_A50285BI-if00-port0"},
        {"one adapter and COM1's UART",
         {ftdi, Uart("ttyS0")},
         Antes::Nada,
         1,
         "/dev/serial/by-id/usb-FTDI_A50285BI-if00-port0"},
        {"an adapter without a stable name", {sinId}, Antes::Nada, 1, "/dev/ttyUSB3"},
        {"ttyS1 is a real port", {ftdi, Uart("ttyS1")}, Antes::Nada, 1, ""},
        {"two adapters", {ftdi, acm}, Antes::Nada, 1, ""},
        {"no adapter", {Uart("ttyS0")}, Antes::Nada, 1, ""},
        {"nothing at all", {}, Antes::Nada, 1, ""},
        {"COM2 remembered", {ftdi}, Antes::Recordado, 1, ""},
        {"COM2 from --port", {ftdi}, Antes::Orden, 1, ""},
        {"guessed already: the same again",
         {acm},
         Antes::Detectado,
         1,
         "/dev/serial/by-id/usb-Arduino_Uno-if00"},
        {"COM1 remembered as that cable", {ftdi}, Antes::Com1EsElCable, 1, ""},
        {"COM1 with no ttyS0", {ftdi}, Antes::Nada, 0, "/dev/serial/by-id/usb-FTDI_A50285BI-if00-port0"},
        {"no such COM", {ftdi}, Antes::Nada, 8, ""},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        PortMap mapa;
        switch (c.antes) {
        case Antes::Nada:
            break;
        case Antes::Recordado:
            mapa.Recordar(1, "/dev/pts/4");
            break;
        case Antes::Orden:
            mapa.SetPortPath("COM2", "/dev/pts/4");
            break;
        case Antes::Detectado:
            // The earlier guess names ttyUSB9, which is not in the list. The choice is made afresh
            // from the list and gives the Arduino's stable name.
            mapa.Detectar(1, "/dev/ttyUSB9");
            break;
        case Antes::Com1EsElCable:
            // The guess would be the by-id name, so comparing the two texts would miss that both
            // mean one cable; the node has to be compared too.
            mapa.Recordar(0, "/dev/ttyUSB0"); // its node, not its stable name
            break;
        }
        const auto elegido = ElegirAdaptadorInicial(mapa, c.lista, c.index);
        // No guess reads as "" here, which is how the table writes it.
        EXPECT_EQ(elegido.value_or(""), c.esperado);
    }
}

// The same rule from end to end: the phantom ttyS1 never reaches the list, so it does not hold the
// entry and the single cable is chosen by its by-id name.
TEST(PrimerArranque, OverAFakeTreeWithAPhantomTtyS1) {
    ArbolDispositivos arbol;
    arbol.AnadirUart("ttyS0", 4);
    arbol.AnadirUart("ttyS1", 0);
    arbol.AnadirUsb("ttyUSB0", Usb{"FTDI", "FT232R USB UART", "A50285BI", "ftdi_sio"});
    arbol.EnlazarPorId("usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", "../../ttyUSB0");
    PortMap mapa;
    EXPECT_EQ(ElegirAdaptadorInicial(mapa, ListarDispositivos(arbol.Raices())),
              arbol.PorId("usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"));
    // A second adapter makes the choice ambiguous, and a new listing of the same tree must then
    // give no guess.
    arbol.AnadirUsb("ttyACM0", Usb{"Arduino", "Uno", "1", "cdc_acm"});
    EXPECT_EQ(ElegirAdaptadorInicial(mapa, ListarDispositivos(arbol.Raices())), std::nullopt);
}

// ---- where an entry comes from

TEST(PortMapCapas, Table) {
    // Cargar is a path read from the settings, Recordar one the user picks. They differ in what
    // happens to --port: a loaded path waits behind it, a picked one ends it.
    enum class Paso { Orden, Cargar, Recordar, Detectar, Olvidar, Reset };
    using O = PortMap::Origen;
    // From strongest to weakest the sources are --port, remembered, guessed, default. The
    // remembered path is kept apart from the one in force: after Cargar "/dev/pts/3" and Orden
    // "/dev/pts/9", Path gives pts/9 while Recordado still gives pts/3 for saving. Olvidar and
    // Reset drop the other sources as well, so an old guess does not come back.
    const struct {
        const char* caso;
        std::vector<std::pair<Paso, const char*>> pasos; // all on COM2
        const char* ruta;                                // in force
        O origen;
        const char* recordado; // "" for nothing
    } casos[] = {
        {"defaults", {}, "/dev/ttyS1", O::Predeterminado, ""},
        {"the first start's guess", {{Paso::Detectar, "/dev/ttyUSB0"}}, "/dev/ttyUSB0", O::Detectado, ""},
        {"remembered beats the guess",
         {{Paso::Detectar, "/dev/ttyUSB0"}, {Paso::Cargar, "/dev/pts/3"}},
         "/dev/pts/3",
         O::Recordado,
         "/dev/pts/3"},
        {"--port beats remembered, which stays to be saved",
         {{Paso::Cargar, "/dev/pts/3"}, {Paso::Orden, "/dev/pts/9"}},
         "/dev/pts/9",
         O::Orden,
         "/dev/pts/3"},
        {"settings read after --port leave --port in force",
         {{Paso::Orden, "/dev/pts/9"}, {Paso::Cargar, "/dev/pts/3"}},
         "/dev/pts/9",
         O::Orden,
         "/dev/pts/3"},
        {"--port alone is never saved", {{Paso::Orden, "/dev/pts/9"}}, "/dev/pts/9", O::Orden, ""},
        {"the dialog's choice ends --port",
         {{Paso::Orden, "/dev/pts/9"}, {Paso::Recordar, "/dev/ttyACM0"}},
         "/dev/ttyACM0",
         O::Recordado,
         "/dev/ttyACM0"},
        {"a new choice replaces the old",
         {{Paso::Recordar, "/dev/ttyACM0"}, {Paso::Recordar, "/dev/ttyUSB1"}},
         "/dev/ttyUSB1",
         O::Recordado,
         "/dev/ttyUSB1"},
        {"forgetting goes back to the default",
         {{Paso::Detectar, "/dev/ttyUSB0"},
          {Paso::Orden, "/dev/pts/9"},
          {Paso::Recordar, "/dev/ttyACM0"},
          {Paso::Olvidar, ""}},
         "/dev/ttyS1",
         O::Predeterminado,
         ""},
        {"forgetting ends --port too",
         {{Paso::Orden, "/dev/pts/9"}, {Paso::Olvidar, ""}},
         "/dev/ttyS1",
         O::Predeterminado,
         ""},
        {"reset",
         {{Paso::Cargar, "/dev/pts/3"}, {Paso::Orden, "/dev/pts/9"}, {Paso::Reset, ""}},
         "/dev/ttyS1",
         O::Predeterminado,
         ""},
        {"a guess after a choice changes nothing",
         {{Paso::Recordar, "/dev/ttyACM0"}, {Paso::Detectar, "/dev/ttyUSB0"}},
         "/dev/ttyACM0",
         O::Recordado,
         "/dev/ttyACM0"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        PortMap mapa;
        for (const auto& [paso, ruta] : c.pasos) {
            switch (paso) {
            case Paso::Orden:
                // Goes through the same text form as the command line, "COM2=/dev/pts/9", so the
                // parser and Apply are covered too.
                mapa.Apply(ParsePortOption(std::string("COM2=") + ruta));
                break;
            case Paso::Cargar:
                mapa.CargarRecordado(1, ruta);
                break;
            case Paso::Recordar:
                mapa.Recordar(1, ruta);
                break;
            case Paso::Detectar:
                mapa.Detectar(1, ruta);
                break;
            case Paso::Olvidar:
                mapa.Olvidar(1);
                break;
            case Paso::Reset:
                mapa.Reset();
                break;
            }
        }
        EXPECT_EQ(mapa.Path("COM2"), c.ruta);
        EXPECT_EQ(mapa.OrigenDe(1), c.origen);
        EXPECT_EQ(mapa.Recordado(1).value_or(""), c.recordado);
        // The other entries are untouched.
        for (int i : {0, 2, 7}) {
            // Indexes count from 0 and names from 1, hence the +1. The two neighbours of COM2 and
            // the last entry are checked to catch a step that writes to the wrong place.
            EXPECT_EQ(mapa.Path("COM" + std::to_string(i + 1)), PortMap::DefaultPath(i));
            EXPECT_EQ(mapa.OrigenDe(i), O::Predeterminado);
            EXPECT_EQ(mapa.Recordado(i), std::nullopt);
        }
    }
}

// Valid indexes run from 0 to 7. Calls that change the map throw on a bad index or an empty path
// and leave the earlier choice in force; calls that only read answer a bad index with the default
// origin or with no value.
TEST(PortMapCapas, BadIndexOrEmptyPathChangesNothing) {
    PortMap mapa;
    mapa.Recordar(1, "/dev/ttyUSB0");
    EXPECT_THROW(mapa.Recordar(8, "/dev/x"), Exception);
    EXPECT_THROW(mapa.Recordar(-1, "/dev/x"), Exception);
    EXPECT_THROW(mapa.Recordar(1, ""), Exception);
    EXPECT_THROW(mapa.CargarRecordado(1, ""), Exception);
    EXPECT_THROW(mapa.Detectar(1, ""), Exception);
    EXPECT_THROW(mapa.Detectar(8, "/dev/x"), Exception);
    EXPECT_THROW(mapa.Olvidar(8), Exception);
    EXPECT_EQ(mapa.Path("COM2"), "/dev/ttyUSB0");
    EXPECT_EQ(mapa.OrigenDe(1), PortMap::Origen::Recordado);
    EXPECT_EQ(mapa.OrigenDe(8), PortMap::Origen::Predeterminado);
    EXPECT_EQ(mapa.OrigenDe(-1), PortMap::Origen::Predeterminado);
    EXPECT_EQ(mapa.Recordado(8), std::nullopt);
}

} // namespace
} // namespace plcmon::platform
