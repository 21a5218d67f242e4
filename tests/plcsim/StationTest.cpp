#include "Station.h"

#include <gtest/gtest.h>

#include <vector>

namespace plcmon::plcsim {
namespace {

using std::chrono::milliseconds;

constexpr std::uint16_t kAtRest = in::Paro | in::A0 | in::B0;

// The times these tests are written for, whatever the program's defaults.
const Timing kTiempos{milliseconds(500), milliseconds(1500), milliseconds(300), milliseconds(1500),
                      milliseconds(200), milliseconds(60),   milliseconds(40)};
// From an output coming on to its part reaching the far end.
const Micros kStroke = kTiempos.response + kTiempos.stroke;
const Micros kSwing = kTiempos.response + kTiempos.swing;
// From an output coming on to the part leaving its end sensor.
const Micros kLeave = kTiempos.response + kTiempos.release;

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
        Micros after;             // since the previous step began
    };
    const std::vector<Expected> expected = {
        {out::CilindroEntra, in::A1 | in::FinalCarrera | in::B0, in::A0, kStroke},
        {out::GiroIzquierda, in::A0 | in::FinalCarrera | in::B0, in::A1, kStroke},
        {out::Venturi, in::B1 | in::FinalCarrera | in::A0, in::B0, kSwing},
        {out::GiroDerecha | out::Venturi, in::B1 | in::FinalCarrera, in::B0, kTiempos.grip},
        {out::Cinta, in::B0 | in::A0, in::B1 | in::FinalCarrera, kSwing},
        {out::CilindroSale, in::B0 | in::A0, in::FinalCarrera, kTiempos.conveyor},
    };
    ASSERT_GE(run.changes.size(), expected.size());
    Micros previous = started;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& c = run.changes[i];
        EXPECT_EQ(c.outputs, expected[i].outputs);
        EXPECT_EQ(c.inputs & expected[i].sensorsOn, expected[i].sensorsOn);
        EXPECT_EQ(c.inputs & expected[i].sensorsOff, 0);
        // The rig looks every 10 ms.
        EXPECT_GE(c.at - previous, expected[i].after - milliseconds(10));
        EXPECT_LE(c.at - previous, expected[i].after + milliseconds(10));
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
    // The piece leaves the switch as the arm starts; B1 keeps on until the
    // arm has left it by the switch's hysteresis.
    run.For(kTiempos.response + milliseconds(10));
    EXPECT_EQ(run.station.InputWord() & (in::FinalCarrera | in::B1), in::B1);
    run.For(kTiempos.release);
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
    run.For(milliseconds(1300)); // turning left, off B0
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
    s.Advance(kStroke);
    EXPECT_NE(s.InputWord() & in::A1, 0);
}

TEST(Station, OneLongStepEndsWhereManyShortOnesDo) {
    // The plant is stepped to each of its own moments, so how often it is
    // looked at changes nothing.
    for (const Micros end :
         {Micros{milliseconds(3000)}, Micros{milliseconds(6100)}, Micros{milliseconds(13333)}}) {
        SCOPED_TRACE(end.count());
        Station once(true, kTiempos);
        Station often(true, kTiempos);
        once.Advance(end);
        for (Micros t{0}; t < end; t += Micros{997}) {
            often.Advance(t);
        }
        often.Advance(end);
        EXPECT_EQ(once.InputWord(), often.InputWord());
        EXPECT_EQ(once.OutputWord(), often.OutputWord());
        EXPECT_EQ(once.CurrentStep(), often.CurrentStep());
        EXPECT_EQ(once.HoldsPiece(), often.HoldsPiece());
        EXPECT_EQ(once.PiecesDelivered(), often.PiecesDelivered());
    }
}

TEST(Station, EndSensorsChangeAtTheMomentsOfThePlant) {
    Station s(true, kTiempos);
    std::vector<SensorEdge> edges;
    s.OnSensorEdge([&](const SensorEdge& e) { edges.push_back(e); });
    s.Advance(milliseconds(6200)); // one cycle and the next stroke begun

    const Micros extend{0};
    const Micros retract = extend + kStroke;
    const Micros turnLeft = retract + kStroke;
    const Micros turnRight = turnLeft + kSwing + kTiempos.grip;
    const Micros nextExtend = turnRight + kSwing + kTiempos.conveyor;
    const struct {
        std::uint16_t bit;
        bool on;
        Micros at;
    } expected[] = {
        {in::A0, false, extend + kLeave},     {in::A1, true, retract},
        {in::A1, false, retract + kLeave},    {in::A0, true, turnLeft},
        {in::B0, false, turnLeft + kLeave},   {in::B1, true, turnLeft + kSwing},
        {in::B1, false, turnRight + kLeave},  {in::B0, true, turnRight + kSwing},
        {in::A0, false, nextExtend + kLeave},
    };
    ASSERT_EQ(edges.size(), std::size(expected));
    for (std::size_t i = 0; i < edges.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(SensorName(edges[i].bit), SensorName(expected[i].bit));
        EXPECT_EQ(edges[i].on, expected[i].on);
        EXPECT_EQ(edges[i].at, expected[i].at);
    }
}

TEST(Station, RetractsTheMomentA1ComesOn) {
    Station s(true, kTiempos);
    EXPECT_EQ(s.NextEvent(), kTiempos.response); // the rod starts to move
    s.Advance(kStroke - Micros{1});
    EXPECT_EQ(s.InputWord() & in::A1, 0);
    EXPECT_EQ(s.OutputWord(), out::CilindroSale);
    EXPECT_EQ(s.NextEvent(), kStroke);
    s.Advance(kStroke);
    EXPECT_NE(s.InputWord() & in::A1, 0);
    EXPECT_EQ(s.OutputWord(), out::CilindroEntra);
    // A1 stays on while the valve turns the rod round and it leaves the switch.
    s.Advance(kStroke + kLeave - Micros{1});
    EXPECT_NE(s.InputWord() & in::A1, 0);
    s.Advance(kStroke + kLeave);
    EXPECT_EQ(s.InputWord() & in::A1, 0);
}

TEST(Station, StandsStillWithNothingToWaitFor) {
    Station s(false, kTiempos);
    EXPECT_EQ(s.NextEvent(), std::nullopt);
    s.PressStart(milliseconds(10));
    EXPECT_EQ(s.NextEvent(), milliseconds(10) + kTiempos.response);
}

} // namespace
} // namespace plcmon::plcsim
