// The serial device discovery over a fake tree of 64 devices (48 USB-serial
// adapters with by-id and by-path links, 8 modem-class devices, 8 built-in
// UARTs of which half are phantoms, plus 8 virtual consoles to skip): time
// per listing. Then the same on this machine's own /dev and /sys.
#include "Medidas.h"

#include "platform/Dispositivos.h"
#include "support/ArbolDispositivos.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace plcmon::bench {
namespace {

using testsupport::ArbolDispositivos;

// Result of one Medir run: times in microseconds per listing, and the device count from its last
// listing.
struct Tiempos {
    double median_us;
    double p99_us;
    std::size_t devices;
};

// Lists the devices under raices 20 times untimed, then veces times with one sample each. veces
// must not be negative, since the cast for reserve would turn it into a huge size.
Tiempos Medir(const platform::TRaices& raices, int veces) {
    std::size_t devices = 0;
    for (int i = 0; i < 20; ++i) { // warm the dentry cache
        devices = platform::ListarDispositivos(raices).size();
    }
    std::vector<double> us;
    us.reserve(static_cast<std::size_t>(veces));
    for (int i = 0; i < veces; ++i) {
        const auto t0 = MonotonicNs();
        // The temporary list is destroyed at the end of this statement, so each sample includes
        // freeing it; the push_back that follows falls outside the interval.
        devices = platform::ListarDispositivos(raices).size();
        us.push_back(double(MonotonicNs() - t0) / 1000.0);
    }
    Tiempos t{};
    t.p99_us = Cuantil(us, 0.99);
    t.median_us = Cuantil(us, 0.5);
    t.devices = devices;
    return t;
}

} // namespace
} // namespace plcmon::bench

int main(int argc, char** argv) {
    using namespace plcmon::bench;
    const int veces = argc > 1 ? std::atoi(argv[1]) : 2000;
    ArbolDispositivos arbol;
    for (int i = 0; i < 48; ++i) {
        const std::string nombre = "ttyUSB" + std::to_string(i);
        // Serials run from A5100000 to A5100047, so each adapter gets a by-id link name of its
        // own.
        const std::string serie = "A5" + std::to_string(100000 + i);
        arbol.AnadirUsb(nombre, ArbolDispositivos::Usb{"FTDI", "FT232R USB UART", serie, "ftdi_sio"});
        arbol.EnlazarPorId("usb-FTDI_FT232R_USB_UART_" + serie + "-if00-port0", "../../" + nombre);
        // i + 1 numbers the ports from 1 to 48, which keeps the by-path names distinct too.
        arbol.EnlazarPorRuta("pci-0000:00:14.0-usb-0:" + std::to_string(i + 1) + ":1.0-port0",
                             "../../" + nombre);
    }
    for (int i = 0; i < 8; ++i) {
        const std::string nombre = "ttyACM" + std::to_string(i);
        arbol.AnadirUsb(nombre,
                        ArbolDispositivos::Usb{"Arduino", "Uno", std::to_string(7573530 + i), "cdc_acm"});
        arbol.EnlazarPorId("usb-Arduino_Uno_" + std::to_string(7573530 + i) + "-if00", "../../" + nombre);
    }
    // Sixteen entries: ttyS0 to ttyS7 get 4, ttyS8 to ttyS15 get 0. Counting only the first half,
    // the tree has 48 + 8 + 8 = 64 devices.
    for (int i = 0; i < 16; ++i) {
        arbol.AnadirUart("ttyS" + std::to_string(i), i < 8 ? 4 : 0);
    }
    for (int i = 1; i <= 8; ++i) {
        arbol.AnadirVirtual("tty" + std::to_string(i));
    }
    const Tiempos falso = Medir(arbol.Raices(), veces);
    Resultado("discovery.fake_devices", double(falso.devices));
    Resultado("discovery.fake_median_us", falso.median_us);
    Resultado("discovery.fake_p99_us", falso.p99_us);
    // A quarter of the runs, 500 for the default 2000; below 4 the division gives 0, so one run is
    // made instead.
    const Tiempos real = Medir(plcmon::platform::TRaices{}, veces / 4 > 0 ? veces / 4 : 1);
    Resultado("discovery.real_devices", double(real.devices));
    Resultado("discovery.real_median_us", real.median_us);
    Resultado("discovery.real_p99_us", real.p99_us);
    return 0;
}
