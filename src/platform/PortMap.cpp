#include "platform/PortMap.h"

#include "platform/Exception.h"

namespace plcmon::platform {

std::optional<int> PortIndex(std::string_view name) {
    if (name.size() != 4) {
        return std::nullopt;
    }
    for (int i = 0; i < 3; ++i) {
        const char c = name[static_cast<std::size_t>(i)];
        const char upper = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        if (upper != "COM"[i]) {
            return std::nullopt;
        }
    }
    const char digit = name[3];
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
    for (int i = 0; i < kPortCount; ++i) {
        m_paths[static_cast<std::size_t>(i)] = DefaultPath(i);
    }
}

std::optional<std::string> PortMap::Path(std::string_view name) const {
    const auto index = PortIndex(name);
    if (!index) {
        return std::nullopt;
    }
    return m_paths[static_cast<std::size_t>(*index)];
}

void PortMap::SetPortPath(std::string_view name, std::string path) {
    const auto index = PortIndex(name);
    if (!index) {
        throw Exception("unknown port \"" + std::string(name) + "\": the ports are COM1 to COM8");
    }
    if (path.empty()) {
        throw Exception("no device path given for " + std::string(name));
    }
    m_paths[static_cast<std::size_t>(*index)] = std::move(path);
}

PortOption ParsePortOption(std::string_view text) {
    const std::string quoted = "--port \"" + std::string(text) + "\": ";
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
    return PortOption{"COM" + std::to_string(*index + 1), std::string(path)};
}

} // namespace plcmon::platform
