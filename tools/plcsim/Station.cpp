/*
 * Steps two moving axes and a six-step sequence through time by jumping from event to event.
 * Advance finds the next moment of change, moves the axes there, updates the end sensors and the
 * piece, then lets Settle scan the program and turn its outputs into drives. Those drives in turn
 * decide the next event. All methods share m_now, so SetMode and Reset, which take no time, act at
 * the moment of the last Advance. With the default timing an unbroken cycle takes 6040 ms, with A1
 * on at 560, A0 at 1120, B1 at 2680 and B0 at 4540.
 */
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
        // The vacuum stays on through the turn to carry the piece; the conveyor step drops it, and
        // MovePiece counts the delivery then.
        return out::GiroDerecha | out::Venturi;
    case Step::Conveyor:
        return out::Cinta;
    }
    return 0;
}

// The sensor's hysteresis, never so wide that both ends overlap.
Micros Release(const Timing& timing, Micros length) {
    // With the default 40 ms, a 500 ms stroke keeps 40, while a 100 ms stroke gets 25: low goes
    // off at 25 and high at 75.
    return std::min(timing.release, length / 4);
}

} // namespace

const char* SensorName(std::uint16_t bit) {
    switch (bit) {
    case in::A0:
        return "A0";
    case in::A1:
        return "A1";
    case in::B0:
        return "B0";
    case in::B1:
        return "B1";
    default:
        return "?";
    }
}

Station::Station(bool autostart, Timing timing)
    : m_autostart(autostart), m_timing(timing), m_autostartPending(autostart) {
    m_cylinder.length = m_timing.stroke;
    m_arm.length = m_timing.swing;
    // The first scan runs here, before a callback can be set, so A0 and B0 being on at the start
    // is not reported as edges. With autostart the sequence is already running afterwards.
    Settle();
}

void Station::Advance(Micros now) {
    for (;;) {
        const std::optional<Micros> next = NextEvent();
        const Micros to = next && *next < now ? *next : now;
        if (to > m_now) {
            // Both moves must come before m_now changes, because Move takes m_now as the start of
            // the interval.
            Move(m_cylinder, to);
            Move(m_arm, to);
            m_now = to;
            Sense(m_cylinder);
            Sense(m_arm);
            MovePiece();
        }
        Settle();
        if (m_now >= now) {
            return;
        }
    }
}

void Station::PressStart(Micros now) {
    // Catching up first makes the press begin at `now` and keeps it from affecting earlier scans.
    Advance(now);
    m_startUntil = m_now + m_timing.press;
    Settle();
}

void Station::PressStop(Micros now) {
    Advance(now);
    m_stopUntil = m_now + m_timing.press;
    Settle();
}

void Station::SetMode(Mode mode) {
    if (mode == Mode::Program) {
        Halt();
        m_step = Step::Extend;
        // Rearmed here, but Scan halts while the mode is Program, so an autostart station sets off
        // again once another mode is set.
        m_autostartPending = m_autostart;
    }
    m_mode = mode;
    Settle();
}

void Station::Reset() {
    // The plant stays where it is; just the sequence goes back, and the mode is kept.
    Halt();
    m_step = Step::Extend;
    m_autostartPending = m_autostart;
    Settle();
}

void Station::Halt() {
    m_running = false;
    m_outputs = 0;
}

void Station::Enter(Step step) {
    m_step = step;
    m_stepSince = m_now;
}

void Station::Move(Axis& axis, Micros to) {
    if (axis.drive == 0) {
        return;
    }
    // Travel counts from the end of the response time. Driven from 0 with a 60 ms response, a step
    // to 100 ms moves the axis by 40 ms of travel.
    const Micros begin = std::max(m_now, axis.driveSince + m_timing.response);
    if (to <= begin) {
        return;
    }
    axis.position = std::clamp(axis.position + axis.drive * (to - begin), Micros{0}, axis.length);
}

void Station::Sense(Axis& axis) {
    const Micros release = Release(m_timing, axis.length);
    // Exact comparison works because Move clamps to the ends. Between an end and its release point
    // the sensor keeps its last state.
    if (axis.position == Micros{0}) {
        axis.low = true;
    } else if (axis.position >= release) {
        axis.low = false;
    }
    if (axis.position == axis.length) {
        axis.high = true;
    } else if (axis.position <= axis.length - release) {
        axis.high = false;
    }
}

bool Station::Moving(const Axis& axis) const {
    if (axis.drive == 0 || m_now < axis.driveSince + m_timing.response) {
        return false;
    }
    return axis.drive > 0 ? axis.position < axis.length : axis.position > Micros{0};
}

std::optional<Micros> Station::NextEventOf(const Axis& axis) const {
    if (axis.drive == 0) {
        return std::nullopt;
    }
    const Micros begin = axis.driveSince + m_timing.response;
    // The end of the response time is an event of its own: Moving turns true there, which lets
    // MovePiece clear the pick-up switch.
    if (begin > m_now) {
        return begin;
    }
    const Micros release = Release(m_timing, axis.length);
    std::optional<Micros> next;
    auto consider = [&](Micros in) {
        // A distance of zero or less is already behind the axis; one resting at its end under
        // drive therefore gives no event.
        if (in > Micros{0} && (!next || m_now + in < *next)) {
            next = m_now + in;
        }
    };
    if (axis.drive > 0) {
        consider(axis.length - axis.position);
        if (axis.low) {
            consider(release - axis.position);
        }
    } else {
        consider(axis.position);
        if (axis.high) {
            consider(axis.position - (axis.length - release));
        }
    }
    return next;
}

std::optional<Micros> Station::NextEvent() const {
    std::optional<Micros> next;
    auto consider = [&](std::optional<Micros> at) {
        // Times not after m_now are dropped, so the loop in Advance always makes progress.
        if (at && *at > m_now && (!next || *at < *next)) {
            next = at;
        }
    };
    consider(NextEventOf(m_cylinder));
    consider(NextEventOf(m_arm));
    consider(m_startUntil);
    consider(m_stopUntil);
    if (m_running && m_step == Step::Grip) {
        consider(m_stepSince + m_timing.grip);
    }
    if (m_running && m_step == Step::Conveyor) {
        consider(m_stepSince + m_timing.conveyor);
    }
    return next;
}

void Station::Drive(Axis& axis, bool up, bool down) {
    const int drive = up && !down ? 1 : (down && !up ? -1 : 0);
    // The response time restarts only when the direction changes; repeated scans with the same
    // outputs leave it running.
    if (drive != axis.drive) {
        axis.drive = drive;
        axis.driveSince = m_now;
    }
}

void Station::MovePiece() {
    const bool vacuum = (m_outputs & out::Venturi) != 0;
    // The magazine never runs empty: a full stroke leaves a piece at the pick-up place.
    if (m_cylinder.position == m_cylinder.length && !m_holding) {
        m_pieceAtPickup = true;
    }
    // The vacuum only takes a piece that lies under the gripper.
    if (vacuum && m_arm.position == m_arm.length && m_pieceAtPickup) {
        m_holding = true;
    }
    if (m_holding && (m_arm.position < m_arm.length || Moving(m_arm))) {
        m_pieceAtPickup = false; // lifted off the limit switch
    }
    // Checked last, after a piece may have been picked up. Vacuum lost in mid-swing, as on a stop
    // press, leaves the piece neither counted nor back at the pick-up place.
    if (m_holding && !vacuum) {
        m_holding = false;
        if (m_arm.position == Micros{0}) {
            ++m_delivered; // set down on the conveyor
        } else if (m_arm.position == m_arm.length) {
            m_pieceAtPickup = true;
        }
    }
}

// One moment of the PLC: it scans until the sequence settles, as its
// continuous scan would within a few milliseconds, and the outputs drive the plant.
void Station::Settle() {
    // Scan takes at most one step per pass, so a step whose end condition already holds is passed
    // through at the same m_now. The limit ends the loop even if the steps keep changing.
    for (int i = 0; i < 8; ++i) {
        const Step before = m_step;
        const bool wasRunning = m_running;
        ReadInputs();
        Scan();
        Drive(m_cylinder, (m_outputs & out::CilindroSale) != 0, (m_outputs & out::CilindroEntra) != 0);
        Drive(m_arm, (m_outputs & out::GiroIzquierda) != 0, (m_outputs & out::GiroDerecha) != 0);
        MovePiece();
        if (m_step == before && m_running == wasRunning) {
            break;
        }
    }
    // MovePiece may have changed the pick-up switch after the last read, so the input word is
    // refreshed for callers.
    ReadInputs();
}

void Station::ReadInputs() {
    std::uint16_t w = 0;
    if (m_now < m_startUntil) {
        w |= in::Marcha;
    }
    if (!(m_now < m_stopUntil)) {
        // Normally closed: the bit is set while the button is not pressed.
        w |= in::Paro;
    }
    if (m_cylinder.low) {
        w |= in::A0;
    }
    if (m_cylinder.high) {
        w |= in::A1;
    }
    if (m_arm.low) {
        w |= in::B0;
    }
    if (m_arm.high) {
        w |= in::B1;
    }
    if (m_pieceAtPickup) {
        w |= in::FinalCarrera;
    }
    const std::uint16_t changed = static_cast<std::uint16_t>(w ^ m_inputs);
    // Stored before the callbacks run, so an edge is reported once and InputWord already shows the
    // new state.
    m_inputs = w;
    if (m_onEdge) {
        for (const std::uint16_t bit : {in::A0, in::A1, in::B0, in::B1}) {
            if (changed & bit) {
                m_onEdge(SensorEdge{bit, (w & bit) != 0, m_now});
            }
        }
    }
}

void Station::Scan() {
    if (m_mode == Mode::Program) {
        Halt();
        return;
    }
    // Stop wins over start. A start press that outlasts the stop still takes effect: stop at 0 and
    // start at 100 ms, both lasting 200, sets the sequence running at 200.
    if (!(m_inputs & in::Paro)) {
        Halt();
        m_autostartPending = false;
        return;
    }
    if (!m_running && ((m_inputs & in::Marcha) || m_autostartPending)) {
        m_running = true;
        m_autostartPending = false;
        // A timed step resumed after a stop runs its full time again.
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
    // Set after the switch, so a step entered in this scan drives its outputs at once.
    m_outputs = OutputsOf(m_step);
}

} // namespace plcmon::plcsim
