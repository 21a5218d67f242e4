// The station: the sprites and the background they move over.
#include "Canvas.h"
#include "Lettering.h"
#include "Pictures.h"

#include <QPainter>

namespace drawassets {

// ---------------------------------------------------------------------------
// Shared parts of the machine

// A workpiece, 29 x 15, with its top-left corner at (x0, y0).
void workpiece(Canvas& cv, int x0, int y0) {
    cv.box(x0, y0, x0 + 28, y0 + 14, kOrange);
}

// The pusher head and the stub of the piston rod at the left of a sprite.
void pusherHead(Canvas& cv) {
    // The top edge runs flat over columns 2-14 and then falls one row every
    // two columns down to the front face at column 43.
    auto top = [](int x) { return x <= 14 ? 0 : (x - 13) / 2; };
    cv.shape(
        2, 0, 43, 22, [&](int x, int y) { return y >= top(x); }, kRed);
    // The nut that holds the head on the rod.
    cv.box(3, 8, 6, 14, kLightGrey);
    cv.vline(3, 8, 14, kBlack);
    // The rod stub: laid down frame by frame it builds the extended rod.
    for (int x = 0; x <= 1; ++x) {
        cv.set(x, 8, kBlack);
        cv.vline(x, 9, 13, kLightGrey);
        cv.set(x, 14, kBlack);
    }
}

// ---------------------------------------------------------------------------
// Sprites

QImage drawPieza() {
    Canvas cv(34, 19, kField);
    workpiece(cv, 5, 4);
    return cv.image();
}

QImage drawEmpujador() {
    Canvas cv(46, 23, kField);
    pusherHead(cv);
    return cv.image();
}

QImage drawEmpujadorPieza() {
    Canvas cv(73, 23, kField);
    pusherHead(cv);
    workpiece(cv, 44, 8);
    return cv.image();
}

// 3 x 5 letters for the lettering on the gripper body.
void tinyText(Canvas& cv, int x0, int y0, std::string_view text, QRgb colour) {
    static const std::vector<std::string_view> v = {"# #", "# #", "# #", "# #", " # "};
    static const std::vector<std::string_view> a = {" # ", "# #", "###", "# #", "# #"};
    static const std::vector<std::string_view> c = {" ##", "#  ", "#  ", "#  ", " ##"};
    int x = x0;
    for (char ch : text) {
        const auto& g = ch == 'V' ? v : ch == 'A' ? a : c;
        for (std::size_t r = 0; r < g.size(); ++r) {
            for (std::size_t col = 0; col < g[r].size(); ++col) {
                if (g[r][col] == '#') {
                    cv.set(x + static_cast<int>(col), y0 + static_cast<int>(r), colour);
                }
            }
        }
        x += 4;
    }
}

// The gripper: the body occupies columns 5-25 in both sprites, so switching
// between them while the arm moves does not make the body jump sideways.
QImage drawVentosa(bool holding) {
    Canvas cv(holding ? 35 : 32, holding ? 86 : 70, kField);
    constexpr int cx = 15; // centre column of body, stem and cup

    // Body: black outside, light grey inside the black, blue face.
    cv.box(5, 3, 25, 51, kLightGrey);
    cv.fill(7, 5, 23, 49, kBlue);
    // Light grey bands near the ends, edged in black.
    for (int y : {9, 44}) {
        cv.hline(6, 24, y - 1, kBlack);
        cv.fill(6, y, 24, y + 1, kLightGrey);
        cv.hline(6, 24, y + 2, kBlack);
    }
    tinyText(cv, cx - 5, 25, "VAC", kWhite);
    if (holding) {
        // The vacuum flowing down the body.
        cv.vline(22, 13, 41, kViolet);
    }

    // Stem.
    cv.fill(cx - 1, 52, cx + 1, 56, kDarkGrey);

    // Cup: a bell, 7 wide at the stem and 17 wide at its lower edge.
    static constexpr std::array<int, 10> halfWidth = {3, 3, 3, 4, 4, 5, 6, 7, 8, 8};
    cv.shape(
        cx - 8, 57, cx + 8, 66,
        [&](int x, int y) { return std::abs(x - cx) <= halfWidth[static_cast<std::size_t>(y - 57)]; }, kRed);
    if (!holding) {
        // The folds of the relaxed bellows; pressed on a piece they vanish.
        cv.hline(cx - 3, cx + 3, 60, kBlack);
        cv.hline(cx - 5, cx + 5, 63, kBlack);
    } else {
        // The seal between cup and piece.
        for (int x = cx - 8; x <= cx + 8; x += 2) {
            cv.set(x, 67, kLightBlue);
        }
        workpiece(cv, 3, 68);
    }
    return cv.image();
}

// ---------------------------------------------------------------------------
// The background

void drawTexts(Canvas& cv) {
    const Face title{"Liberation Sans", QFont::Bold, 100};
    const Face body{"Liberation Sans", QFont::Bold, 100};

    // Title: the station module.
    {
        const QStringList lines{"ESTACION DE MANIPULACION"};
        const std::vector<QRect> boxes{QRect(QPoint(45, 15), QPoint(308, 38))};
        Face tall = title;
        // Condensed, so the capitals use the height of their band.
        tall.stretch = 72;
        const int size = fitSize(lines, boxes, tall);
        inkLine(cv, boxes[0], lines[0], tall, size, kDarkGreen, Align::Centre);
    }

    // Project caption: a label line, then the two words of the purpose.
    {
        const QRect label(QPoint(72, 54), QPoint(245, 66));
        const QStringList big{"MONITORIZACION", "DE PROCESOS"};
        const std::vector<QRect> bigBoxes{QRect(QPoint(72, 71), QPoint(245, 86)),
                                          QRect(QPoint(72, 88), QPoint(245, 103))};
        Face labelFace = body;
        labelFace.stretch = 88;
        const int labelSize = fitSize({"PROYECTO DE AUTOMATIZACION"}, {label}, labelFace);
        inkLine(cv, label, "PROYECTO DE AUTOMATIZACION", labelFace, labelSize, kRed, Align::Centre);
        const int size = fitSize(big, bigBoxes, body);
        for (int i = 0; i < big.size(); ++i) {
            inkLine(cv, bigBoxes[static_cast<std::size_t>(i)], big[i], body, size, kRed, Align::Centre);
        }
    }

    // The station's components.
    {
        const QStringList lines{"CILINDRO DOBLE EFECTO", QString::fromUtf8("ROTIC GIRO 180º"),
                                "CINTA TRANSPORTADORA", "FINALES DE CARRERA"};
        std::vector<QRect> boxes;
        for (int i = 0; i < 4; ++i) {
            const int top = 50 + i * 18;
            boxes.emplace_back(QPoint(319, top), QPoint(529, std::min(top + 14, 118)));
        }
        Face face = body;
        face.stretch = 90;
        const int size = fitSize(lines, boxes, face);
        for (int i = 0; i < lines.size(); ++i) {
            inkLine(cv, boxes[static_cast<std::size_t>(i)], lines[i], face, size, kDarkGreen, Align::Left);
        }
    }
}

void drawCylinder(Canvas& cv) {
    // Body with its end caps.
    cv.box(20, 306, 107, 331, kBlue);
    cv.vline(28, 307, 330, kBlack);
    cv.vline(99, 307, 330, kBlack);
    // Tie rods along the body.
    cv.hline(29, 98, 309, kLightBlue);
    cv.hline(29, 98, 328, kLightBlue);
    // Air ports on the caps.
    for (int x : {22, 101}) {
        cv.box(x, 314, x + 4, 323, kLightGrey);
        cv.set(x + 2, 318, kBlack);
        cv.set(x + 2, 319, kBlack);
    }
    // Feet on the base plate.
    cv.hline(21, 27, 332, kBlack);
    cv.hline(100, 106, 332, kBlack);

    // Sensor rail, then the two sensor marks across it.
    cv.box(22, 301, 105, 304, kLightGrey);
    for (int x : {25, 89}) {
        cv.box(x, 293, x + 12, 305, kGreen);
    }
    smallTextCentred(cv, 25, 37, 280, "A0", kBlack);
    smallTextCentred(cv, 89, 101, 280, "A1", kBlack);

    // Piston rod, out to the foot of the magazine; its edges match the rod
    // stub of the pusher sprite.
    cv.hline(108, 162, 316, kBlack);
    cv.fill(108, 317, 162, 321, kLightGrey);
    cv.hline(108, 162, 322, kBlack);
}

void drawMagazine(Canvas& cv) {
    // Walls from the rim down to the slot through which the pusher passes
    // (rows 308-330 belong to the pusher's sprites); near the foot they are
    // dotted, as the tube is cut open there.
    for (int y = 171; y <= 307; ++y) {
        const bool dotted = y >= 286;
        if (!dotted || y % 2 == 0) {
            cv.set(167, y, kBlack);
            cv.set(205, y, kBlack);
        }
        if (!dotted) {
            cv.set(168, y, kLightGrey);
            cv.set(204, y, kLightGrey);
        }
    }
    // Rim at the top.
    cv.hline(165, 207, 171, kBlack);
    cv.hline(165, 207, 172, kBlack);
    // Foot.
    cv.hline(167, 205, 331, kBlack);
    cv.hline(167, 205, 332, kBlack);
    for (int top : {178, 201, 224, 247, 270, 293, 316}) {
        workpiece(cv, 172, top);
    }
}

void drawBasePlate(Canvas& cv) {
    cv.box(7, 333, 258, 338, kTeal);
    // Limit switch at the end of the stroke.
    cv.box(248, 323, 256, 331, kGreen);
    cv.hline(247, 257, 332, kBlack);
}

void drawRotaryUnit(Canvas& cv) {
    cv.ellipse(320, 321, 48.5, 49.5, kRed, kBlack, true);
    cv.ellipse(319, 319, 23.5, 23.5, kLightBlue, kBlack, true);
    cv.hline(273, 367, 321, kBlack);
    // Shaft housing and the base.
    cv.box(300, 321, 340, 326, kLightGrey);
    cv.box(272, 326, 368, 339, kTeal);
    // Axle in the centre of the turning disc.
    cv.box(317, 317, 321, 321, kLightGrey);
    // Position sensors at the two ends of the swing.
    cv.box(276, 305, 290, 316, kGreen);
    cv.box(346, 298, 361, 311, kGreen);
    smallTextCentred(cv, 276, 290, 329, "B0", kLightCyan);
    smallTextCentred(cv, 346, 361, 329, "B1", kLightCyan);
}

void drawConveyor(Canvas& cv) {
    // Frame with legs.
    cv.box(380, 322, 621, 327, kRed);
    for (int x : {386, 494, 606}) {
        cv.box(x, 327, x + 6, 339, kRed);
    }
    // Belt over its two end rollers.
    cv.box(381, 312, 620, 321, kLightCyan);
    for (double x : {381.5, 619.5}) {
        cv.ellipse(x, 316.5, 4.6, 4.6, kBrown);
        cv.fill(static_cast<int>(x), 316, static_cast<int>(x) + 1, 317, kBlack);
    }
    // Drive: motor box with its pulley, belted up to the right roller.
    cv.box(576, 322, 598, 336, kDarkGreen);
    QPainter p(&cv.image());
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(QColor::fromRgb(kBlack), 1));
    p.drawLine(590, 326, 616, 314);
    p.drawLine(594, 331, 623, 318);
    p.end();
    cv.ellipse(592, 328.5, 3.5, 3.5, kLightGrey);
    cv.set(592, 328, kBlack);
}

void drawDetector(Canvas& cv) {
    // Bracket from the end stop up and over to the detector.
    cv.box(629, 279, 633, 292, kLightGrey);
    cv.box(588, 279, 633, 283, kLightGrey);
    cv.fill(630, 280, 632, 282, kLightGrey);
    cv.box(575, 271, 588, 292, kTeal);
    cv.box(577, 273, 586, 279, kGreen);
    cv.fill(578, 274, 585, 278, kGreen);
    cv.ellipse(581.5, 286, 3.5, 3.5, kRed);
}

QImage drawFondo() {
    Canvas cv(640, 436, kField);
    drawTexts(cv);
    drawCylinder(cv);
    drawMagazine(cv);
    drawBasePlate(cv);
    drawRotaryUnit(cv);
    drawConveyor(cv);
    drawDetector(cv);
    // End stop past the belt.
    cv.box(626, 293, 639, 324, kMagenta);
    // Bench.
    cv.fill(0, 340, 639, 368, kMagenta);
    cv.hline(0, 639, 340, kBlack);
    cv.hline(0, 639, 368, kBlack);
    smallTextCentred(cv, 241, 263, 347, "F.C.1", kBlack);
    // Foot with its panel.
    cv.fill(0, 369, 639, 435, kBlue);
    cv.box(160, 374, 516, 424, kTeal);
    return cv.image();
}

} // namespace drawassets
