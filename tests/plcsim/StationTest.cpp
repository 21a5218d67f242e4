#include "Station.h"

#include <gtest/gtest.h>

#include <vector>

namespace plcmon::plcsim {
namespace {

using std::chrono::milliseconds;

constexpr std::uint16_t kAtRest = in::Paro | in::A0 | in::B0;

// The times these tests are written for, whatever the program's defaults.
const Timing kTiempos{milliseconds(500), milliseconds(1500), milliseconds(300), milliseconds(1500),
                      milliseconds(200)};

// Steps a station on a fake clock and records every change of the output word.
struct Rig {
    Station station;
    Micros now{0};
    struct Change {
        Micros at;
        std::uint16_t outputs;
        std::uint16_t inputs;
    };
    std::vector<Change> changes;
    std::vector<std::uint16_t> inputHistory;

    explicit Rig(bool autostart = false) : station(autostart, kTiempos) {}

    void For(Micros span, Micros step = milliseconds(10)) {
        const Micros end = now + span;
        while (now < end) {
            now += step;
            const std::uint16_t before = station.OutputWord();
            station.Advance(now);
            inputHistory.push_back(station.InputWord());
            if (station.OutputWord() != before) {
                changes.push_back({now, station.OutputWord(), station.InputWord()});
            }
        }
    }
};

TEST(Station, WaitsAtRestForAStartPress) {
    Rig run;
    run.For(milliseconds(5000));
    EXPECT_TRUE(run.changes.empty());
    EXPECT_EQ(run.station.InputWord(), kAtRest);
    EXPECT_EQ(run.station.OutputWord(), 0);
    EXPECT_FALSE(run.station.Running());
}

TEST(Station, WorkCycleRunsItsStepsInOrderWithTheirTimes) {
    Rig run;
    run.station.PressStart(run.now);
    EXPECT_NE(run.station.InputWord() & in::Marcha, 0);
    const Micros started = run.now;
    run.For(milliseconds(7000));

    struct Expected {
        std::uint16_t outputs;
        std::uint16_t sensorsOn;  // inputs that must be on when the step begins
        std::uint16_t sensorsOff; // inputs that must be off when the step begins
        milliseconds after;       // since the previous step began
    };
    const std::vector<Expected> expected = {
        {out::CilindroEntra, in::A1 | in::FinalCarrera | in::B0, in::A0, milliseconds(500)},
        {out::GiroIzquierda, in::A0 | in::FinalCarrera | in::B0, in::A1, milliseconds(500)},
        {out::Venturi, in::B1 | in::FinalCarrera | in::A0, in::B0, milliseconds(1500)},
        {out::GiroDerecha | out::Venturi, in::B1 | in::FinalCarrera, in::B0, milliseconds(300)},
        {out::Cinta, in::B0 | in::A0, in::B1 | in::FinalCarrera, milliseconds(1500)},
        {out::CilindroSale, in::B0 | in::A0, in::FinalCarrera, milliseconds(1500)},
    };
    ASSERT_GE(run.changes.size(), expected.size());
    Micros previous = started;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& c = run.changes[i];
        EXPECT_EQ(c.outputs, expected[i].outputs);
        EXPECT_EQ(c.inputs & expected[i].sensorsOn, expected[i].sensorsOn);
        EXPECT_EQ(c.inputs & expected[i].sensorsOff, 0);
        // One 10 ms scan of slack for seeing a sensor.
        EXPECT_GE(c.at - previous, expected[i].after);
        EXPECT_LE(c.at - previous, expected[i].after + milliseconds(20));
        previous = c.at;
    }
    EXPECT_EQ(run.station.PiecesDelivered(), 1);
}

TEST(Station, LimitSwitchGoesOffWhenThePieceIsLifted) {
    Rig run(true);
    run.For(milliseconds(2000)); // out, back, and on the way left
    ASSERT_EQ(run.station.CurrentStep(), Step::TurnLeft);
    EXPECT_NE(run.station.InputWord() & in::FinalCarrera, 0);
    while (run.station.CurrentStep() != Step::TurnRight) {
        run.For(milliseconds(10));
    }
    EXPECT_TRUE(run.station.HoldsPiece());
    run.For(milliseconds(30));
    EXPECT_EQ(run.station.InputWord() & (in::FinalCarrera | in::B1), 0);
}

TEST(Station, AutostartRunsTheCycleWithoutAPress) {
    Rig run(true);
    EXPECT_EQ(run.station.OutputWord(), out::CilindroSale);
    run.For(milliseconds(14000));
    EXPECT_GE(run.station.PiecesDelivered(), 2);
    for (const std::uint16_t w : run.inputHistory) {
        EXPECT_EQ(w & in::Marcha, 0);
    }
}

TEST(Station, StopPressHaltsAtOnceAndStartCarriesOn) {
    Rig run;
    run.station.PressStart(run.now);
    run.For(milliseconds(1200)); // turning left
    ASSERT_EQ(run.station.CurrentStep(), Step::TurnLeft);
    ASSERT_EQ(run.station.OutputWord(), out::GiroIzquierda);

    run.station.PressStop(run.now);
    EXPECT_EQ(run.station.InputWord() & in::Paro, 0); // normally closed: pressed reads 0
    EXPECT_EQ(run.station.OutputWord(), 0);
    const std::uint16_t sensors = run.station.InputWord() & ~(in::Marcha | in::Paro);
    run.For(milliseconds(3000));
    EXPECT_FALSE(run.station.Running());
    EXPECT_EQ(run.station.OutputWord(), 0);
    EXPECT_NE(run.station.InputWord() & in::Paro, 0);                       // released again
    EXPECT_EQ(run.station.InputWord() & ~(in::Marcha | in::Paro), sensors); // the arm stays where it stopped
    EXPECT_EQ(run.station.InputWord() & (in::B0 | in::B1), 0);

    run.station.PressStart(run.now);
    EXPECT_EQ(run.station.OutputWord(), out::GiroIzquierda);
    run.For(milliseconds(1500));
    EXPECT_EQ(run.station.CurrentStep(), Step::Grip);
}

TEST(Station, StartIsIgnoredWhileStopIsHeld) {
    Rig run;
    run.station.PressStop(run.now);
    run.station.PressStart(run.now);
    run.For(milliseconds(1000));
    EXPECT_TRUE(run.changes.empty());
    EXPECT_EQ(run.station.OutputWord(), 0);
}

TEST(Station, ProgramModeStopsTheSequenceAndClearsTheOutputs) {
    for (const bool autostart : {false, true}) {
        SCOPED_TRACE(autostart);
        Rig run(autostart);
        run.station.PressStart(run.now);
        run.For(milliseconds(700)); // retracting
        ASSERT_EQ(run.station.OutputWord(), out::CilindroEntra);

        run.station.SetMode(Mode::Program);
        EXPECT_EQ(run.station.OutputWord(), 0);
        run.station.PressStart(run.now);
        run.For(milliseconds(2000));
        EXPECT_EQ(run.station.OutputWord(), 0);
        EXPECT_FALSE(run.station.Running());

        // Back in a running mode the sequence begins again at its first step:
        // at once with autostart, otherwise on the next start press.
        run.station.SetMode(Mode::Monitor);
        if (!autostart) {
            EXPECT_EQ(run.station.OutputWord(), 0);
            run.station.PressStart(run.now);
        }
        EXPECT_EQ(run.station.CurrentStep(), Step::Extend);
        EXPECT_EQ(run.station.OutputWord(), out::CilindroSale);
    }
}

TEST(Station, ResetReturnsToTheFirstStep) {
    Rig run;
    run.station.PressStart(run.now);
    run.For(milliseconds(2700)); // gripping
    ASSERT_EQ(run.station.CurrentStep(), Step::Grip);
    run.station.Reset();
    EXPECT_EQ(run.station.OutputWord(), 0);
    EXPECT_EQ(run.station.CurrentStep(), Step::Extend);
    run.station.PressStart(run.now);
    EXPECT_EQ(run.station.OutputWord(), out::CilindroSale);
}

TEST(Station, ALateTimeMovesThePlantAndAnEarlierOneIsIgnored) {
    Station s(false, kTiempos);
    s.PressStart(Micros{0});
    s.Advance(milliseconds(250));
    EXPECT_EQ(s.InputWord() & (in::A0 | in::A1), 0); // half way out
    s.Advance(milliseconds(100));
    EXPECT_EQ(s.InputWord() & (in::A0 | in::A1), 0);
    s.Advance(milliseconds(500));
    EXPECT_NE(s.InputWord() & in::A1, 0);
}

} // namespace
} // namespace plcmon::plcsim
