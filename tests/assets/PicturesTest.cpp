// Checks the pictures that the animation and the windows rely on: sizes,
// the field colour, the sprites' margins and where the background puts the
// elements that the lamps and the sprites sit on.

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QSet>
#include <QString>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Loads the program's pictures from the Qt resources, and the launcher icons from a directory, and
// compares their pixels with the coordinates the drawing code uses. Sprites are drawn opaquely
// with nothing erased first, so their margins, the background below them and the blocks under the
// lamps have to agree to the pixel. The tests load through load(), name areas with span() and
// check them with allOf() and outlinedBlock(), which say which pixel is wrong. Colours are
// compared without their alpha byte, since qRgb sets it. A global environment keeps a
// QGuiApplication alive while the tests run.
constexpr QRgb kField = qRgb(255, 255, 128);
constexpr QRgb kBlack = qRgb(0, 0, 0);
constexpr QRgb kBlue = qRgb(0, 0, 255);
constexpr QRgb kLightGrey = qRgb(192, 192, 192);
constexpr QRgb kGreen = qRgb(0, 255, 0);
constexpr QRgb kOrange = qRgb(255, 128, 64);
constexpr QRgb kTeal = qRgb(0, 128, 128);
constexpr QRgb kRed = qRgb(255, 0, 0);
constexpr QRgb kLightBlue = qRgb(0, 128, 255);
constexpr QRgb kLightCyan = qRgb(128, 255, 255);
constexpr QRgb kBrown = qRgb(128, 64, 0);
constexpr QRgb kDarkGreen = qRgb(0, 128, 0);
constexpr QRgb kMagenta = qRgb(255, 0, 128);
constexpr QRgb kOlive = qRgb(128, 128, 0);
constexpr QRgb kDarkGrey = qRgb(128, 128, 128);
constexpr QRgb kWhite = qRgb(255, 255, 255);

// Qt needs a platform for its GUI types; without a display tests use the
// offscreen one.
class QtEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        // A platform chosen by the caller is kept. This has to come before the application is
        // constructed, because Qt picks its platform plugin there.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
        // QGuiApplication keeps a reference to argc and uses argv for as long as it lives, so
        // these have to outlast SetUp; hence static.
        static int argc = 1;
        static char name[] = "assets_tests";
        static char* argv[] = {name, nullptr};
        m_app = std::make_unique<QGuiApplication>(argc, argv);
    }
    // Ends the application while the test run is still in order, instead of leaving it to static
    // destruction, when GoogleTest deletes its environments.
    void TearDown() override { m_app.reset(); }

  private:
    std::unique_ptr<QGuiApplication> m_app;
};

// The variable exists only so that the registration runs during static initialisation, before the
// tests start. GoogleTest owns the environment from then on, so it must not be deleted here.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// A picture that is absent comes back as a null image for the caller to assert on. Others are
// brought to RGB32, so that pixel() reads the same way whatever format the file is stored in.
QImage load(const char* name) {
    QImage img(QStringLiteral(":/plcmon/") + QString::fromLatin1(name));
    return img.isNull() ? img : img.convertToFormat(QImage::Format_RGB32);
}

// The mask drops the alpha byte, so kField prints as #ffff80 and not with a leading ff.
QString hex(QRgb c) {
    return QString::asprintf("#%06x", c & 0xFFFFFF);
}

// Inclusive column and row ranges, as the layout tables give them.
QRect span(int x0, int y0, int x1, int y1) {
    // The two-point QRect constructor counts both corners as inside: span(5, 4, 33, 18) is 29 wide
    // and 15 high.
    return QRect(QPoint(x0, y0), QPoint(x1, y1));
}

// Every pixel of 'r' has colour 'c'; reports the first one that has not.
::testing::AssertionResult allOf(const QImage& img, const QRect& r, QRgb c) {
    // right() and bottom() are the last column and row inside the rectangle, hence <=. An empty
    // rectangle has no pixels to visit and passes.
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            // Checked before pixel(), which gives no defined colour outside the image; a rectangle
            // that sticks out fails with its coordinates instead.
            if (!img.rect().contains(x, y)) {
                return ::testing::AssertionFailure() << "(" << x << "," << y << ") outside the picture";
            }
            const QRgb got = img.pixel(x, y) & 0xFFFFFF;
            if (got != (c & 0xFFFFFF)) {
                return ::testing::AssertionFailure()
                       << "(" << x << "," << y << ") is " << hex(got).toStdString() << ", expected "
                       << hex(c).toStdString();
            }
        }
    }
    return ::testing::AssertionSuccess();
}

// A block with a one-pixel black outline exactly on 'r' and 'fill' inside.
::testing::AssertionResult outlinedBlock(const QImage& img, const QRect& r, QRgb fill) {
    // The four sides are rectangles one pixel thick that share their corners, so a wrong corner is
    // reported by whichever side comes first.
    for (const QRect& edge :
         {span(r.left(), r.top(), r.right(), r.top()), span(r.left(), r.bottom(), r.right(), r.bottom()),
          span(r.left(), r.top(), r.left(), r.bottom()), span(r.right(), r.top(), r.right(), r.bottom())}) {
        auto res = allOf(img, edge, kBlack);
        if (!res) {
            return res << " on the outline";
        }
    }
    // Shrinks the block by one pixel on each side to leave the outline out: for span(5, 4, 33, 18)
    // the fill is columns 6 to 32 and rows 5 to 17.
    return allOf(img, r.adjusted(1, 1, -1, -1), fill);
}

struct Picture {
    const char* name;
    int width;
    int height;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Picture. Without it a failure would show the parameter as raw bytes.
void PrintTo(const Picture& p, std::ostream* os) {
    *os << p.name;
}

class PictureSize : public ::testing::TestWithParam<Picture> {};

// Test names may hold only letters, digits and underscores, so the name is cut at its first dot:
// empujador_pieza.png becomes empujador_pieza. Two pictures that differ only after the dot would
// clash.
std::string pictureName(const ::testing::TestParamInfo<Picture>& p) {
    const std::string n = p.param.name;
    return n.substr(0, n.find('.'));
}

TEST_P(PictureSize, LoadsFromResourcesWithItsSize) {
    const Picture& p = GetParam();
    const QImage img = load(p.name);
    ASSERT_FALSE(img.isNull()) << p.name;
    EXPECT_EQ(img.width(), p.width);
    EXPECT_EQ(img.height(), p.height);
}

// The coordinates in the tests below rest on these sizes: with 640 by 436, the last column of
// fondo.png is 639 and its last row 435.
INSTANTIATE_TEST_SUITE_P(All, PictureSize,
                         ::testing::Values(Picture{"fondo.png", 640, 436}, Picture{"pieza.png", 34, 19},
                                           Picture{"empujador.png", 46, 23},
                                           Picture{"empujador_pieza.png", 73, 23},
                                           Picture{"ventosa.png", 32, 70},
                                           Picture{"ventosa_pieza.png", 35, 86}, Picture{"icono.png", 32, 32},
                                           Picture{"disquete.png", 32, 16},
                                           Picture{"cilindro.png", 219, 219}),
                         pictureName);

// The margins each motion relies on: field-coloured rectangles of a sprite,
// and a rectangle next to them that must hold some of the drawing, so a
// margin is neither missing nor wider than the motion expects.
struct Margins {
    // The two lists are judged differently: every pixel of a field rectangle must have the field
    // colour, while a drawn rectangle needs just one pixel that has not.
    const char* name;
    std::vector<QRect> field;
    std::vector<QRect> drawn;
};

// A margin wipes what the frame before left behind, so it must be at least as wide as a step. The
// pusher moves 2 pixels and has two free columns at its right; the piece on the belt moves 4 and
// has five at its left. The arm moves along a circle of radius 90 by 2 degrees, about 3.1 pixels,
// against margins of three or more.
TEST(SpriteMargins, FieldWhereTheMotionNeedsItAndDrawingRightNextToIt) {
    const std::vector<Margins> table = {
        {"pieza.png", {span(0, 0, 4, 18), span(0, 0, 33, 3)}, {span(5, 4, 5, 18), span(5, 4, 33, 4)}},
        {"empujador.png",
         {span(44, 0, 45, 22), span(0, 0, 1, 7), span(0, 15, 1, 22)},
         {span(43, 0, 43, 22), span(2, 0, 2, 22)}},
        {"empujador_pieza.png", {span(0, 0, 1, 7), span(0, 15, 1, 22), span(44, 0, 72, 7)}, {}},
        {"ventosa.png",
         {span(0, 0, 31, 2), span(0, 67, 31, 69), span(0, 0, 4, 69), span(26, 0, 31, 69)},
         {span(0, 3, 31, 3), span(0, 66, 31, 66), span(5, 0, 5, 69), span(25, 0, 25, 69)}},
        {"ventosa_pieza.png",
         {span(0, 0, 34, 2), span(0, 83, 34, 85), span(0, 0, 2, 85), span(32, 0, 34, 85)},
         {span(0, 3, 34, 3), span(0, 82, 34, 82), span(3, 0, 3, 85), span(31, 0, 31, 85)}},
    };
    for (const Margins& m : table) {
        SCOPED_TRACE(m.name);
        const QImage img = load(m.name);
        ASSERT_FALSE(img.isNull());
        for (const QRect& r : m.field) {
            EXPECT_TRUE(allOf(img, r, kField));
        }
        // For empujador_pieza.png this list is empty, so only its margins are tested here; the
        // piece at its right edge is checked by the workpiece test.
        for (const QRect& r : m.drawn) {
            bool any = false;
            for (int y = r.top(); y <= r.bottom(); ++y) {
                for (int x = r.left(); x <= r.right(); ++x) {
                    any = any || (img.pixel(x, y) & 0xFFFFFF) != (kField & 0xFFFFFF);
                }
            }
            EXPECT_TRUE(any) << "nothing drawn in " << r.x() << "," << r.y() << " " << r.width() << "x"
                             << r.height();
        }
    }
}

// Each outward step shifts the sprite 2 pixels, so columns 0 and 1 of the frame before stay
// uncovered. Repeated step after step, these stubs join into the piston rod: a black row, five
// grey ones and a black row, rows 8 to 14.
TEST(SpriteMargins, PusherRodStubBuildsTheRod) {
    for (const char* name : {"empujador.png", "empujador_pieza.png"}) {
        SCOPED_TRACE(name);
        const QImage img = load(name);
        ASSERT_FALSE(img.isNull());
        EXPECT_TRUE(allOf(img, span(0, 8, 1, 8), kBlack));
        EXPECT_TRUE(allOf(img, span(0, 9, 1, 13), kLightGrey));
        EXPECT_TRUE(allOf(img, span(0, 14, 1, 14), kBlack));
    }
}

// The piece is 29 by 15 pixels in all three sprites, so it keeps its size as it passes from the
// pusher to the gripper and on to the belt.
TEST(SpriteMargins, WorkpiecesAreOutlinedOrangeBlocksWhereTheLayoutPutsThem) {
    const struct {
        const char* name;
        QRect piece;
    } table[] = {
        {"pieza.png", span(5, 4, 33, 18)},
        {"empujador_pieza.png", span(44, 8, 72, 22)},
        {"ventosa_pieza.png", span(3, 68, 31, 82)},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        const QImage img = load(row.name);
        ASSERT_FALSE(img.isNull());
        EXPECT_TRUE(outlinedBlock(img, row.piece, kOrange));
    }
}

// The tick changes from one sprite to the other between positions 4 and 5. With the first 44
// columns identical, the pusher itself does not jump at that change; columns 44 and 45 are margin
// in one and piece in the other.
TEST(SpriteMargins, PusherWithPieceIsThePusherWithAPieceInFront) {
    const QImage alone = load("empujador.png");
    const QImage both = load("empujador_pieza.png");
    ASSERT_FALSE(alone.isNull());
    ASSERT_FALSE(both.isNull());
    EXPECT_EQ(both.copy(0, 0, 44, 23), alone.copy(0, 0, 44, 23));
}

// Draws one sprite into a paint box sized canvas that starts in a colour no
// picture uses, the way the tick draws it: opaque and clipped to the box.
QImage drawnInBox(const QImage& sprite, int x, int y, QSize box) {
    // The box size is the canvas size, so QPainter does the clipping. Pixels the sprite leaves
    // uncovered keep the odd start colour and cannot pass for part of a picture.
    QImage canvas(box, QImage::Format_RGB32);
    canvas.fill(qRgb(1, 2, 3));
    QPainter p(&canvas);
    p.drawImage(x, y, sprite);
    return canvas;
}

// Both ways of drawing must put the piece on the same pixels. Pushed, it starts at column 10 + 44
// = 54 and row 8; dropped, at column 49 + 5 = 54 and row 4 + 4 = 8. Either way it ends at column
// 82 and row 22.
TEST(SpriteMargins, PushedPieceFallsOnTheSlotPieceOfTheMagazine) {
    const QImage pieza = load("pieza.png");
    const QImage both = load("empujador_pieza.png");
    ASSERT_FALSE(pieza.isNull());
    ASSERT_FALSE(both.isNull());
    const QSize box(201, 25);
    // Pusher position 5 draws at x = 10; the returning pusher drops the next
    // piece with BmpPieza at (49, 4).
    const QImage pushed = drawnInBox(both, 10, 0, box).copy(span(54, 8, 82, 22));
    const QImage dropped = drawnInBox(pieza, 49, 4, box).copy(span(54, 8, 82, 22));
    EXPECT_EQ(pushed, dropped);
    // The middle of the 29 by 15 cut-out. Two cut-outs that both missed the piece could still be
    // equal, so this proves that the piece was compared.
    EXPECT_EQ(pushed.pixel(14, 7) & 0xFFFFFF, kOrange & 0xFFFFFF);
}

// Top-left corner of the gripper sprite in PaintBox2 for an angle index.
QPoint armPosition(int a) {
    // The same formula as PosicionBrazo, truncation included, so a change there has to be repeated
    // here. At a = 81 the angle is 162 degrees: 90 times the cosine is -85.6, cut to -85, so x =
    // 175; 90 times the sine is 27.8, cut to 27, so y = 78.
    const double rad = a * M_PI / 90.0;
    return {90 - static_cast<int>(std::trunc(90.0 * std::cos(rad))),
            105 - static_cast<int>(std::trunc(90.0 * std::sin(rad)))};
}

// The background is loaded afresh for each test. If it is missing, the fatal assertion in SetUp
// keeps the test body from running.
class Background : public ::testing::Test {
  protected:
    void SetUp() override {
        m_fondo = load("fondo.png");
        ASSERT_FALSE(m_fondo.isNull());
    }
    QImage m_fondo;
};

TEST_F(Background, FieldUnderEveryPlaceTheGripperIsDrawn) {
    // Position and size of the paint box in the background's coordinates; armPosition() counts
    // from its top-left corner.
    const QRect paintBox2(211, 150, 281, 183);
    // The empty gripper is drawn at every angle (81 by a repaint), the full
    // one by the turns, which never draw it at 81.
    for (int a = 3; a <= 81; ++a) {
        SCOPED_TRACE(a);
        const QPoint at = armPosition(a) + paintBox2.topLeft();
        // Clipped as the paint box would clip it. The lowest place is a = 3, where y = 96: the
        // full gripper, 86 high, ends at row 181 of the box, whose last row is 182.
        EXPECT_TRUE(allOf(m_fondo, QRect(at, QSize(32, 70)) & paintBox2, kField));
        // A right turn draws before it steps and a left turn steps before it draws, so 80 is the
        // highest index either of them draws at.
        if (a <= 80) {
            EXPECT_TRUE(allOf(m_fondo, QRect(at, QSize(35, 86)) & paintBox2, kField));
        }
    }
}

// In background coordinates, with PaintBox1 starting at (118, 308). At full stroke, position 26,
// the pushed piece covers columns 118 + 52 + 44 = 214 to 242 and rows 316 to 330, which lies
// within the pick-up place.
TEST_F(Background, FieldWhereTheMarginsOfPusherAndPiecesFall) {
    const struct {
        const char* what;
        QRect r;
    } table[] = {
        {"conveyor band up to the end stop", span(384, 293, 625, 311)},
        {"pick-up place", span(206, 308, 247, 331)},
        {"above the slot piece", span(168, 308, 204, 315)},
        {"left of the slot piece", span(167, 312, 171, 330)},
        {"above the piston rod", span(120, 308, 166, 315)},
        {"below the piston rod", span(120, 323, 166, 330)},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.what);
        EXPECT_TRUE(allOf(m_fondo, row.r, kField));
    }
}

TEST_F(Background, SlotPieceAndRodMatchTheSprites) {
    // A repaint shows the slot piece of the picture where the tick drops
    // BmpPieza at (49, 4) of PaintBox1, and the rod the stubs build up.
    const QImage pieza = load("pieza.png");
    // One column of the rod, from its upper black edge to its lower one. Row 8 of the sprite falls
    // on row 308 + 8 = 316 of the background.
    const QImage stub = load("empujador.png").copy(0, 8, 1, 7);
    EXPECT_EQ(m_fondo.copy(118 + 49, 308 + 4, 34, 19), pieza);
    // Samples seven columns along the rod, from 120 to 162, instead of comparing each one.
    for (int x = 120; x <= 162; x += 7) {
        SCOPED_TRACE(x);
        EXPECT_EQ(m_fondo.copy(x, 316, 1, 7), stub);
    }
}

// A lamp may reach beyond its block: Shape1 starts at row 292 and the block at 293. So the whole
// block is checked for its outline and fill, but the lamp only after taking two pixels off each
// side, which leaves a 5 by 5 middle.
TEST_F(Background, BlocksUnderTheLamps) {
    const struct {
        const char* lamp;
        QRect lampRect;
        QRect block;
    } table[] = {
        {"forma1 on the limit switch", QRect(248, 323, 9, 9), span(248, 323, 256, 331)},
        {"Shape1 on A0", QRect(27, 292, 9, 9), span(25, 293, 37, 305)},
        {"Shape2 on A1", QRect(91, 292, 9, 9), span(89, 293, 101, 305)},
        {"Shape3 on B0", QRect(279, 307, 9, 9), span(276, 305, 290, 316)},
        {"Shape4 on B1", QRect(349, 301, 9, 9), span(346, 298, 361, 311)},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.lamp);
        EXPECT_TRUE(outlinedBlock(m_fondo, row.block, kGreen));
        // The lamp's circle covers the middle of its rectangle.
        EXPECT_TRUE(allOf(m_fondo, row.lampRect.adjusted(2, 2, -2, -2), kGreen));
    }
}

TEST_F(Background, DetectorWindowUnderItsLamp) {
    const QRect lamp(577, 274, 10, 6);
    EXPECT_TRUE(allOf(m_fondo, span(578, 274, 585, 278), kGreen));
    // Pure geometry, no pixels: the lamp spans columns 577 to 586 and rows 274 to 279, and has to
    // stay inside the window.
    EXPECT_TRUE(span(576, 272, 587, 291).contains(lamp));
    // The outline runs just outside the window: row 271 is above its top row 272, and columns 575
    // to 588 reach one pixel past it on both sides.
    EXPECT_TRUE(allOf(m_fondo, span(575, 271, 588, 271), kBlack));
    EXPECT_TRUE(allOf(m_fondo, span(576, 281, 577, 291), kTeal));
    EXPECT_EQ(m_fondo.pixel(582, 286) & 0xFFFFFF, kRed & 0xFFFFFF);
}

// The rectangles are places where one flat colour is expected, so a single differing pixel fails
// the row, and the trace names the element.
TEST_F(Background, ElementColours) {
    const struct {
        const char* what;
        QRect r;
        QRgb colour;
    } table[] = {
        {"field", span(0, 130, 639, 160), kField},
        {"field beside the machine", span(0, 200, 160, 270), kField},
        {"cylinder body", span(30, 311, 97, 326), kBlue},
        {"sensor rail", span(23, 302, 24, 303), kLightGrey},
        {"piston rod", span(108, 317, 162, 321), kLightGrey},
        {"base plate", span(8, 334, 257, 337), kTeal},
        {"rotary disc", span(305, 278, 335, 290), kRed},
        {"inner disc", span(310, 304, 328, 315), kLightBlue},
        {"rotary base", span(295, 337, 345, 338), kTeal},
        {"belt", span(390, 313, 585, 320), kLightCyan},
        {"right roller", span(618, 314, 618, 315), kBrown},
        {"drive box", span(580, 332, 590, 335), kDarkGreen},
        {"conveyor frame", span(400, 323, 570, 326), kRed},
        {"end stop", span(627, 294, 638, 323), kMagenta},
        {"bench", span(0, 341, 639, 346), kMagenta},
        {"bench top edge", span(0, 340, 639, 340), kBlack},
        {"bench lower edge", span(0, 368, 639, 368), kBlack},
        {"foot", span(0, 369, 159, 435), kBlue},
        {"foot panel", span(161, 375, 515, 423), kTeal},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.what);
        EXPECT_TRUE(allOf(m_fondo, row.r, row.colour));
    }
    EXPECT_TRUE(outlinedBlock(m_fondo, span(160, 374, 516, 424), kTeal));
    // The magazine's seven pieces, 23 rows apart and 15 high, with 8 rows between them. The
    // lowest, at (172, 316), is the slot piece: pieza.png placed at (167, 312) with its block
    // starting at (5, 4).
    for (int top : {178, 201, 224, 247, 270, 293, 316}) {
        SCOPED_TRACE(top);
        EXPECT_TRUE(outlinedBlock(m_fondo, span(172, top, 200, top + 14), kOrange));
    }
}

// Goes over the top 150 rows and asks of each pixel that is not field that it lies in one of the
// boxes and has exactly that box's colour. Smoothed letter edges, with colours in between, would
// therefore fail.
TEST_F(Background, LetteringStaysInItsBoxesAndColours) {
    const struct {
        QRect box;
        QRgb colour;
    } boxes[] = {
        {span(45, 15, 308, 38), kDarkGreen},
        {span(72, 54, 245, 103), kRed},
        {span(319, 50, 529, 118), kDarkGreen},
    };
    // Pixels inked per box, so that a box without lettering fails too. The first box is 264 by 24,
    // so it needs more than 6336 / 8 = 792.
    int inked[3] = {0, 0, 0};
    for (int y = 0; y < 150; ++y) {
        for (int x = 0; x < 640; ++x) {
            const QRgb c = m_fondo.pixel(x, y) & 0xFFFFFF;
            if (c == (kField & 0xFFFFFF)) {
                continue;
            }
            bool placed = false;
            // The boxes do not overlap, so a pixel is counted for one box at most.
            for (int i = 0; i < 3; ++i) {
                if (boxes[i].box.contains(x, y)) {
                    placed = true;
                    ++inked[i];
                    EXPECT_EQ(c, boxes[i].colour & 0xFFFFFF) << "at " << x << "," << y;
                }
            }
            EXPECT_TRUE(placed) << "stray pixel at " << x << "," << y;
        }
    }
    for (int i = 0; i < 3; ++i) {
        // A line of lettering inks a good part of its box.
        EXPECT_GT(inked[i], boxes[i].box.width() * boxes[i].box.height() / 8) << "box " << i;
    }
}

TEST(OtherPictures, IconIsSixteenColoursWithARedBorderAroundBlue) {
    const QImage icon = load("icono.png");
    ASSERT_FALSE(icon.isNull());
    // A set keeps each colour once, so its size is the number of different colours in the icon.
    QSet<QRgb> colours;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            colours.insert(icon.pixel(x, y) & 0xFFFFFF);
        }
    }
    EXPECT_LE(colours.size(), 16);
    EXPECT_TRUE(colours.contains(kWhite & 0xFFFFFF));
    EXPECT_TRUE(allOf(icon, span(0, 0, 31, 1), kRed));
    EXPECT_TRUE(allOf(icon, span(0, 30, 31, 31), kRed));
    EXPECT_TRUE(allOf(icon, span(0, 0, 1, 31), kRed));
    EXPECT_TRUE(allOf(icon, span(30, 0, 31, 31), kRed));
    // The row just inside the lower border, between the side borders, has to be blue along its
    // whole length.
    EXPECT_TRUE(allOf(icon, span(2, 29, 29, 29), kBlue));
}

// The launchers' icons: the window icon's design drawn for each size, so
// none is a blurred copy of another: its own size, opaque, the red border of
// whole pixels around the blue field, and the white dish.
class LauncherIcon : public ::testing::TestWithParam<int> {};

TEST_P(LauncherIcon, IsTheProgramsIconDrawnAtItsSize) {
    const int n = GetParam();
    // PLCMON_ICONS_DIR has to be a string literal, as it is joined to the rest at compile time.
    // arg() replaces both %1 marks, so 48 gives /48x48/plcmon.png.
    const QImage icon(QStringLiteral(PLCMON_ICONS_DIR "/%1x%1/plcmon.png").arg(n));
    ASSERT_FALSE(icon.isNull());
    ASSERT_EQ(icon.size(), QSize(n, n));
    // Unlike load(), this keeps the alpha channel, which the opacity check in the loop needs.
    const QImage rgb = icon.convertToFormat(QImage::Format_ARGB32);
    int blancos = 0;
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            ASSERT_EQ(qAlpha(rgb.pixel(x, y)), 255) << x << "," << y;
            blancos += (rgb.pixel(x, y) & 0xFFFFFF) == (kWhite & 0xFFFFFF) ? 1 : 0;
        }
    }
    // Scales the two-pixel border of the 32-pixel icon and rounds it to whole pixels: 16 gives 1,
    // 24 gives 1.5 and so 2, and 256 gives 16. The lower limit of 1 keeps a border at very small
    // sizes.
    const int borde = std::max(1, int(std::lround(2.0 * n / 32)));
    const int ultimo = n - 1;
    EXPECT_TRUE(allOf(rgb, span(0, 0, ultimo, borde - 1), kRed));
    EXPECT_TRUE(allOf(rgb, span(0, n - borde, ultimo, ultimo), kRed));
    EXPECT_TRUE(allOf(rgb, span(0, 0, borde - 1, ultimo), kRed));
    EXPECT_TRUE(allOf(rgb, span(n - borde, 0, ultimo, ultimo), kRed));
    // The field's corners, clear of the drawing.
    EXPECT_EQ(rgb.pixel(borde, borde) & 0xFFFFFF, kBlue & 0xFFFFFF);
    // Lower left and lower right, each the first pixel inside the border.
    EXPECT_EQ(rgb.pixel(borde, ultimo - borde) & 0xFFFFFF, kBlue & 0xFFFFFF);
    EXPECT_EQ(rgb.pixel(ultimo - borde, ultimo - borde) & 0xFFFFFF, kBlue & 0xFFFFFF);
    // The inside of the bowl: about a tenth of the 32-pixel icon.
    EXPECT_GT(blancos, n * n / 20);
}

// 32 is not in the list; the icon of that size, icono.png, is covered by the test above. The
// number itself serves as the test's name.
INSTANTIATE_TEST_SUITE_P(Sizes, LauncherIcon, ::testing::Values(16, 24, 48, 64, 128, 256),
                         [](const auto& p) { return std::to_string(p.param); });

// The picture holds two 16 by 16 halves: the glyph at the left and its grey twin at the right, so
// pixel (x, y) is compared with (16 + x, y). Both top-left corners must show the olive ground.
TEST(OtherPictures, DisketteHasAGreyedTwinOnOlive) {
    const QImage img = load("disquete.png");
    ASSERT_FALSE(img.isNull());
    EXPECT_EQ(img.pixel(0, 0) & 0xFFFFFF, kOlive & 0xFFFFFF);
    EXPECT_EQ(img.pixel(16, 0) & 0xFFFFFF, kOlive & 0xFFFFFF);
    int lines = 0;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            const QRgb glyph = img.pixel(x, y) & 0xFFFFFF;
            const QRgb twin = img.pixel(16 + x, y) & 0xFFFFFF;
            // Black and dark grey both count as lines. The twin must be dark grey at exactly these
            // pixels, so a missing line fails as much as an extra one.
            const bool line = glyph == (kBlack & 0xFFFFFF) || glyph == (kDarkGrey & 0xFFFFFF);
            lines += line ? 1 : 0;
            // The twin keeps the glyph's lines, in grey, and nothing of its colours.
            EXPECT_EQ(line, twin == (kDarkGrey & 0xFFFFFF)) << x << "," << y;
            EXPECT_TRUE(twin == (kOlive & 0xFFFFFF) || twin == (kDarkGrey & 0xFFFFFF) ||
                        twin == (kWhite & 0xFFFFFF))
                << x << "," << y;
        }
    }
    // An empty glyph would match an empty twin, so more than 40 of the 256 pixels have to be
    // lines.
    EXPECT_GT(lines, 40);
}

TEST(OtherPictures, CylinderPictureIsGreyOnWhite) {
    const QImage img = load("cilindro.png");
    ASSERT_FALSE(img.isNull());
    int drawn = 0;
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            const QRgb c = img.pixel(x, y);
            // Equal red, green and blue means a grey, black and white included. It is an ASSERT so
            // that a coloured picture stops at its first pixel instead of reporting thousands.
            ASSERT_TRUE(qRed(c) == qGreen(c) && qGreen(c) == qBlue(c)) << x << "," << y;
            drawn += qRed(c) < 160 ? 1 : 0;
        }
    }
    for (QPoint corner : {QPoint(0, 0), QPoint(218, 0), QPoint(0, 218), QPoint(218, 218)}) {
        EXPECT_EQ(img.pixel(corner) & 0xFFFFFF, kWhite & 0xFFFFFF);
    }
    // More than 219 * 219 / 20 = 2398 pixels must be darker than 160, so a blank or very faint
    // picture fails.
    EXPECT_GT(drawn, 219 * 219 / 20);
}

} // namespace
