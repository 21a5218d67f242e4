#pragma once
// The poll pump: when polls are asked of the link thread and what comes back
// is handed to the fold. At most one poll in flight and at most one started a
// tick: a fast line gets one a tick, a slow one gets them back to back.
// Results of an older generation (asked before Desconectar) are dropped, good
// polls are queued in order for the fold, and a replay puts its values into
// the same queue. No Qt: the window calls it on its own thread.
#include "link/HiloEnlace.h"
#include "link/ImagenES.h"

#include <deque>

namespace plcmon::link {

class TBombaSondeo {
  public:
    explicit TBombaSondeo(THiloEnlace& hilo) : m_hilo(hilo) {}

    // The tick: a poll is asked when polling is on and none is in flight.
    void Tick(bool comunicando);

    // What a result from the link thread is to the window.
    enum class Llegada {
        Vieja, // of an older generation: nothing to do
        Orden, // a menu command's (its failure, if any, is the window's to show)
        Sondeo // a poll's: in the queue when it succeeded
    };
    Llegada Recibir(const TResultado& resultado);
    // After a poll's result is dealt with: on a line slower than the tick
    // the next poll follows at once.
    void Seguir(bool comunicando);

    // A replay's values, taken as a good poll.
    void Poner(const TImagenES& imagen) { m_completos.push_back(imagen); }
    // The fold's pull: the oldest poll not folded yet.
    bool Siguiente(TImagenES& imagen);
    // Desconectar: nothing is in flight any more (the link abandoned it).
    void Abandonado() { m_enCurso = false; }
    // The end of a replay: what it queued is not folded.
    void Olvidar() { m_completos.clear(); }

    bool EnCurso() const { return m_enCurso; }

  private:
    void Iniciar();

    THiloEnlace& m_hilo;
    std::deque<TImagenES> m_completos; // polls in, not folded yet
    bool m_enCurso = false;            // a poll asked and not back
    bool m_esteTick = false;           // a poll was started since the last tick
};

} // namespace plcmon::link
