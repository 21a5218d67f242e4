#pragma once
// The controller link over one serial component: the request/reply exchange,
// the PLC commands the menu sends and the I/O poll of the animation tick.
// Nothing here catches: every failure leaves the operation that met it.
#include "link/Eventos.h"
#include "link/ImagenES.h"
#include "link/Trama.h"
#include "platform/Exception.h"
#include "serial/TSyncCom.h"

#include <cstdint>
#include <deque>
#include <string>

namespace plcmon::link {

// The failure of the check of the step that an exchange runs first on a
// line that owes replies: the exchange's own frame never went out. The
// same message and detail as the failure it stands for.
class EComprobacion : public Exception {
  public:
    explicit EComprobacion(const Exception& fallo) : Exception(fallo) {}
};

class TEnlace {
  public:
    explicit TEnlace(serial::TSyncCom& com, IEventos* traza = nullptr) : m_com(com), m_traza(traza) {}

    serial::TSyncCom& Com() const { return m_com; }
    // The trace sink, or none; the link does not own it.
    void SetTraza(IEventos* traza) { m_traza = traza; }
    IEventos* Traza() const { return m_traza; }

    // One reply: up to (not including) its carriage return, at most 48
    // characters; each character within 300 ms or "Timeout". Nothing in it
    // is checked.
    std::string LeerRespuesta();
    // One exchange: a line that owes replies is first brought in step
    // (Sincronizar), then both queues are flushed, the whole frame is
    // written and the reply read. A reply that is not the good answer to
    // this frame (its echo, not a reply, cut short, wrong FCS, another unit
    // or command, another number of words, an end code other than 00) fails
    // the exchange with its own message; the detail names the port and
    // shows the bytes.
    std::string EnviarOrden(const std::string& trama);

    // Brings a line that owes replies in step, however late they come: it
    // sends the two-word read kSincronizar, whose reply no other command's
    // reply looks like, and throws away (traced as Descartada) everything
    // before that reply. The PLC answers in order, so what follows is the
    // next frame's reply, or at worst another check's, which no other
    // exchange accepts. A silence fails it with "Timeout", or with the
    // message of a line that was no reply (garbage, the echo) just before
    // it; the line stays out of step. So does a line that gives nothing but
    // stale bytes for two replies' line time and a second, with the message
    // of what it gave last. Costs one exchange, and only after something was
    // owed.
    void Sincronizar();
    // Nothing is known of the line (an earlier program may have left a
    // request unanswered): the next exchange checks the step first.
    void SuponerDesfase() {
        if (m_debidas.empty()) {
            Deber({}); // answering no frame of ours
        }
    }

    // Before the port is left to another program: waits for the replies
    // that earlier commands left on the way (one that timed out, was cut at
    // 48 characters, or was met by something else; run mode, which only
    // writes) and throws them away, each traced with its age since its own
    // frame: until each has ended with its carriage
    // return, or the line has been quiet for 300 ms, and never longer than
    // one whole reply's line time plus a second. Costs nothing when nothing
    // is owed. A cancel or quit request ends it at once and leaves the debt.
    void Drenar();
    // Replies still owed by earlier commands (0: the next exchange starts at once).
    int RespuestasDebidas() const { return static_cast<int>(m_debidas.size()); }
    // Frames written so far that were no check of the step: whether a
    // command's own frame went out.
    std::uint64_t TramasPropias() const { return m_propias; }

    // The commands of the "Autómata" menu. Initialize and run mode only
    // write (no flush, no reply read; run mode's reply is owed and thrown
    // away by the next exchange's check of the step); program and monitor
    // mode are exchanges whose reply is checked and dropped.
    void Inicializa();
    void ModoProgram();
    void ModoMonitor();
    void ModoRun();

    // The I/O poll: input word 000, then output word 100, decoded into
    // `imagen`. A failure ends it at once; the fields decoded before it hold
    // this poll's values.
    void LeerEntradasSalidas(TImagenES& imagen);

  private:
    // One reply's characters up to the carriage return or the 48th, with
    // how it ended; a silence raises "Timeout", traced unless nothing had
    // come and `trazarSilencio` is false.
    std::string Leer(FinRespuesta& fin, bool trazarSilencio = true);
    void DescartarLlegado(); // what the receive queue holds now, traced as thrown away
    void Escribir(const std::string& texto, bool propia = true); // Escribir of Com, traced
    void Trazar(Sentido sentido, const std::string& bytes, FinRespuesta fin, std::uint32_t ms);
    // A reply on its way that no exchange will read: the frame it answers and
    // the tick that frame was written (empty and -1: not known, or not traced).
    struct TDebida {
        std::int64_t escrita = -1;
        std::string trama;
    };
    // Throws away a late reply, or the part of one, traced as Descartada with
    // its age since the frame it answers. A whole one (`entera`: it ended
    // with its carriage return) settles the oldest debt whose frame it
    // answers, and those before it (the PLC answers in order), or else the
    // oldest. Not `fechable`: when it came is not known, nor its age.
    void Descartar(const std::string& bytes, bool entera, bool fechable = true);
    void Deber(TDebida debida);                         // one more reply is on its way to nobody
    void DeberUltima() { Deber({m_escrito, m_trama}); } // the last frame written's
    // Builds the failure of an exchange whose reply to `trama` is `respuesta`.
    Exception Fallo(const std::string& trama, const std::string& respuesta, DefectoRespuesta defecto) const;
    std::uint32_t Ahora() const;

    serial::TSyncCom& m_com;
    IEventos* m_traza;
    std::int64_t m_escrito = -1;     // tick of the last frame written, for the round trip
    std::string m_trama;             // the last frame written
    std::deque<TDebida> m_debidas;   // oldest first
    std::uint32_t m_quietoDesde = 0; // tick since which the line has been quiet, while any are owed
    bool m_silencioVacio = false;    // the last silence came before any character of its line
    std::uint64_t m_propias = 0;
};

} // namespace plcmon::link
