/*
 * Drives one serial port through a CommDriver, with blocking writes and reads bounded by a time
 * limit. Settings are checked and stored by the setters while the port is closed, and reach the
 * driver only when Abrir builds a DCB from them. FConectado decides which calls are allowed: the
 * setters need it false, while Vaciar, Escribir and Leer need it true. Escribir and Leer share one
 * pattern: look at the queue, check for cancellation and elapsed time, then wait in the driver for
 * the time left.
 */
#include "serial/TSyncCom.h"

#include "platform/Exception.h"

#include <algorithm>

namespace plcmon::serial {

namespace {

using platform::Espera;

constexpr std::uint16_t kTamanoCola = 1024;
// Must stay below the size of the buffer in Leer, which is 256.
constexpr std::int16_t kMaxCaracteres = 255;
constexpr std::int16_t kMaxTiempo = 5000;
// Extra time Escribir allows beyond the text's own line time before it
// takes the transmit queue for stuck.
constexpr std::uint32_t kHolguraEscritura = 1000;

// Being noreturn, it lets callers treat the code after a failed check as reached only with good
// values.
[[noreturn]] void Fallo(const char* mensaje, std::string detalle = {}) {
    throw Exception(mensaje, std::move(detalle));
}

} // namespace

// A non-null AOwner deletes this object, so it must then come from new. The driver is held by
// reference and must outlive the component, whose destructor may still close the port.
TSyncCom::TSyncCom(TComponent* AOwner, platform::CommDriver& driver) : TComponent(AOwner), m_driver(driver) {
    FConectado = false;
    FPuerto = pcCOM1;
    FBaudios = 9600;
    FBitsDatos = 8;
    FBitsStop = 1;
    FParidad = pcSinParidad;
}

TSyncCom::~TSyncCom() {
    Cerrar();
}

// Applies the value SetConectado held back during reading. Reading must be cleared first, or the
// call below would only store the value again and leave the port closed.
void TSyncCom::Loaded() {
    TComponent::Loaded();
    SetConectado(FConectadoLeido);
}

void TSyncCom::SetConectado(bool value) {
    if (Reading()) {
        // Opening waits until every stored setting has been applied.
        FConectadoLeido = value;
        return;
    }
    if (value) {
        Abrir();
    } else {
        Cerrar();
    }
}

// The check for an open port comes before the comparison, so setting even the current value throws
// while connected. The other setters do the same.
void TSyncCom::SetPuerto(TPuertoCom value) {
    ComprobarDesconectado();
    if (value == FPuerto) {
        return;
    }
    FPuerto = value;
}

void TSyncCom::SetBaudios(std::int16_t value) {
    ComprobarDesconectado();
    if (value == FBaudios) {
        return;
    }
    // Any rate in the range is accepted, not just the standard ones. The upper bound fits the
    // signed 16-bit field.
    if (value < 300 || value > 28800) {
        Fallo("Valor de Baudios inválido");
    }
    FBaudios = value;
}

void TSyncCom::SetBitsDatos(std::int16_t value) {
    ComprobarDesconectado();
    if (value == FBitsDatos) {
        return;
    }
    if (value < 5 || value > 8) {
        Fallo("Valor de BitsDatos inválido");
    }
    FBitsDatos = value;
}

void TSyncCom::SetBitsStop(std::int16_t value) {
    ComprobarDesconectado();
    if (value == FBitsStop) {
        return;
    }
    if (value < 1 || value > 2) {
        Fallo("Valor de BitsStop inválido");
    }
    FBitsStop = value;
}

void TSyncCom::SetParidad(TParidadCom value) {
    ComprobarDesconectado();
    if (value == FParidad) {
        return;
    }
    FParidad = value;
}

std::string TSyncCom::NombrePuerto() const {
    return "COM" + std::to_string(static_cast<int>(FPuerto) + 1);
}

void TSyncCom::Abrir() {
    if (FConectado) {
        return;
    }
    const std::string nombre = NombrePuerto();
    const int id = m_driver.OpenComm(nombre, kTamanoCola, kTamanoCola);
    FIdCom = static_cast<std::int16_t>(id);
    if (FIdCom < 0) {
        std::string detalle = nombre + ": " + m_driver.LastError();
        if (FIdCom == platform::IE_HARDWARE) {
            Fallo("Puerto no disponible", std::move(detalle));
        }
        if (FIdCom == platform::IE_OPEN) {
            Fallo("El puerto ya está abierto", std::move(detalle));
        }
        Fallo("No se pudo abrir el puerto", std::move(detalle));
    }

    platform::DCB dcb{};
    dcb.Id = static_cast<std::uint8_t>(FIdCom & 0xFF);
    dcb.BaudRate = static_cast<std::uint16_t>(FBaudios);
    dcb.ByteSize = static_cast<std::uint8_t>(FBitsDatos & 0xFF);
    // A plain cast works because TParidadCom lists its values in the order of the Windows parity
    // codes, 0 to 4.
    dcb.Parity = static_cast<std::uint8_t>(FParidad);
    // The DCB takes a code here, not the number of stop bits.
    dcb.StopBits = FBitsStop == 1 ? platform::ONESTOPBIT : platform::TWOSTOPBITS;
    dcb.Flags = platform::fBinary;
    if (m_driver.SetCommState(dcb) < 0) {
        // The error text is taken before CloseComm, so closing cannot replace it. FConectado is
        // still false, so Abrir can be tried again.
        std::string detalle = nombre + ": " + m_driver.LastError();
        m_driver.CloseComm(FIdCom);
        Fallo("No se pudo configurar el puerto", std::move(detalle));
    }

    // Must be set before Vaciar, which throws on a port that is not connected.
    FConectado = true;
    if (m_cancelacion != nullptr) {
        m_driver.SetWakeFd(FIdCom, m_cancelacion->Fd());
    }
    Vaciar();
}

void TSyncCom::Cerrar() {
    if (FConectado) {
        m_driver.CloseComm(FIdCom);
        FConectado = false;
    }
}

void TSyncCom::Vaciar() {
    ComprobarConectado();
    // Queue 0 is the transmit queue and 1 the receive queue.
    m_driver.FlushComm(FIdCom, 0);
    m_driver.FlushComm(FIdCom, 1);
}

// Rounds up to whole milliseconds. With 8 data bits, no parity and 1 stop bit a character takes 10
// bits, so 8 characters at 9600 give (80000 + 9599) / 9600 = 9 ms.
std::uint32_t TSyncCom::TiempoLinea(std::size_t caracteres) const {
    const std::uint64_t bitsCaracter = 1u + static_cast<std::uint64_t>(FBitsDatos) +
                                       (FParidad == pcSinParidad ? 0u : 1u) +
                                       static_cast<std::uint64_t>(FBitsStop);
    const std::uint64_t baudios = static_cast<std::uint64_t>(std::max<std::int16_t>(FBaudios, 1));
    const std::uint64_t ms = (caracteres * bitsCaracter * 1000u + baudios - 1) / baudios;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(ms, UINT32_MAX));
}

std::uint32_t TSyncCom::LimiteEscritura(std::size_t caracteres) const {
    return TiempoLinea(caracteres) + kHolguraEscritura;
}

// Throws if the driver takes only part of the text. A pending quit or cancel ends the wait without
// an exception, so a normal return may then leave characters in the queue.
void TSyncCom::Escribir(const std::string& texto) {
    ComprobarConectado();
    if (texto.empty()) {
        return;
    }
    const int longitud = static_cast<int>(texto.size());
    if (m_driver.WriteComm(FIdCom, texto.data(), longitud) != longitud) {
        Fallo("Error de escritura", NombrePuerto() + ": " + m_driver.LastError());
    }

    // Returns only once the line has taken everything, so the caller can read
    // the reply right away. A queue that does not drain within the text's
    // line time plus a second is a stuck line, not a slow one.
    const std::uint32_t limite = LimiteEscritura(texto.size());
    const std::uint32_t inicio = m_driver.GetTickCount();
    while (EnColaSalida() > 0) {
        if (FinPendiente()) {
            break;
        }
        const std::uint32_t transcurrido = m_driver.GetTickCount() - inicio;
        if (transcurrido >= limite) {
            Fallo("Error de escritura",
                  NombrePuerto() + ": transmit queue not empty after " + std::to_string(limite) + " ms");
        }
        // The limit check above keeps the remaining time at 1 ms or more. The queue is looked at
        // again after each wait, so waking early does no harm.
        m_driver.WaitComm(FIdCom, Espera::Salida, 0, limite - transcurrido);
    }
}

// A time-out is not an error: with cuenta 8 and only 5 characters queued when tiempo runs out,
// those 5 are read. A tiempo of 0 takes what is already there, and a cuenta of 0 returns before
// tiempo is checked.
std::string TSyncCom::Leer(std::int16_t cuenta, std::int16_t tiempo) {
    ComprobarConectado();
    std::string resultado;
    if (cuenta == 0) {
        return resultado;
    }
    if (cuenta < 0 || cuenta > kMaxCaracteres) {
        Fallo("Número de caracteres inválido");
    }
    if (tiempo < 0 || tiempo > kMaxTiempo) {
        Fallo("Tiempo de lectura inválido");
    }

    const std::uint32_t espera = static_cast<std::uint32_t>(tiempo);
    const std::uint32_t inicio = m_driver.GetTickCount();
    for (;;) {
        if (EnColaEntrada() >= cuenta) {
            break;
        }
        // Unsigned difference: a wrap of the tick count costs nothing.
        const std::uint32_t transcurrido = m_driver.GetTickCount() - inicio;
        if (transcurrido >= espera) {
            break;
        }
        // Tested after the queue, so a complete reply is still delivered when a cancel is pending.
        // Otherwise characters already received stay in the queue.
        if (FinPendiente()) {
            return resultado;
        }
        m_driver.WaitComm(FIdCom, Espera::Entrada, cuenta, espera - transcurrido);
    }

    char buffer[256];
    const int leidos = m_driver.ReadComm(FIdCom, buffer, cuenta);
    if (leidos < 0) {
        Fallo("Error de lectura", NombrePuerto() + ": " + m_driver.LastError());
    }
    // The explicit length keeps zero bytes in the data.
    resultado.assign(buffer, static_cast<std::size_t>(std::min<int>(leidos, cuenta)));
    return resultado;
}

std::int16_t TSyncCom::EnColaEntrada() {
    platform::COMSTAT estado{};
    m_driver.GetCommError(FIdCom, &estado);
    return static_cast<std::int16_t>(estado.cbInQue);
}

std::int16_t TSyncCom::EnColaSalida() {
    platform::COMSTAT estado{};
    m_driver.GetCommError(FIdCom, &estado);
    return static_cast<std::int16_t>(estado.cbOutQue);
}

bool TSyncCom::FinPendiente() {
    return m_driver.QuitPending() || (m_cancelacion != nullptr && m_cancelacion->Pendiente());
}

// May be called before or after opening, since Abrir registers a stored object itself. The pointer
// is not owned, so the object must live until it is replaced here or the port is no longer used.
void TSyncCom::SetCancelacion(platform::Cancelacion* cancelacion) {
    m_cancelacion = cancelacion;
    if (FConectado) {
        m_driver.SetWakeFd(FIdCom, cancelacion != nullptr ? cancelacion->Fd() : -1);
    }
}

void TSyncCom::ComprobarConectado() const {
    if (!FConectado) {
        Fallo("Operación no disponible en puerto desconectado");
    }
}

// Keeps the stored settings equal to those of the open port, because only Abrir sends them to the
// driver.
void TSyncCom::ComprobarDesconectado() const {
    if (FConectado) {
        Fallo("Operación no disponible en puerto conectado");
    }
}

} // namespace plcmon::serial
