#pragma once
// The poll pump: when polls are asked of the link thread and what comes back
// is handed to the fold. At most one poll in flight and at most one started a
// tick: a fast line gets one a tick, a slow one gets them back to back.
//
// It is a listener of the link's event stream like every other: a poll's
// FinSondeo record (from the link thread, or a replay's from the window's)
// goes into an inbox, and its owner is told to empty it on its own thread
// (Vaciar; the tick empties it too). There results of an older generation
// (asked before Desconectar) are dropped, good polls are queued in order for
// the fold, and the owner hears of each poll of this generation (a failure
// is its to show). A replay's record, of no generation (kSinGeneracion),
// is not a poll of the link's: its good values are taken as good polls. No Qt.
#include "link/Eventos.h"
#include "link/HiloEnlace.h"
#include "link/ImagenES.h"

#include <deque>
#include <functional>
#include <mutex>
#include <vector>

namespace plcmon::link {

class TBombaSondeo : public IEventos {
  public:
    using Aviso = std::function<void()>;
    using Informe = std::function<void(const TResultado&)>;

    explicit TBombaSondeo(THiloEnlace& hilo) : m_hilo(hilo) {}

    // Called (on the thread that published it, inside the stream: it only
    // posts) when a poll comes into an empty inbox: the owner then calls
    // Vaciar on its own thread. Null: none; once set so, it is not called.
    void SetAviso(Aviso aviso);
    // Told of each poll of this generation as Vaciar takes it, before the
    // next poll is asked. Called on the owner's thread.
    void SetInforme(Informe informe) { m_informe = std::move(informe); }

    // The event stream: a poll ended (any thread).
    void Registrar(const RegistroTraza&) override {}
    void FinSondeo(std::uint32_t ms, const TResultado& resultado) override;

    // The tick: what came in is taken, then a poll is asked when `sondear`
    // and none is in flight (on the in-line link it is back at once).
    void Tick(bool sondear);
    // Takes what came in; on a line slower than the tick the next poll
    // follows at once when `sondear`.
    void Vaciar(bool sondear);

    // The fold's pull: the oldest poll not folded yet.
    bool Siguiente(TImagenES& imagen);
    // Desconectar: nothing is in flight any more (the link abandoned it).
    void Abandonado() { m_enCurso = false; }
    // The end of a replay: what it queued is not folded.
    void Olvidar();

    bool EnCurso() const { return m_enCurso; }

  private:
    void Iniciar();
    // A poll of the link's, of this generation: queued when it succeeded.
    // False for one asked before Desconectar (never folded).
    bool Recibir(const TResultado& resultado);
    // After a poll's result is dealt with: on a line slower than the tick
    // the next poll follows at once.
    void Seguir(bool sondear);

    THiloEnlace& m_hilo;
    Informe m_informe;
    std::deque<TImagenES> m_completos; // polls in, not folded yet
    bool m_enCurso = false;            // a poll asked and not back
    bool m_esteTick = false;           // a poll was started since the last tick

    std::mutex m_mutex;              // guards the inbox and the notice
    std::vector<TResultado> m_buzon; // a replay's are of no generation (kSinGeneracion)
    Aviso m_aviso;
};

} // namespace plcmon::link
