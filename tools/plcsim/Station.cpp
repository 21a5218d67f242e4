#include "Station.h"

#include <algorithm>

namespace plcmon::plcsim {

namespace {

std::uint16_t OutputsOf(Step step) {
    switch (step) {
    case Step::Extend:
        return out::CilindroSale;
    case Step::Retract:
        return out::CilindroEntra;
    case Step::TurnLeft:
        return out::GiroIzquierda;
    case Step::Grip:
        return out::Venturi;
    case Step::TurnRight:
        return out::GiroDerecha | out::Venturi;
    case Step::Conveyor:
        return out::Cinta;
    }
    return 0;
}

} // namespace

Station::Station(bool autostart, Timing timing)
    : m_autostart(autostart), m_timing(timing), m_autostartPending(autostart) {
    ReadInputs();
    Scan();
}

void Station::Advance(Micros now) {
    if (now > m_now) {
        MovePlant(now - m_now);
        m_now = now;
    }
    ReadInputs();
    Scan();
}

void Station::PressStart(Micros now) {
    Advance(now);
    m_startUntil = m_now + m_timing.press;
    ReadInputs();
    Scan();
}

void Station::PressStop(Micros now) {
    Advance(now);
    m_stopUntil = m_now + m_timing.press;
    ReadInputs();
    Scan();
}

void Station::SetMode(Mode mode) {
    if (mode == Mode::Program) {
        Halt();
        m_step = Step::Extend;
        m_autostartPending = m_autostart;
    }
    m_mode = mode;
    Scan();
}

void Station::Reset() {
    Halt();
    m_step = Step::Extend;
    m_autostartPending = m_autostart;
    Scan();
}

void Station::Halt() {
    m_running = false;
    m_outputs = 0;
}

void Station::Enter(Step step) {
    m_step = step;
    m_stepSince = m_now;
}

void Station::MovePlant(Micros dt) {
    const bool extend = (m_outputs & out::CilindroSale) && !(m_outputs & out::CilindroEntra);
    const bool retract = (m_outputs & out::CilindroEntra) && !(m_outputs & out::CilindroSale);
    const bool left = (m_outputs & out::GiroIzquierda) && !(m_outputs & out::GiroDerecha);
    const bool right = (m_outputs & out::GiroDerecha) && !(m_outputs & out::GiroIzquierda);
    const bool vacuum = (m_outputs & out::Venturi) != 0;

    if (extend) {
        m_cylinder = std::min(m_timing.stroke, m_cylinder + dt);
    } else if (retract) {
        m_cylinder = std::max(Micros{0}, m_cylinder - dt);
    }
    // The magazine never runs empty: a full stroke leaves a piece at the pick-up place.
    if (m_cylinder == m_timing.stroke && !m_holding) {
        m_pieceAtPickup = true;
    }

    // The vacuum only takes a piece that lies under the gripper.
    if (vacuum && m_arm == m_timing.swing && m_pieceAtPickup) {
        m_holding = true;
    }
    if (left) {
        m_arm = std::min(m_timing.swing, m_arm + dt);
    } else if (right) {
        m_arm = std::max(Micros{0}, m_arm - dt);
    }
    if (m_holding && m_arm < m_timing.swing) {
        m_pieceAtPickup = false; // lifted off the limit switch
    }
    if (m_holding && !vacuum) {
        m_holding = false;
        if (m_arm == Micros{0}) {
            ++m_delivered; // set down on the conveyor
        } else if (m_arm == m_timing.swing) {
            m_pieceAtPickup = true;
        }
    }
}

void Station::ReadInputs() {
    std::uint16_t w = 0;
    if (m_now < m_startUntil) {
        w |= in::Marcha;
    }
    if (!(m_now < m_stopUntil)) {
        w |= in::Paro;
    }
    if (m_cylinder == Micros{0}) {
        w |= in::A0;
    }
    if (m_cylinder == m_timing.stroke) {
        w |= in::A1;
    }
    if (m_arm == Micros{0}) {
        w |= in::B0;
    }
    if (m_arm == m_timing.swing) {
        w |= in::B1;
    }
    if (m_pieceAtPickup) {
        w |= in::FinalCarrera;
    }
    m_inputs = w;
}

void Station::Scan() {
    if (m_mode == Mode::Program) {
        Halt();
        return;
    }
    if (!(m_inputs & in::Paro)) {
        Halt();
        m_autostartPending = false;
        return;
    }
    if (!m_running && ((m_inputs & in::Marcha) || m_autostartPending)) {
        m_running = true;
        m_autostartPending = false;
        m_stepSince = m_now;
    }
    if (!m_running) {
        m_outputs = 0;
        return;
    }
    switch (m_step) {
    case Step::Extend:
        if (m_inputs & in::A1) {
            Enter(Step::Retract);
        }
        break;
    case Step::Retract:
        if (m_inputs & in::A0) {
            Enter(Step::TurnLeft);
        }
        break;
    case Step::TurnLeft:
        if (m_inputs & in::B1) {
            Enter(Step::Grip);
        }
        break;
    case Step::Grip:
        if (m_now - m_stepSince >= m_timing.grip) {
            Enter(Step::TurnRight);
        }
        break;
    case Step::TurnRight:
        if (m_inputs & in::B0) {
            Enter(Step::Conveyor);
        }
        break;
    case Step::Conveyor:
        if (m_now - m_stepSince >= m_timing.conveyor) {
            Enter(Step::Extend);
        }
        break;
    }
    m_outputs = OutputsOf(m_step);
}

} // namespace plcmon::plcsim
