#include "platform/Dispositivos.h"

#include "platform/TtyDriver.h"
#include "platform/TtyOpen.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>
#include <iterator>
#include <map>
#include <tuple>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plcmon::platform {

namespace {

// The names in a folder, sorted, without "." and ".."; none when it cannot be read.
std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        return names;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<std::string> ReadLink(const std::string& path) {
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer);
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof buffer) {
        return std::nullopt;
    }
    return std::string(buffer, static_cast<std::size_t>(n));
}

std::string Basename(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Parent(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) {
        return "/";
    }
    return path.substr(0, slash);
}

// `path` with "." and ".." taken out by its text alone, as the kernel's
// own relative links in sysfs (whose folders are no links) may be: far
// cheaper than realpath(), which reads every component as a link.
std::string Normalizar(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    while (from <= path.size()) {
        auto slash = path.find('/', from);
        if (slash == std::string::npos) {
            slash = path.size();
        }
        const std::string part = path.substr(from, slash - from);
        if (part == "..") {
            if (!parts.empty() && parts.back() != "..") {
                parts.pop_back();
            } else if (!path.starts_with("/")) {
                parts.push_back(part);
            }
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        from = slash + 1;
    }
    std::string text = path.starts_with("/") ? "/" : "";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        text += (i == 0 ? "" : "/") + parts[i];
    }
    return text.empty() ? "." : text;
}

// Where the link at `path` leads, by its text (see Normalizar); `path`
// itself when it is no link (an older sysfs has folders in /sys/class).
std::optional<std::string> Seguir(const std::string& path) {
    const auto target = ReadLink(path);
    if (!target) {
        return std::nullopt;
    }
    return Normalizar(target->starts_with("/") ? *target : Parent(path) + "/" + *target);
}

// The same file, whatever names lead to it: its device and inode.
using Identidad = std::pair<dev_t, ino_t>;
std::optional<Identidad> IdentidadDe(const std::string& path) {
    struct stat st = {};
    if (::stat(path.c_str(), &st) != 0) {
        return std::nullopt;
    }
    return Identidad{st.st_dev, st.st_ino};
}

bool Exists(const std::string& path) {
    struct stat st = {};
    return ::stat(path.c_str(), &st) == 0;
}

// A sysfs attribute without its line end; "" when the file is missing.
std::string Attribute(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return {};
    }
    // One read: sysfs hands an attribute over whole, and none is longer than a page.
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    std::string text(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' ||
                             text.back() == '\t' || text.back() == '\0')) {
        text.pop_back();
    }
    return text;
}

// The kinds of tty that are serial devices, in the order they are listed.
struct Clase {
    const char* prefijo;
    bool usb;
};
constexpr Clase kClases[] = {{"ttyUSB", true}, {"ttyACM", true}, {"ttyS", false}};

// The class of `name` and its kernel number; nothing for any other tty
// ("tty1", "ttyprintk", "ttyUSBx").
std::optional<std::pair<int, unsigned long>> Clasificar(const std::string& name) {
    for (int i = 0; i < static_cast<int>(std::size(kClases)); ++i) {
        const std::string_view prefix = kClases[i].prefijo;
        if (!name.starts_with(prefix) || name.size() == prefix.size()) {
            continue;
        }
        const char* first = name.data() + prefix.size();
        const char* last = name.data() + name.size();
        unsigned long number = 0;
        const auto [end, ec] = std::from_chars(first, last, number);
        if (ec == std::errc() && end == last) {
            return std::make_pair(i, number);
        }
    }
    return std::nullopt;
}

// Where a /dev/serial link leads, inside the device tree at `devRoot`: a
// real tree's links may be absolute ("/dev/ttyUSB0"), which in a tree
// rooted elsewhere means the same name under that root.
std::string Destino(const std::string& link, const std::string& target, const std::string& devRoot) {
    if (target.starts_with("/dev/")) {
        return devRoot + target.substr(4);
    }
    if (target.starts_with("/")) {
        return target;
    }
    return Parent(link) + "/" + target;
}

// The stable names, by the node they lead to: by-id first, so it wins over
// by-path; in each folder the first name in order.
std::map<Identidad, std::string> NombresEstables(const std::string& devRoot) {
    std::map<Identidad, std::string> names;
    for (const char* folder : {"/serial/by-id", "/serial/by-path"}) {
        const std::string dir = devRoot + folder;
        for (const std::string& entry : Entries(dir)) {
            const std::string link = dir + "/" + entry;
            const auto target = ReadLink(link);
            if (!target) {
                continue; // not a link
            }
            const auto node = IdentidadDe(Destino(link, *target, devRoot));
            if (!node) {
                continue; // dangling: that device is gone
            }
            names.emplace(*node, link);
        }
    }
    return names;
}

// The USB device an interface or port belongs to: the nearest folder
// upwards that has idVendor. Nothing once the walk leaves the sysfs tree.
std::optional<std::string> DispositivoUsb(std::string folder, const std::string& sysRoot) {
    while (folder.size() > sysRoot.size() && folder.starts_with(sysRoot)) {
        if (Exists(folder + "/idVendor")) {
            return folder;
        }
        folder = Parent(folder);
    }
    return std::nullopt;
}

} // namespace

std::string TDispositivoSerie::Descripcion() const {
    std::string text = fabricante;
    if (!modelo.empty()) {
        text += (text.empty() ? "" : " ") + modelo;
    }
    if (!numeroSerie.empty()) {
        text += (text.empty() ? "(" : " (") + numeroSerie + ")";
    }
    return text;
}

std::vector<TDispositivoSerie> ListarDispositivos(const TRaices& raices) {
    const std::string sysRoot = Normalizar(raices.sys);
    const std::string classDir = raices.sys + "/class/tty";
    struct Entrada {
        int clase;
        unsigned long numero;
        TDispositivoSerie dispositivo;
    };
    std::vector<Entrada> found;
    std::map<Identidad, std::string> estables;
    bool establesLeidos = false;

    for (const std::string& name : Entries(classDir)) {
        const auto kind = Clasificar(name);
        if (!kind) {
            continue;
        }
        const std::string entry = Seguir(classDir + "/" + name).value_or(Normalizar(classDir + "/" + name));
        const auto device = Seguir(entry + "/device");
        if (!device) {
            continue; // a virtual terminal, or a device half gone
        }
        const bool usb = kClases[kind->first].usb;
        if (!usb) {
            // The kernel makes ttyS entries for UARTs that are not there;
            // their type is 0 (PORT_UNKNOWN).
            const std::string type = Attribute(entry + "/type");
            if (type.empty() || type == "0") {
                continue;
            }
        }
        TDispositivoSerie d;
        d.nombre = name;
        d.nodo = raices.dev + "/" + name;
        d.usb = usb;
        const auto node = IdentidadDe(d.nodo);
        if (!node) {
            continue;
        }
        if (const auto driver = ReadLink(entry + "/device/driver")) {
            d.controlador = Basename(*driver);
        }
        if (usb) {
            if (const auto usbDevice = DispositivoUsb(*device, sysRoot)) {
                d.fabricante = Attribute(*usbDevice + "/manufacturer");
                d.modelo = Attribute(*usbDevice + "/product");
                d.numeroSerie = Attribute(*usbDevice + "/serial");
            }
        }
        if (!establesLeidos) {
            estables = NombresEstables(raices.dev);
            establesLeidos = true;
        }
        if (const auto it = estables.find(*node); it != estables.end()) {
            d.estable = it->second;
        }
        found.push_back(Entrada{kind->first, kind->second, std::move(d)});
    }

    std::sort(found.begin(), found.end(), [](const Entrada& a, const Entrada& b) {
        return std::tie(a.clase, a.numero) < std::tie(b.clase, b.numero);
    });
    std::vector<TDispositivoSerie> list;
    list.reserve(found.size());
    for (Entrada& e : found) {
        list.push_back(std::move(e.dispositivo));
    }
    return list;
}

std::optional<TDispositivoSerie> BuscarDispositivo(const std::vector<TDispositivoSerie>& lista,
                                                   const std::string& ruta) {
    if (ruta.empty()) {
        return std::nullopt;
    }
    for (const TDispositivoSerie& d : lista) {
        if (ruta == d.nodo || (!d.estable.empty() && ruta == d.estable)) {
            return d;
        }
    }
    const auto same = IdentidadDe(ruta);
    if (!same) {
        return std::nullopt;
    }
    for (const TDispositivoSerie& d : lista) {
        if (IdentidadDe(d.nodo) == same) {
            return d;
        }
    }
    return std::nullopt;
}

namespace {

TEstadoPuerto Estado(TEstadoDispositivo estado, const std::string& ruta, const std::string& why) {
    return TEstadoPuerto{estado, ruta + ": " + why};
}

// What an errno of a look at a device says of it.
TEstadoDispositivo EstadoErrno(int err) {
    switch (err) {
    case ENOENT:
    case ENOTDIR:
    case ENODEV:
    case ENXIO:
    case EIO: // a pseudo-terminal whose far end is gone
    case ELOOP:
        return TEstadoDispositivo::Ausente;
    case EACCES:
    case EPERM:
        return TEstadoDispositivo::SinPermiso;
    case EBUSY:
        return TEstadoDispositivo::Ocupado;
    default:
        return TEstadoDispositivo::NoEsTerminal;
    }
}

} // namespace

TEstadoPuerto EstadoDispositivo(const std::string& ruta) {
    if (ruta.empty()) {
        return TEstadoPuerto{TEstadoDispositivo::Ausente, "no device path"};
    }
    struct stat st = {};
    if (::stat(ruta.c_str(), &st) != 0) {
        const int err = errno;
        struct stat link = {};
        if (err == ENOENT && ::lstat(ruta.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
            return Estado(TEstadoDispositivo::Ausente, ruta, "the link leads nowhere (the device is gone)");
        }
        return Estado(EstadoErrno(err), ruta, std::string("stat: ") + std::strerror(err));
    }
    if (S_ISDIR(st.st_mode)) {
        return Estado(TEstadoDispositivo::NoEsTerminal, ruta, "a folder, not a terminal");
    }
    if (S_ISREG(st.st_mode)) {
        return Estado(TEstadoDispositivo::NoEsTerminal, ruta, "a file, not a terminal");
    }
    if (!S_ISCHR(st.st_mode)) {
        // A pipe or socket: opening a pipe would wait for its other end.
        return Estado(TEstadoDispositivo::NoEsTerminal, ruta, "not a terminal");
    }
    // The whole look holds the driver's table: a port this program opens
    // meanwhile must not meet our short lock and take it for another program's.
    const auto tabla = tty::LockHeld();
    if (const std::string* held = tty::FindHeld(ruta, static_cast<std::uint64_t>(st.st_rdev))) {
        return Estado(TEstadoDispositivo::Ocupado, ruta, "already open in this program as " + *held);
    }

    tty::Device nada;
    const tty::Verdict v = tty::Examine(ruta, nullptr, false, nada);
    switch (v.obstacle) {
    case tty::Obstacle::None:
        return TEstadoPuerto{TEstadoDispositivo::Presente, v.error};
    case tty::Obstacle::OpenFailed:
        if (v.err == EBUSY) {
            return TEstadoPuerto{TEstadoDispositivo::Ocupado,
                                 v.error + " (held exclusively by another program)"};
        }
        return TEstadoPuerto{EstadoErrno(v.err), v.error};
    case tty::Obstacle::NotTerminal:
        return TEstadoPuerto{TEstadoDispositivo::NoEsTerminal, v.error};
    case tty::Obstacle::HeldHere:
    case tty::Obstacle::Busy:
        return TEstadoPuerto{TEstadoDispositivo::Ocupado, v.error};
    case tty::Obstacle::NoUart:
        return TEstadoPuerto{TEstadoDispositivo::Ausente, v.error};
    case tty::Obstacle::Failed:
        break;
    }
    return TEstadoPuerto{EstadoErrno(v.err), v.error};
}

const char* NombreEstado(TEstadoDispositivo estado) {
    switch (estado) {
    case TEstadoDispositivo::Presente:
        return "presente";
    case TEstadoDispositivo::Ausente:
        return "ausente";
    case TEstadoDispositivo::Ocupado:
        return "ocupado por otro programa";
    case TEstadoDispositivo::SinPermiso:
        return "sin permiso";
    case TEstadoDispositivo::NoEsTerminal:
        return "no es un puerto serie";
    }
    return "ausente";
}

std::optional<std::string> ElegirAdaptadorInicial(const PortMap& mapa,
                                                  const std::vector<TDispositivoSerie>& lista, int index) {
    if (index < 0 || index >= kPortCount) {
        return std::nullopt;
    }
    const PortMap::Origen origen = mapa.OrigenDe(index);
    if (origen == PortMap::Origen::Orden || origen == PortMap::Origen::Recordado) {
        return std::nullopt;
    }
    // The default device is a real port: it stays.
    const std::string predeterminado = PortMap::DefaultPath(index);
    const std::string nombre = Basename(predeterminado);
    for (const TDispositivoSerie& d : lista) {
        if (!d.usb && (d.nodo == predeterminado || d.nombre == nombre)) {
            return std::nullopt;
        }
    }
    if (BuscarDispositivo(lista, predeterminado)) {
        return std::nullopt;
    }
    const TDispositivoSerie* adapter = nullptr;
    for (const TDispositivoSerie& d : lista) {
        if (d.usb) {
            if (adapter != nullptr) {
                return std::nullopt; // several: which one is the station's is the user's call
            }
            adapter = &d;
        }
    }
    if (adapter == nullptr) {
        return std::nullopt;
    }
    // Not one another COM already stands for.
    for (int other = 0; other < kPortCount; ++other) {
        if (other == index) {
            continue;
        }
        const auto path = mapa.Path("COM" + std::to_string(other + 1));
        if (path && mapa.OrigenDe(other) != PortMap::Origen::Predeterminado) {
            const auto same = BuscarDispositivo({*adapter}, *path);
            if (same) {
                return std::nullopt;
            }
        }
    }
    return adapter->Ruta();
}

} // namespace plcmon::platform
