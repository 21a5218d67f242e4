#pragma once
// The station's PLC program and a simple model of the plant it drives.
// Everything is stepped on a monotonic time given by the caller, so the
// sequence can be run on a fake clock.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace plcmon::plcsim {

using Micros = std::chrono::microseconds;

// Input word 000.
namespace in {
constexpr std::uint16_t Marcha = 1 << 0;       // start push-button
constexpr std::uint16_t Paro = 1 << 1;         // stop push-button, normally closed
constexpr std::uint16_t A0 = 1 << 2;           // cylinder retracted
constexpr std::uint16_t A1 = 1 << 3;           // cylinder extended
constexpr std::uint16_t B0 = 1 << 4;           // arm at the right end, over the conveyor
constexpr std::uint16_t B1 = 1 << 5;           // arm at the left end, over the pick-up place
constexpr std::uint16_t FinalCarrera = 1 << 6; // a piece waits at the pick-up place
} // namespace in

// Output word 100.
namespace out {
constexpr std::uint16_t CilindroSale = 1 << 0;
constexpr std::uint16_t CilindroEntra = 1 << 1;
constexpr std::uint16_t GiroIzquierda = 1 << 2;
constexpr std::uint16_t GiroDerecha = 1 << 3;
constexpr std::uint16_t Cinta = 1 << 4;
constexpr std::uint16_t Venturi = 1 << 5;
} // namespace out

enum class Mode { Program, Monitor, Run };

// What the frame responder needs from the PLC.
class Plc {
  public:
    virtual ~Plc() = default;
    virtual std::uint16_t InputWord() const = 0;
    virtual std::uint16_t OutputWord() const = 0;
    virtual void SetMode(Mode mode) = 0;
    // The initialize command: back to the first step of the sequence.
    virtual void Reset() = 0;
};

// The steps of one work cycle, in order.
enum class Step { Extend, Retract, TurnLeft, Grip, TurnRight, Conveyor };

// A real station's speeds. A part starts to move `response` after its output
// comes on (input filter, valve, pressure build-up) and then takes `stroke` or
// `swing` from end to end. An end sensor comes on when its part reaches that
// end and goes off once the part has left it by `release` of travel (the
// switch's hysteresis): so with "extend until A1, then retract at once" A1
// stays on for `response` + `release`, as on the real station.
struct Timing {
    Micros stroke = std::chrono::milliseconds(500);    // cylinder, each way
    Micros swing = std::chrono::milliseconds(1500);    // arm, each way
    Micros grip = std::chrono::milliseconds(300);      // vacuum on before the arm turns back
    Micros conveyor = std::chrono::milliseconds(1500); // conveyor run after the piece is set down
    Micros press = std::chrono::milliseconds(200);     // how long a push-button press lasts
    Micros response = std::chrono::milliseconds(60);   // output on to the part moving
    Micros release = std::chrono::milliseconds(40);    // travel past an end before its sensor goes off
};

// An end sensor coming on or going off.
struct SensorEdge {
    std::uint16_t bit; // in::A0, in::A1, in::B0 or in::B1
    bool on;
    Micros at;
};
const char* SensorName(std::uint16_t bit);

// A stop press halts the sequence at once and clears the outputs; the step it
// was in is kept, so a start press carries on with that step. Program mode and
// the initialize command put the sequence back to its first step.
class Station : public Plc {
  public:
    explicit Station(bool autostart = false, Timing timing = {});

    // Runs the plant and the program from the last time to `now`: the plant
    // is stepped to each moment something changes (a part reaching an end or
    // leaving a sensor, a step's time running out), and the program scans
    // there, so it answers a sensor at the moment the sensor comes on.
    // Earlier times than the last are ignored.
    void Advance(Micros now);
    // The next moment the plant or the program will change by itself, or
    // nothing while all stands still.
    std::optional<Micros> NextEvent() const;
    // Called for each end sensor edge, with the moment it happened.
    void OnSensorEdge(std::function<void(const SensorEdge&)> callback) { m_onEdge = std::move(callback); }
    void PressStart(Micros now);
    void PressStop(Micros now);

    std::uint16_t InputWord() const override { return m_inputs; }
    std::uint16_t OutputWord() const override { return m_outputs; }
    void SetMode(Mode mode) override;
    void Reset() override;

    Mode GetMode() const { return m_mode; }
    bool Running() const { return m_running; }
    Step CurrentStep() const { return m_step; }
    bool HoldsPiece() const { return m_holding; }
    int PiecesDelivered() const { return m_delivered; }

  private:
    // A cylinder or the arm: a position in travel time from its low end.
    struct Axis {
        Micros length{0};
        Micros position{0};
        int drive = 0; // +1 towards the high end, -1 towards the low end
        Micros driveSince{0};
        bool low = true; // end sensors, with their hysteresis
        bool high = false;
    };
    void Move(Axis& axis, Micros to);
    void Sense(Axis& axis);
    std::optional<Micros> NextEventOf(const Axis& axis) const;
    bool Moving(const Axis& axis) const;
    void Drive(Axis& axis, bool up, bool down);
    void MovePiece();
    void Settle();
    void ReadInputs();
    void Scan();
    void Halt();
    void Enter(Step step);

    bool m_autostart;
    Timing m_timing;
    Micros m_now{0};

    // Plant.
    Axis m_cylinder; // low end retracted (A0), high end extended (A1)
    Axis m_arm;      // low end right (B0), high end left (B1)
    bool m_pieceAtPickup = false;
    bool m_holding = false;
    int m_delivered = 0;
    Micros m_startUntil{-1};
    Micros m_stopUntil{-1};

    // Program.
    Mode m_mode = Mode::Run;
    bool m_running = false;
    bool m_autostartPending;
    Step m_step = Step::Extend;
    Micros m_stepSince{0};

    std::uint16_t m_inputs = 0;
    std::uint16_t m_outputs = 0;
    std::function<void(const SensorEdge&)> m_onEdge;
};

} // namespace plcmon::plcsim
