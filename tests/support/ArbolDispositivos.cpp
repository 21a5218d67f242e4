/*
 * Builds a throwaway imitation of /dev and /sys under a fresh temporary folder, so device
 * discovery can be pointed at it instead of the real system. Construction makes the root and the
 * shared folders. Each Anadir method then creates a device folder below sys/devices, links it from
 * sys/class/tty and may put a node in dev. The links between sysfs entries are relative, so the
 * number of ".." steps must match the depth of the folder holding the link. Quitar undoes one
 * entry, and destruction removes the whole tree.
 */
#include "support/ArbolDispositivos.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plcmon::testsupport {

namespace {

[[noreturn]] void Raise(const std::string& what) {
    throw std::runtime_error("ArbolDispositivos: " + what + ": " + std::strerror(errno));
}

// mkdir -p
void Carpeta(const std::string& path) {
    // Makes every prefix in turn: for "/tmp/a" it tries "/tmp" (EEXIST, accepted) and then
    // "/tmp/a". The search starts at 1 so that the leading slash does not give an empty first
    // prefix.
    std::string made;
    std::size_t from = 1;
    while (true) {
        const auto slash = path.find('/', from);
        made = path.substr(0, slash);
        if (::mkdir(made.c_str(), 0755) != 0 && errno != EEXIST) {
            Raise("mkdir " + made);
        }
        if (slash == std::string::npos) {
            return;
        }
        from = slash + 1;
    }
}

void Fichero(const std::string& path, const std::string& text) {
    std::ofstream out(path);
    out << text;
    if (!out) {
        Raise("write " + path);
    }
}

// The target is stored as written and need not exist. A link name already taken raises, so adding
// the same device name twice fails at its class entry.
void Enlace(const std::string& target, const std::string& link) {
    if (::symlink(target.c_str(), link.c_str()) != 0) {
        Raise("symlink " + link);
    }
}

int Borrar(const char* path, const struct stat*, int, FTW*) {
    return ::remove(path);
}

// Depth first, because remove() deletes a folder only once it is empty. FTW_PHYS keeps the walk
// from following links, so the target of a link is left alone.
void BorrarArbol(const std::string& path) {
    ::nftw(path.c_str(), Borrar, 16, FTW_DEPTH | FTW_PHYS);
}

} // namespace

ArbolDispositivos::ArbolDispositivos() {
    const char* tmp = std::getenv("TMPDIR");
    std::string plantilla =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/plcmon-arbol-XXXXXX";
    // mkdtemp writes the chosen name over the X's in place, hence the non-const string.
    if (::mkdtemp(plantilla.data()) == nullptr) {
        Raise("mkdtemp " + plantilla);
    }
    m_raiz = plantilla;
    m_raices.dev = m_raiz + "/dev";
    m_raices.sys = m_raiz + "/sys";
    try {
        Carpeta(m_raices.dev);
        Carpeta(m_raices.sys + "/class/tty");
        Carpeta(m_raices.sys + "/bus/platform/drivers/serial8250");
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the partial tree
        // has to go here.
        BorrarArbol(m_raiz);
        throw;
    }
}

ArbolDispositivos::~ArbolDispositivos() {
    BorrarArbol(m_raiz);
}

void ArbolDispositivos::AnadirUsb(const std::string& nombre, const Usb& usb, bool nodo) {
    // Port numbers are never reused, so a device added again after Quitar gets a new folder: 1-1
    // first, then 1-2.
    const std::string puerto = std::to_string(m_usbSiguiente++);
    const std::string relativo = "devices/pci0000:00/0000:00:14.0/usb1/1-" + puerto;
    const std::string dispositivo = m_raices.sys + "/" + relativo;
    const std::string interfaz = dispositivo + "/1-" + puerto + ":1.0";
    Carpeta(interfaz);
    Fichero(dispositivo + "/idVendor", "0403\n");
    Fichero(dispositivo + "/idProduct", "6001\n");
    if (usb.fabricante) {
        Fichero(dispositivo + "/manufacturer", *usb.fabricante + "\n");
    }
    if (usb.modelo) {
        Fichero(dispositivo + "/product", *usb.modelo + "\n");
    }
    if (usb.serie) {
        Fichero(dispositivo + "/serial", *usb.serie + "\n");
    }
    std::string claseRelativa; // the class entry, from sys/
    std::string conDriver;     // the folder whose driver link names the driver
    if (nombre.starts_with("ttyACM")) {
        const std::string tty = interfaz + "/tty/" + nombre;
        Carpeta(tty);
        // Counted from the folder holding the link: up past the tty name, tty and the interface to
        // the 1-N folder, then down again to the interface itself.
        Enlace("../../../1-" + puerto + ":1.0", tty + "/device");
        claseRelativa = relativo + "/1-" + puerto + ":1.0/tty/" + nombre;
        conDriver = interfaz;
        Carpeta(m_raices.sys + "/bus/usb/drivers/" + usb.controlador);
        // Six steps lead from the interface up to sys. In the other branch the link sits one
        // folder deeper, in the port, and needs seven.
        Enlace("../../../../../../bus/usb/drivers/" + usb.controlador, conDriver + "/driver");
    } else {
        const std::string port = interfaz + "/" + nombre;
        const std::string tty = port + "/tty/" + nombre;
        Carpeta(tty);
        Enlace("../../../" + nombre, tty + "/device");
        claseRelativa = relativo + "/1-" + puerto + ":1.0/" + nombre + "/tty/" + nombre;
        conDriver = port;
        Carpeta(m_raices.sys + "/bus/usb-serial/drivers/" + usb.controlador);
        Enlace("../../../../../../../bus/usb-serial/drivers/" + usb.controlador, conDriver + "/driver");
    }
    Enlace("../../" + claseRelativa, m_raices.sys + "/class/tty/" + nombre);
    if (nodo) {
        Fichero(Nodo(nombre), "");
    }
}

void ArbolDispositivos::AnadirUart(const std::string& nombre, int tipo, bool nodo) {
    const std::string relativo = "devices/platform/serial8250/tty/" + nombre;
    const std::string tty = m_raices.sys + "/" + relativo;
    Carpeta(tty);
    const std::string platform = m_raices.sys + "/devices/platform/serial8250";
    // All UARTs share this one driver link, so only the first call makes it. access() follows the
    // link, and finds it later because the constructor already made the driver folder it points
    // to.
    if (::access((platform + "/driver").c_str(), F_OK) != 0) {
        Enlace("../../../bus/platform/drivers/serial8250", platform + "/driver");
    }
    Enlace("../../../serial8250", tty + "/device");
    Fichero(tty + "/type", std::to_string(tipo) + "\n");
    Enlace("../../" + relativo, m_raices.sys + "/class/tty/" + nombre);
    if (nodo) {
        Fichero(Nodo(nombre), "");
    }
}

void ArbolDispositivos::AnadirVirtual(const std::string& nombre) {
    const std::string relativo = "devices/virtual/tty/" + nombre;
    Carpeta(m_raices.sys + "/" + relativo);
    Enlace("../../" + relativo, m_raices.sys + "/class/tty/" + nombre);
    Fichero(Nodo(nombre), "");
}

// The link sits two folders below dev, so a relative `destino` for a node there looks like
// "../../ttyUSB0".
void ArbolDispositivos::EnlazarPorId(const std::string& enlace, const std::string& destino) {
    Carpeta(m_raices.dev + "/serial/by-id");
    Enlace(destino, PorId(enlace));
}

void ArbolDispositivos::EnlazarPorRuta(const std::string& enlace, const std::string& destino) {
    Carpeta(m_raices.dev + "/serial/by-path");
    Enlace(destino, PorRuta(enlace));
}

void ArbolDispositivos::NodoHacia(const std::string& nombre, const std::string& destino) {
    ::unlink(Nodo(nombre).c_str());
    // symlink() does not replace an existing name, so any earlier node is unlinked first; having
    // had none is fine.
    Enlace(destino, Nodo(nombre));
}

void ArbolDispositivos::Quitar(const std::string& nombre) {
    const std::string clase = m_raices.sys + "/class/tty/" + nombre;
    char real[4096];
    // The class link must be resolved before it is unlinked, since it is the only way from the
    // name to the device folder. Only the tty folder itself goes; the USB device folder above it
    // stays.
    if (::realpath(clase.c_str(), real) != nullptr) {
        BorrarArbol(real);
    }
    ::unlink(clase.c_str());
    ::unlink(Nodo(nombre).c_str());
}

} // namespace plcmon::testsupport
