#pragma once
// The controller link over one serial component: the request/reply exchange,
// the PLC commands the menu sends and the I/O poll of the animation tick.
// Nothing here catches: every failure leaves the operation that met it.
#include "link/ImagenES.h"
#include "link/Traza.h"
#include "serial/TSyncCom.h"

#include <string>

namespace plcmon::link {

class TEnlace {
public:
    explicit TEnlace(serial::TSyncCom& com, ITraza* traza = nullptr) : m_com(com), m_traza(traza) {}

    serial::TSyncCom& Com() const { return m_com; }
    // The trace sink, or none; the link does not own it.
    void SetTraza(ITraza* traza) { m_traza = traza; }
    ITraza* Traza() const { return m_traza; }

    // One reply: up to (not including) its carriage return, at most 48
    // characters; each character within 300 ms or "Timeout".
    std::string LeerRespuesta();
    // Flush both queues, write the whole frame, read the reply.
    std::string EnviarOrden(const std::string& trama);

    // The commands of the "Autómata" menu. Initialize and run mode only
    // write (no flush, no reply); program and monitor mode are exchanges
    // whose reply is read and dropped.
    void Inicializa();
    void ModoProgram();
    void ModoMonitor();
    void ModoRun();

    // The I/O poll: input word 000, then output word 100, decoded into
    // `imagen`. A failure ends it at once; the fields decoded before it hold
    // this poll's values.
    void LeerEntradasSalidas(TImagenES& imagen);

private:
    void Escribir(const std::string& texto); // Escribir of Com, traced
    void Trazar(Sentido sentido, const std::string& bytes, FinRespuesta fin, std::uint32_t ms);
    std::uint32_t Ahora() const;

    serial::TSyncCom& m_com;
    ITraza* m_traza;
    std::int64_t m_escrito = -1; // tick of the last frame written, for the round trip
};

} // namespace plcmon::link
