/*
 * Runs DetalleEnEspanol over a table of driver and link messages and compares each result with the
 * exact Spanish sentence expected. Each case pairs the raw detail with a device path supplied
 * separately, since some details name their device and others only the port.
 */
#include "diagnostico/Detalle.h"

#include <gtest/gtest.h>

namespace plcmon::diagnostico {
namespace {

// What the driver and the link say in the trace's words, as a person reads it
// in the box: Spanish, the port with its device, the system's reason kept.
TEST(DetalleEnEspanol, TheKnownWordsOfTheDriverAndTheLink) {
    struct Caso {
        const char* detalle;
        // Fills the brackets after the port only when the detail names no device. With "/dev/otro"
        // given, the detail's own /dev/pts/7 still wins; with neither, as in the second case, the
        // brackets are left out.
        const char* dispositivo;
        const char* espanol;
    };
    // The first two cases differ in the quoted text: empty quotes drop the «tras» part, while
    // "@00RR00<CR>" is kept in angle quotes.
    const Caso casos[] = {
        {"COM2: no character within 300 ms after \"\"", "/dev/ttyUSB0",
         "COM2 (/dev/ttyUSB0): ningún carácter en 300 ms"},
        {"COM2: no character within 300 ms after \"@00RR00<CR>\"", "",
         "COM2: ningún carácter en 300 ms tras «@00RR00<CR>»"},
        {"COM2: /dev/pts/7: read: the device is gone (/dev/pts/7: open: No such file or directory)",
         "/dev/otro", "COM2 (/dev/pts/7): el dispositivo ha desaparecido (No such file or directory)"},
        {"COM2: /dev/pts/7: read: end of file (the line hung up)", "",
         "COM2 (/dev/pts/7): se colgó la línea al leer"},
        {"COM2: /dev/pts/7: write: 3 of 17 bytes taken (transmit buffer full)", "",
         "COM2 (/dev/pts/7): el búfer de envío está lleno: salieron 3 de 17 bytes"},
        {"COM2: transmit queue not empty after 1018 ms", "/dev/ttyS1",
         "COM2 (/dev/ttyS1): la cola de envío no se vació en 1018 ms"},
        {"COM2: \"@00SC0252*\" in reply to \"@00SC0252*\"", "/dev/ttyS1",
         "COM2 (/dev/ttyS1): «@00SC0252*» en respuesta a «@00SC0252*»"},
        {"COM3: /dev/ttyS2: no UART at this port", "",
         "COM3 (/dev/ttyS2): no hay ningún puerto serie en ese dispositivo"},
        {"COM2: /dev/ttyS1: locked (flock) by another program", "",
         "COM2 (/dev/ttyS1): otro programa lo tiene bloqueado"},
        {"COM2: /dev/ttyS1: TCSETS2: Input/output error", "",
         "COM2 (/dev/ttyS1): al configurar el puerto (TCSETS2): Input/output error"},
        {"COM2: /dev/ttyS1: write: Input/output error", "",
         "COM2 (/dev/ttyS1): al escribir: Input/output error"},
    };
    for (const Caso& c : casos) {
        // Names the failing case by its raw message, as all share one expectation.
        SCOPED_TRACE(c.detalle);
        EXPECT_EQ(DetalleEnEspanol(c.detalle, c.dispositivo), c.espanol);
    }
}

} // namespace
} // namespace plcmon::diagnostico
