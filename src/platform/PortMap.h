#pragma once
// The names the program speaks of ("COM1".."COM8") and the devices behind
// them. By default COMn is /dev/ttyS<n-1>; the command line's
// --port COMn=PATH changes one entry.
#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace plcmon::platform {

constexpr int kPortCount = 8;

// One "COMn=PATH" of the command line, parsed.
struct PortOption {
    std::string name; // "COM1".."COM8", upper case
    std::string path; // not empty
};

class PortMap {
  public:
    PortMap(); // the defaults

    // The device path for "COM1".."COM8" (any letter case); nothing for any
    // other name.
    std::optional<std::string> Path(std::string_view name) const;

    // Maps `name` to `path` for this run (Origen::Orden, never saved).
    // Raises plcmon::Exception for a name other than COM1..COM8 or an empty
    // path.
    void SetPortPath(std::string_view name, std::string path);
    void Apply(const PortOption& option) { SetPortPath(option.name, option.path); }

    // Back to /dev/ttyS0 .. /dev/ttyS7, nothing remembered or chosen.
    void Reset();

    // Where an entry's device comes from. The path in force is the first
    // of: the command line's (this run only), the one the user assigned
    // and the settings remember, the one adapter found at a first start,
    // the default /dev/ttyS<n-1>.
    // Indexes are 0..7: the queries answer Predeterminado and nothing for
    // any other, the changes raise plcmon::Exception (as for an empty path).
    enum class Origen { Predeterminado, Detectado, Recordado, Orden };
    Origen OrigenDe(int index) const;
    // The user's assignment (from the settings or the "Puertos serie"
    // dialog): remembered, and in force unless --port names that COM. An
    // assignment made in the dialog also ends that run's --port for it;
    // the settings read at start-up go through CargarRecordado, which does
    // not, so the order of reading them and --port does not matter.
    void Recordar(int index, std::string path);
    // Back to the default: nothing remembered, guessed or from --port.
    void Olvidar(int index);
    std::optional<std::string> Recordado(int index) const; // what the settings keep
    // The first start's guess (one adapter, nothing remembered).
    void Detectar(int index, std::string path);

    // What the settings file says at start-up: remembered like Recordar,
    // but a --port already applied for that COM stays in force.
    void CargarRecordado(int index, std::string path);

    static std::string DefaultPath(int index); // index 0..7

  private:
    // The layers of one entry; "" where a layer says nothing.
    struct Entrada {
        std::string orden;
        std::string recordado;
        std::string detectado;
    };
    Entrada& At(int index); // raises plcmon::Exception outside 0..7
    std::array<Entrada, kPortCount> m_entries;
};

// 0..7 for "COM1".."COM8" (any letter case), else nothing. "COM01", "COM9",
// "COM0", "COM", " COM1" are not port names.
std::optional<int> PortIndex(std::string_view name);

// Parses the value of --port, "COMn=PATH". Raises plcmon::Exception, with a
// message that names the value and says what is wrong with it, when there
// is no "=", the name is not COM1..COM8 or the path is empty.
PortOption ParsePortOption(std::string_view text);

} // namespace plcmon::platform
