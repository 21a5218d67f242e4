// The arm geometry: corner of the gripper sprite for an angle index.
#include "Grabadores.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace plcmon::synoptic::prueba {
namespace {

struct CasoBrazo {
    int a, x, y;
    bool productoEntero; // 90 x cos or 90 x sin is a whole number: one pixel either way is free
};

// Worked out by hand from the circle of radius 90 around (90, 105), 2 degrees a unit.
const CasoBrazo kPosiciones[] = {
    {0, 0, 105, false},    {3, 1, 96, false},    {4, 1, 93, false},   {15, 13, 60, true},
    {30, 45, 28, true},    {45, 90, 15, false},  {60, 135, 28, true}, {75, 167, 60, true},
    {80, 174, 75, false},  {81, 175, 78, false}, // toward zero: floor would give 176
    {90, 180, 105, false},
};

TEST(PosicionBrazo, Tabla) {
    for (const CasoBrazo& c : kPosiciones) {
        SCOPED_TRACE("a = " + std::to_string(c.a));
        const TPunto p = PosicionBrazo(c.a);
        if (c.productoEntero) {
            EXPECT_LE(std::abs(p.x - c.x), 1);
            EXPECT_LE(std::abs(p.y - c.y), 1);
        } else {
            EXPECT_EQ(p, (TPunto{c.x, c.y}));
        }
    }
}

TEST(PosicionBrazo, PasosVecinosCabenEnLosMargenesDelSprite) {
    for (int a = 3; a < 81; ++a) {
        SCOPED_TRACE("a = " + std::to_string(a));
        const TPunto p = PosicionBrazo(a), q = PosicionBrazo(a + 1);
        EXPECT_LE(std::abs(q.x - p.x), 3);
        EXPECT_LE(std::abs(q.y - p.y), 3);
        EXPECT_GE(q.x, p.x) << "the arm never moves back left as the index grows";
    }
}

} // namespace
} // namespace plcmon::synoptic::prueba
