#pragma once
// The station's PLC program and a simple model of the plant it drives.
// Everything is stepped on a monotonic time given by the caller, so the
// sequence can be run on a fake clock.
#include <chrono>
#include <cstdint>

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

// A real station's stroke takes about half a second and a swing one and a
// half. The monitor animates a stroke in 26 ticks and a swing in 78 (0.52 s
// and 1.56 s at best), and an end sensor met before the animation reaches
// its end stops the picture short of it; so the simulated plant runs a
// little slower than a real one, enough for the picture to keep up.
struct Timing {
    Micros stroke = std::chrono::milliseconds(800);    // cylinder, each way
    Micros swing = std::chrono::milliseconds(2200);    // arm, each way
    Micros grip = std::chrono::milliseconds(300);      // vacuum on before the arm turns back
    Micros conveyor = std::chrono::milliseconds(1500); // conveyor run after the piece is set down
    Micros press = std::chrono::milliseconds(200);     // how long a push-button press lasts
};

// A stop press halts the sequence at once and clears the outputs; the step it
// was in is kept, so a start press carries on with that step. Program mode and
// the initialize command put the sequence back to its first step.
class Station : public Plc {
  public:
    explicit Station(bool autostart = false, Timing timing = {});

    // Moves the plant from the last time to `now` under the current outputs,
    // then runs one scan of the program. Earlier times than the last are ignored.
    void Advance(Micros now);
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
    void MovePlant(Micros dt);
    void ReadInputs();
    void Scan();
    void Halt();
    void Enter(Step step);

    bool m_autostart;
    Timing m_timing;
    Micros m_now{0};

    // Plant.
    Micros m_cylinder{0}; // 0 retracted .. stroke extended
    Micros m_arm{0};      // 0 right end .. swing left end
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
};

} // namespace plcmon::plcsim
