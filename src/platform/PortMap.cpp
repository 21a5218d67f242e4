/*
 * Keeps a path for each of several layers per port and works out which one is in force. PortIndex
 * turns a text name into a slot number and At checks the index of each change, so neither lets a
 * bad value reach m_entries. Each setter fills one layer, OrigenDe ranks the layers, and Path
 * returns the string of the layer it names. An empty string marks an unused layer, which is why
 * the setters refuse empty paths.
 */
#include "platform/PortMap.h"

#include "platform/Exception.h"

namespace plcmon::platform {

std::optional<int> PortIndex(std::string_view name) {
    if (name.size() != 4) {
        return std::nullopt;
    }
    for (int i = 0; i < 3; ++i) {
        const char c = name[static_cast<std::size_t>(i)];
        // Folds ASCII letters by hand, so the result does not depend on the locale: "com2" and
        // "CoM2" both match.
        const char upper = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        if (upper != "COM"[i]) {
            return std::nullopt;
        }
    }
    const char digit = name[3];
    // With kPortCount 8 the last digit accepted is '8', so "COM8" gives 7 and "COM9" nothing. The
    // test relies on the count staying a single digit.
    if (digit < '1' || digit > '0' + kPortCount) {
        return std::nullopt;
    }
    return digit - '1';
}

PortMap::PortMap() {
    Reset();
}

std::string PortMap::DefaultPath(int index) {
    return "/dev/ttyS" + std::to_string(index);
}

void PortMap::Reset() {
    m_entries.fill(Entrada{});
}

PortMap::Entrada& PortMap::At(int index) {
    if (index < 0 || index >= kPortCount) {
        throw Exception("no port COM" + std::to_string(index + 1) + ": the ports are COM1 to COM8");
    }
    return m_entries[static_cast<std::size_t>(index)];
}

namespace {

void NoVacia(const std::string& path, int index) {
    if (path.empty()) {
        throw Exception("no device path given for COM" + std::to_string(index + 1));
    }
}

} // namespace

std::optional<std::string> PortMap::Path(std::string_view name) const {
    const auto index = PortIndex(name);
    if (!index) {
        return std::nullopt;
    }
    const Entrada& e = m_entries[static_cast<std::size_t>(*index)];
    // The layer is chosen by OrigenDe alone, so the order of precedence lives in one place and
    // Path cannot disagree with it.
    switch (OrigenDe(*index)) {
    case Origen::Orden:
        return e.orden;
    case Origen::Recordado:
        return e.recordado;
    case Origen::Detectado:
        return e.detectado;
    case Origen::Predeterminado:
        break;
    }
    return DefaultPath(*index);
}

PortMap::Origen PortMap::OrigenDe(int index) const {
    if (index < 0 || index >= kPortCount) {
        return Origen::Predeterminado;
    }
    const Entrada& e = m_entries[static_cast<std::size_t>(index)];
    if (!e.orden.empty()) {
        return Origen::Orden;
    }
    if (!e.recordado.empty()) {
        return Origen::Recordado;
    }
    if (!e.detectado.empty()) {
        return Origen::Detectado;
    }
    return Origen::Predeterminado;
}

void PortMap::Recordar(int index, std::string path) {
    NoVacia(path, index);
    Entrada& e = At(index);
    e.recordado = std::move(path);
    // OrigenDe looks at orden first, so an older --port path left here would hide the new
    // assignment.
    e.orden.clear();
}

void PortMap::CargarRecordado(int index, std::string path) {
    NoVacia(path, index);
    At(index).recordado = std::move(path);
}

void PortMap::Olvidar(int index) {
    // Replacing the whole entry empties its three layers together, so OrigenDe falls through to
    // Predeterminado.
    At(index) = Entrada{};
}

std::optional<std::string> PortMap::Recordado(int index) const {
    if (index < 0 || index >= kPortCount || m_entries[static_cast<std::size_t>(index)].recordado.empty()) {
        return std::nullopt;
    }
    return m_entries[static_cast<std::size_t>(index)].recordado;
}

void PortMap::Detectar(int index, std::string path) {
    NoVacia(path, index);
    // Stored even when a higher layer is filled; it then stays hidden until orden and recordado
    // are both empty.
    At(index).detectado = std::move(path);
}

void PortMap::SetPortPath(std::string_view name, std::string path) {
    const auto index = PortIndex(name);
    if (!index) {
        throw Exception("unknown port \"" + std::string(name) + "\": the ports are COM1 to COM8");
    }
    if (path.empty()) {
        throw Exception("no device path given for " + std::string(name));
    }
    // Only orden changes, so a remembered path survives underneath and Recordado still returns it.
    m_entries[static_cast<std::size_t>(*index)].orden = std::move(path);
}

PortOption ParsePortOption(std::string_view text) {
    const std::string quoted = "--port \"" + std::string(text) + "\": ";
    // The first "=" splits the text, so the path may contain others: "COM2=/dev/a=b" gives
    // "/dev/a=b".
    const auto equals = text.find('=');
    if (equals == std::string_view::npos) {
        throw Exception(quoted + "expected COMn=PATH, for example COM2=/dev/ttyUSB0");
    }
    const std::string_view name = text.substr(0, equals);
    const std::string_view path = text.substr(equals + 1);
    const auto index = PortIndex(name);
    if (!index) {
        throw Exception(quoted + "\"" + std::string(name) + "\" is not a port name: use COM1 to COM8");
    }
    if (path.empty()) {
        throw Exception(quoted + "the device path after \"=\" is empty");
    }
    // The name is rebuilt from the index, which turns "com2" into "COM2".
    return PortOption{"COM" + std::to_string(*index + 1), std::string(path)};
}

} // namespace plcmon::platform
