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
    // characters; each character within 300 ms or "Timeout". Nothing in it
    // is checked.
    std::string LeerRespuesta();
    // One exchange: first what earlier commands still owe is drained
    // (Drenar), then both queues are flushed, the whole frame is written and
    // the reply read. A reply that is not the good answer to this frame (its
    // echo, not a reply, cut short, wrong FCS, another unit or command, an
    // end code other than 00) fails the exchange with its own message; the
    // detail names the port and shows the bytes.
    std::string EnviarOrden(const std::string& trama);

    // Waits for the replies that earlier commands left on the way (one that
    // timed out, was cut at 48 characters, or was met by something else;
    // run mode, which only writes) and throws them away: until each has
    // ended with its carriage return, or the line has been quiet for 300 ms,
    // and never longer than one whole reply's line time plus a second. Costs
    // nothing when nothing is owed. A cancel or quit request ends it at once
    // and leaves the debt for the next exchange.
    void Drenar();
    // Replies still owed by earlier commands (0: the next exchange starts at once).
    int RespuestasDebidas() const { return m_debidas; }

    // The commands of the "Autómata" menu. Initialize and run mode only
    // write (no flush, no reply read; run mode's reply is owed and drained
    // by the next exchange); program and monitor mode are exchanges whose
    // reply is checked and dropped.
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
    void TrazarDescarte(const std::string& bytes);
    void Deber(); // one more reply is on its way to nobody
    std::uint32_t Ahora() const;

    serial::TSyncCom& m_com;
    ITraza* m_traza;
    std::int64_t m_escrito = -1; // tick of the last frame written, for the round trip
    int m_debidas = 0;           // replies on their way that no exchange will read
    std::uint32_t m_quietoDesde = 0; // tick since which the line has been quiet, while any are owed
};

} // namespace plcmon::link
