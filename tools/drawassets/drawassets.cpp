// Draws plcmon's pictures: the station background, the five sprites, the
// program icon, the diskette glyph and the cylinder picture of the credits box.
//
// Everything that the animation relies on is drawn pixel by pixel (no
// antialiasing), so outlines are one clean pixel wide and the sprites' margins
// are exactly the background's field colour. Only the cylinder picture is a
// shaded grey-scale drawing.
//
// Usage: QT_QPA_PLATFORM=offscreen drawassets [output-dir]

#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QSet>
#include <QStringList>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string_view>
#include <vector>

namespace {

// The background's colours; the sprites add a few of their own.
constexpr QRgb kField = 0xFFFFFF80; // pale yellow
constexpr QRgb kBlack = 0xFF000000;
constexpr QRgb kBlue = 0xFF0000FF;
constexpr QRgb kLightGrey = 0xFFC0C0C0;
constexpr QRgb kGreen = 0xFF00FF00;  // bright green: sensor marks
constexpr QRgb kOrange = 0xFFFF8040; // workpieces
constexpr QRgb kTeal = 0xFF008080;
constexpr QRgb kRed = 0xFFFF0000;
constexpr QRgb kLightBlue = 0xFF0080FF;
constexpr QRgb kLightCyan = 0xFF80FFFF;
constexpr QRgb kBrown = 0xFF804000;
constexpr QRgb kDarkGreen = 0xFF008000;
constexpr QRgb kMagenta = 0xFFFF0080;

constexpr QRgb kDarkGrey = 0xFF808080;
constexpr QRgb kWhite = 0xFFFFFFFF;
constexpr QRgb kViolet = 0xFF8000FF;
constexpr QRgb kNavy = 0xFF000080;
constexpr QRgb kOlive = 0xFF808000; // transparent colour of the glyph

// Pixel-exact drawing on an RGB32 image; all ranges are inclusive.
class Canvas {
  public:
    Canvas(int w, int h, QRgb fill) : m_img(w, h, QImage::Format_RGB32) { m_img.fill(fill); }

    QImage& image() { return m_img; }

    void set(int x, int y, QRgb c) {
        if (m_img.rect().contains(x, y)) {
            m_img.setPixel(x, y, c);
        }
    }
    QRgb get(int x, int y) const { return m_img.pixel(x, y); }

    void fill(int x0, int y0, int x1, int y1, QRgb c) {
        for (int y = y0; y <= y1; ++y) {
            for (int x = x0; x <= x1; ++x) {
                set(x, y, c);
            }
        }
    }
    void hline(int x0, int x1, int y, QRgb c) { fill(x0, y, x1, y, c); }
    void vline(int x, int y0, int y1, QRgb c) { fill(x, y0, x, y1, c); }

    // Filled rectangle with a one-pixel outline on its own edge pixels.
    void box(int x0, int y0, int x1, int y1, QRgb fillColour, QRgb outline = kBlack) {
        fill(x0, y0, x1, y1, outline);
        if (x1 - x0 >= 2 && y1 - y0 >= 2) {
            fill(x0 + 1, y0 + 1, x1 - 1, y1 - 1, fillColour);
        }
    }

    // Any shape given by an inside test over a bounding box: inside pixels
    // with an outside 4-neighbour form the outline, so every outline is one
    // pixel wide and closed.
    void shape(int x0, int y0, int x1, int y1, const std::function<bool(int, int)>& inside, QRgb fillColour,
               QRgb outline = kBlack) {
        auto in = [&](int x, int y) { return x >= x0 && x <= x1 && y >= y0 && y <= y1 && inside(x, y); };
        for (int y = y0; y <= y1; ++y) {
            for (int x = x0; x <= x1; ++x) {
                if (!in(x, y)) {
                    continue;
                }
                const bool edge = !in(x - 1, y) || !in(x + 1, y) || !in(x, y - 1) || !in(x, y + 1);
                set(x, y, edge ? outline : fillColour);
            }
        }
    }

    // Ellipse through pixel centres; 'upperOnly' keeps the half above cy.
    void ellipse(double cx, double cy, double rx, double ry, QRgb fillColour, QRgb outline = kBlack,
                 bool upperOnly = false) {
        const int x0 = static_cast<int>(std::floor(cx - rx));
        const int x1 = static_cast<int>(std::ceil(cx + rx));
        const int y0 = static_cast<int>(std::floor(cy - ry));
        const int y1 = upperOnly ? static_cast<int>(std::floor(cy)) : static_cast<int>(std::ceil(cy + ry));
        shape(
            x0, y0, x1, y1,
            [=](int x, int y) {
                const double dx = (x - cx) / rx;
                const double dy = (y - cy) / ry;
                return dx * dx + dy * dy <= 1.0;
            },
            fillColour, outline);
    }

    // A picture given as rows of characters, one colour per character;
    // spaces are left untouched.
    void pattern(int x0, int y0, const std::vector<std::string_view>& rows,
                 const std::function<QRgb(char)>& colourOf) {
        for (std::size_t r = 0; r < rows.size(); ++r) {
            for (std::size_t c = 0; c < rows[r].size(); ++c) {
                if (rows[r][c] != ' ') {
                    set(x0 + static_cast<int>(c), y0 + static_cast<int>(r), colourOf(rows[r][c]));
                }
            }
        }
    }

  private:
    QImage m_img;
};

// ---------------------------------------------------------------------------
// Lettering

// A 5 x 8 pixel font for the small captions of the sensors: at this size a
// drawn glyph is crisper than any outline font.
const std::vector<std::string_view>& smallGlyph(char ch) {
    static const std::vector<std::string_view> a = {" ### ", "#   #", "#   #", "#   #",
                                                    "#####", "#   #", "#   #", "#   #"};
    static const std::vector<std::string_view> b = {"#### ", "#   #", "#   #", "#### ",
                                                    "#   #", "#   #", "#   #", "#### "};
    static const std::vector<std::string_view> c = {" ### ", "#   #", "#    ", "#    ",
                                                    "#    ", "#    ", "#   #", " ### "};
    static const std::vector<std::string_view> f = {"#####", "#    ", "#    ", "#### ",
                                                    "#    ", "#    ", "#    ", "#    "};
    static const std::vector<std::string_view> zero = {" ### ", "#   #", "#  ##", "# # #",
                                                       "##  #", "#   #", "#   #", " ### "};
    static const std::vector<std::string_view> one = {"  #  ", " ##  ", "# #  ", "  #  ",
                                                      "  #  ", "  #  ", "  #  ", "#####"};
    static const std::vector<std::string_view> dot = {"  ", "  ", "  ", "  ", "  ", "  ", "##", "##"};
    switch (ch) {
    case 'A':
        return a;
    case 'B':
        return b;
    case 'C':
        return c;
    case 'F':
        return f;
    case '0':
        return zero;
    case '1':
        return one;
    default:
        return dot;
    }
}

int smallTextWidth(std::string_view text) {
    int w = 0;
    for (char ch : text) {
        w += static_cast<int>(smallGlyph(ch)[0].size()) + 1;
    }
    return w - 1;
}

// Draws 'text' with its left edge at x0 and its top at y0.
void smallText(Canvas& cv, int x0, int y0, std::string_view text, QRgb colour) {
    int x = x0;
    for (char ch : text) {
        const auto& g = smallGlyph(ch);
        for (std::size_t r = 0; r < g.size(); ++r) {
            for (std::size_t col = 0; col < g[r].size(); ++col) {
                if (g[r][col] == '#') {
                    cv.set(x + static_cast<int>(col), y0 + static_cast<int>(r), colour);
                }
            }
        }
        x += static_cast<int>(g[0].size()) + 1;
    }
}

// Centred on the columns cx0..cx1.
void smallTextCentred(Canvas& cv, int cx0, int cx1, int y0, std::string_view text, QRgb colour) {
    const int w = smallTextWidth(text);
    smallText(cv, cx0 + (cx1 - cx0 + 1 - w) / 2, y0, text, colour);
}

struct Face {
    QString family;
    int weight = QFont::Bold;
    int stretch = 100;
};

// Renders one line without antialiasing into a scratch image and returns the
// part that holds ink, so boxes can be fitted to what is really drawn.
QImage renderLine(const QString& text, const Face& face, int pixelSize) {
    QFont font(face.family);
    font.setPixelSize(pixelSize);
    font.setWeight(static_cast<QFont::Weight>(face.weight));
    font.setStretch(face.stretch);
    font.setStyleStrategy(QFont::NoAntialias);
    font.setHintingPreference(QFont::PreferFullHinting);
    const QFontMetrics fm(font);
    const int w = fm.horizontalAdvance(text) + 2 * pixelSize;
    const int h = fm.height() + 2 * pixelSize;
    QImage scratch(w, h, QImage::Format_ARGB32);
    scratch.fill(Qt::transparent);
    {
        QPainter p(&scratch);
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setRenderHint(QPainter::TextAntialiasing, false);
        p.setFont(font);
        p.setPen(Qt::black);
        p.drawText(pixelSize, pixelSize + fm.ascent(), text);
    }
    int x0 = w;
    int y0 = h;
    int x1 = -1;
    int y1 = -1;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (qAlpha(scratch.pixel(x, y)) > 127) {
                x0 = std::min(x0, x);
                x1 = std::max(x1, x);
                y0 = std::min(y0, y);
                y1 = std::max(y1, y);
            }
        }
    }
    if (x1 < 0) {
        return {};
    }
    return scratch.copy(x0, y0, x1 - x0 + 1, y1 - y0 + 1);
}

// The largest pixel size at which every line's ink fits its box.
int fitSize(const QStringList& lines, const std::vector<QRect>& boxes, const Face& face) {
    for (int size = 60; size > 6; --size) {
        bool fits = true;
        for (int i = 0; i < lines.size() && fits; ++i) {
            const QImage ink = renderLine(lines[i], face, size);
            fits = ink.width() <= boxes[static_cast<std::size_t>(i)].width() &&
                   ink.height() <= boxes[static_cast<std::size_t>(i)].height();
        }
        if (fits) {
            return size;
        }
    }
    return 7;
}

enum class Align { Left, Centre };

// Puts the ink of one line into its box in a single colour, vertically
// aligned on the box's bottom so lines of one block share a baseline look.
void inkLine(Canvas& cv, const QRect& box, const QString& text, const Face& face, int size, QRgb colour,
             Align align) {
    const QImage ink = renderLine(text, face, size);
    const int left = align == Align::Left ? box.left() : box.left() + (box.width() - ink.width()) / 2;
    const int top = box.top() + (box.height() - ink.height()) / 2;
    for (int y = 0; y < ink.height(); ++y) {
        for (int x = 0; x < ink.width(); ++x) {
            if (qAlpha(ink.pixel(x, y)) > 127) {
                cv.set(left + x, top + y, colour);
            }
        }
    }
}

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

// ---------------------------------------------------------------------------
// Icon, glyph and the credits picture

// The sixteen colours of the icon's palette.
const QList<QRgb>& sixteenColours() {
    static const QList<QRgb> colours = {
        0xFF000000, 0xFF800000, 0xFF008000, 0xFF808000, 0xFF000080, 0xFF800080, 0xFF008080, 0xFFC0C0C0,
        0xFF808080, 0xFFFF0000, 0xFF00FF00, 0xFFFFFF00, 0xFF0000FF, 0xFFFF00FF, 0xFF00FFFF, 0xFFFFFFFF};
    return colours;
}

QImage drawIcono() {
    Canvas cv(32, 32, kRed);
    cv.fill(2, 2, 29, 29, kBlue);
    // Stand: a post on a foot.
    cv.fill(13, 19, 15, 25, kDarkGrey);
    cv.vline(13, 19, 25, kLightGrey);
    cv.box(7, 25, 21, 27, kLightGrey, kDarkGrey);

    // The dish opens to the upper right: drawn in a frame turned by 45
    // degrees, in which x runs along the rim and y into the bowl.
    QPainter p(&cv.image());
    p.setRenderHint(QPainter::Antialiasing, false);
    p.translate(14.5, 14.5);
    p.rotate(45);
    p.setPen(QPen(QColor::fromRgb(kDarkGrey), 1));
    p.setBrush(QColor::fromRgb(kLightGrey));
    p.drawEllipse(QPointF(0, 2.5), 11, 6.5); // back of the bowl
    p.setPen(QPen(QColor::fromRgb(kLightGrey), 1));
    p.setBrush(QColor::fromRgb(kWhite));
    p.drawEllipse(QPointF(0, 0), 11, 4.5); // inside of the bowl
    // Feed: struts from the rim to the horn at the focus.
    p.setPen(QPen(QColor::fromRgb(kDarkGrey), 1));
    p.drawLine(QPointF(-8, -1), QPointF(0, -9));
    p.drawLine(QPointF(8, -1), QPointF(0, -9));
    p.drawLine(QPointF(0, 0), QPointF(0, -9));
    p.end();
    cv.fill(21, 6, 22, 7, kDarkGrey);
    // Signal waves from the horn.
    p.begin(&cv.image());
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(QColor(255, 255, 0), 1));
    for (double r : {2.5, 5.0}) {
        p.drawArc(QRectF(21.5 - r, 8.0 - r, 2 * r, 2 * r), 5 * 16, 80 * 16);
    }
    p.end();
    return cv.image().convertToFormat(QImage::Format_Indexed8, sixteenColours(), Qt::ThresholdDither);
}

// The icon for launchers, drawn for each size from the same design in the
// 32-unit frame of the window icon: the border snapped to whole pixels,
// lines no thinner than one pixel, the small sizes with fewer details.
QImage drawIconoEscalado(int n) {
    QImage img(n, n, QImage::Format_ARGB32);
    img.fill(QColor::fromRgb(kRed));
    const int borde = std::max(1, int(std::lround(2.0 * n / 32)));
    QPainter p(&img);
    const QRect campo(borde, borde, n - 2 * borde, n - 2 * borde);
    p.fillRect(campo, QColor::fromRgb(kBlue));
    p.setClipRect(campo); // the border stays whole
    p.setRenderHint(QPainter::Antialiasing, true);
    const double u = n / 32.0;
    p.scale(u, u);
    const double linea = std::max(1.0 / u, 0.75);
    const bool pequeno = n < 24;

    // The dish, opening to the upper right.
    p.save();
    p.translate(14.5, 14.5);
    p.rotate(45);
    p.setPen(QPen(QColor::fromRgb(kDarkGrey), linea));
    p.setBrush(QColor::fromRgb(kLightGrey));
    p.drawEllipse(QPointF(0, 2.5), 11, 6.5); // back of the bowl
    p.setPen(QPen(QColor::fromRgb(kLightGrey), linea));
    p.setBrush(QColor::fromRgb(kWhite));
    p.drawEllipse(QPointF(0, 0), 11, 4.5); // inside of the bowl
    p.setPen(QPen(QColor::fromRgb(kDarkGrey), linea, Qt::SolidLine, Qt::RoundCap));
    if (!pequeno) { // struts from the rim to the horn
        p.drawLine(QPointF(-8, -1), QPointF(0, -9));
        p.drawLine(QPointF(8, -1), QPointF(0, -9));
    }
    p.drawLine(QPointF(0, 0), QPointF(0, -9));
    p.restore();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgb(kDarkGrey));
    p.drawRect(QRectF(21, 6, 2, 2)); // the horn

    // Stand: a post under the bowl on a foot.
    p.setBrush(QColor::fromRgb(kDarkGrey));
    p.drawRect(QRectF(13, 20, 3, 6));
    p.setBrush(QColor::fromRgb(kLightGrey));
    p.drawRect(QRectF(13, 20, 1, 6));
    p.setPen(QPen(QColor::fromRgb(kDarkGrey), linea));
    p.drawRect(QRectF(7.5, 25.5, 14, 2));

    // Signal waves from the horn.
    p.setPen(QPen(QColor(255, 255, 0), std::max(linea, 1.0), Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    for (double r : pequeno ? std::vector<double>{4.0} : std::vector<double>{2.5, 5.0}) {
        p.drawArc(QRectF(21.5 - r, 8 - r, 2 * r, 2 * r), 5 * 16, 80 * 16);
    }
    p.end();
    return img;
}

QImage drawDisquete() {
    Canvas cv(32, 16, kOlive);
    const std::vector<std::string_view> glyph = {
        "                ", //
        " kkkkkkkkkkkkk  ", //
        " knnksssnnsknnk ", //
        " knnksssnnsknnk ", //
        " knnksssnnsknnk ", //
        " knnksssnnsknnk ", //
        " knnkkkkkkkknnk ", //
        " knnnnnnnnnnnnk ", //
        " knkkkkkkkkkknk ", //
        " knkwwwwwwwwknk ", //
        " knkwggggggwknk ", //
        " knkwwwwwwwwknk ", //
        " knkwggggggwknk ", //
        " knkwwwwwwwwknk ", //
        " kkkkkkkkkkkkkk ", //
        "                ", //
    };
    auto colourOf = [](char ch) {
        switch (ch) {
        case 'k':
            return kBlack;
        case 'n':
            return kNavy;
        case 's':
            return kLightGrey;
        case 'g':
            return kDarkGrey;
        default:
            return kWhite;
        }
    };
    cv.pattern(0, 0, glyph, colourOf);
    // The greyed twin: only the lines of the glyph, in grey over a white
    // shadow, as disabled buttons show their glyphs.
    auto line = [&](int x, int y) {
        const char ch = glyph[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
        return ch == 'k' || ch == 'g';
    };
    for (int y = 0; y < 15; ++y) {
        for (int x = 0; x < 15; ++x) {
            if (line(x, y)) {
                cv.set(16 + x + 1, y + 1, kWhite);
            }
        }
    }
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            if (line(x, y)) {
                cv.set(16 + x, y, kDarkGrey);
            }
        }
    }
    return cv.image();
}

QImage drawCilindro() {
    QImage img(219, 219, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, true);
    auto grey = [](int v) { return QColor(v, v, v); };
    // Kept clear of the left edge: the credits panel writes its lines over it.
    p.translate(30, 10);
    p.scale(0.86, 0.86);

    // Soft shadow on the ground.
    {
        QRadialGradient g(QPointF(100, 176), 100);
        g.setColorAt(0, grey(185));
        g.setColorAt(1, grey(255));
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.save();
        p.translate(100, 176);
        p.scale(1.0, 0.12);
        p.drawEllipse(QPointF(0, 0), 100, 100);
        p.restore();
    }

    // Piston rod: a polished cylinder with a thread on its outer part.
    const QRectF rod(128, 99, 80, 26);
    {
        QLinearGradient g(rod.topLeft(), rod.bottomLeft());
        g.setColorAt(0.0, grey(120));
        g.setColorAt(0.3, grey(245));
        g.setColorAt(0.55, grey(190));
        g.setColorAt(1.0, grey(80));
        p.setPen(QPen(grey(60), 1.2));
        p.setBrush(g);
        p.drawRoundedRect(rod, 3, 3);
        // Thread: slanted grooves.
        p.setPen(QPen(grey(70), 1.4));
        for (double x = 166; x <= 204; x += 3.5) {
            p.drawLine(QPointF(x, rod.top() + 1), QPointF(x - 3, rod.bottom() - 1));
        }
        p.setPen(QPen(grey(235), 0.8));
        for (double x = 167.7; x <= 204; x += 3.5) {
            p.drawLine(QPointF(x, rod.top() + 2), QPointF(x - 3, rod.bottom() - 2));
        }
        // End face chamfer.
        p.setPen(QPen(grey(60), 1.2));
        p.setBrush(grey(170));
        p.drawRoundedRect(QRectF(204, 100, 6, 24), 2, 2);
    }

    // Hex nut on the thread: three visible flats.
    {
        const QRectF nut(176, 90, 13, 44);
        QLinearGradient g(nut.topLeft(), nut.bottomLeft());
        g.setColorAt(0.0, grey(110));
        g.setColorAt(0.28, grey(150));
        g.setColorAt(0.29, grey(225));
        g.setColorAt(0.70, grey(190));
        g.setColorAt(0.71, grey(120));
        g.setColorAt(1.0, grey(90));
        p.setPen(QPen(grey(50), 1.2));
        p.setBrush(g);
        p.drawRoundedRect(nut, 2, 2);
    }

    // Body: a square extruded profile, short and wide as compact cylinders are.
    const QRectF body(14, 56, 118, 114);
    {
        QLinearGradient g(body.topLeft(), body.bottomLeft());
        g.setColorAt(0.0, grey(250));
        g.setColorAt(0.08, grey(215));
        g.setColorAt(0.5, grey(185));
        g.setColorAt(0.92, grey(140));
        g.setColorAt(1.0, grey(100));
        p.setPen(QPen(grey(55), 1.5));
        p.setBrush(g);
        p.drawRoundedRect(body, 8, 8);
        // Front and rear faces, seen edge-on.
        p.setPen(QPen(grey(120), 1.0));
        p.drawLine(QPointF(24, 58), QPointF(24, 168));
        p.drawLine(QPointF(122, 58), QPointF(122, 168));
        // Sensor slots along the profile.
        for (double y : {68.0, 158.0}) {
            p.setPen(QPen(grey(90), 2.0));
            p.drawLine(QPointF(26, y), QPointF(120, y));
            p.setPen(QPen(grey(235), 1.0));
            p.drawLine(QPointF(26, y + 2), QPointF(120, y + 2));
        }
        // Rod bearing on the front face.
        p.setPen(QPen(grey(55), 1.2));
        p.setBrush(grey(150));
        p.drawRoundedRect(QRectF(131, 93, 7, 38), 2, 2);
    }

    // Two air ports with their threaded bores, and the fixing screws.
    for (double x : {48.0, 98.0}) {
        QRadialGradient g(QPointF(x - 2, 111), 12);
        g.setColorAt(0.0, grey(235));
        g.setColorAt(1.0, grey(140));
        p.setPen(QPen(grey(50), 1.2));
        p.setBrush(g);
        p.drawEllipse(QPointF(x, 113), 11, 11);
        p.setBrush(grey(40));
        p.drawEllipse(QPointF(x, 113), 5.5, 5.5);
        p.setPen(QPen(grey(110), 0.8));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(x, 113), 7.5, 7.5);
    }
    for (QPointF c : {QPointF(30, 82), QPointF(116, 82), QPointF(30, 144), QPointF(116, 144)}) {
        p.setPen(QPen(grey(60), 1.0));
        p.setBrush(grey(200));
        p.drawEllipse(c, 4, 4);
        p.setPen(QPen(grey(60), 1.4));
        p.drawLine(c + QPointF(-2.5, 0), c + QPointF(2.5, 0));
        p.drawLine(c + QPointF(0, -2.5), c + QPointF(0, 2.5));
    }
    p.end();
    return img.convertToFormat(QImage::Format_Grayscale8);
}

// Stores a picture in palette form with exactly the colours it uses.
QImage paletted(const QImage& img) {
    QSet<QRgb> seen;
    QList<QRgb> table;
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            const QRgb c = img.pixel(x, y) | 0xFF000000;
            if (!seen.contains(c)) {
                seen.insert(c);
                table.append(c);
            }
        }
    }
    if (table.size() > 256) {
        return img;
    }
    return img.convertToFormat(QImage::Format_Indexed8, table, Qt::ThresholdDither);
}

bool save(const QImage& img, const QDir& dir, const char* name) {
    const QString path = dir.filePath(QString::fromLatin1(name));
    if (!img.save(path, "PNG")) {
        std::fprintf(stderr, "drawassets: cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s %dx%d\n", qPrintable(path), img.width(), img.height());
    return true;
}

bool loadFonts() {
    const QStringList files{"/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf",
                            "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf"};
    for (const QString& f : files) {
        if (QFontDatabase::addApplicationFont(f) < 0) {
            std::fprintf(stderr, "drawassets: font %s missing (Debian package fonts-liberation2)\n",
                         qPrintable(f));
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    if (!loadFonts()) {
        return 1;
    }
    const QDir dir(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(PLCMON_ASSETS_DIR));
    if (!dir.exists()) {
        std::fprintf(stderr, "drawassets: no directory %s\n", qPrintable(dir.path()));
        return 1;
    }
    bool ok = true;
    ok = save(paletted(drawFondo()), dir, "fondo.png") && ok;
    ok = save(paletted(drawPieza()), dir, "pieza.png") && ok;
    ok = save(paletted(drawEmpujador()), dir, "empujador.png") && ok;
    ok = save(paletted(drawEmpujadorPieza()), dir, "empujador_pieza.png") && ok;
    ok = save(paletted(drawVentosa(false)), dir, "ventosa.png") && ok;
    ok = save(paletted(drawVentosa(true)), dir, "ventosa_pieza.png") && ok;
    ok = save(drawIcono(), dir, "icono.png") && ok;
    ok = save(paletted(drawDisquete()), dir, "disquete.png") && ok;
    ok = save(drawCilindro(), dir, "cilindro.png") && ok;
    // Launchers' icons; the 32-pixel one is icono.png itself.
    for (int n : {16, 24, 48, 64, 128, 256}) {
        const QString carpeta = QStringLiteral("hicolor/%1x%1").arg(n);
        if (!dir.mkpath(carpeta)) {
            std::fprintf(stderr, "drawassets: cannot make %s\n", qPrintable(dir.filePath(carpeta)));
            ok = false;
            continue;
        }
        const std::string nombre = (carpeta + QStringLiteral("/plcmon.png")).toStdString();
        ok = save(drawIconoEscalado(n), dir, nombre.c_str()) && ok;
    }
    return ok ? 0 : 1;
}
