// The program icon at every size, the diskette glyph and the cylinder
// picture of the credits box.
#include "Canvas.h"
#include "Pictures.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <initializer_list>
#include <utility>

namespace drawassets {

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

namespace {

QColor grey(int v) {
    return QColor(v, v, v);
}

// A rounded rectangle shaded from top to bottom through `stops` (position,
// grey), outlined in `edge` grey.
void shadedBox(QPainter& p, const QRectF& r, double radius,
               std::initializer_list<std::pair<double, int>> stops, int edge, double edgeWidth) {
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    for (const auto& [at, v] : stops) {
        g.setColorAt(at, grey(v));
    }
    p.setPen(QPen(grey(edge), edgeWidth));
    p.setBrush(g);
    p.drawRoundedRect(r, radius, radius);
}

} // namespace

QImage drawCilindro() {
    QImage img(219, 219, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, true);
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
        shadedBox(p, rod, 3, {{0.0, 120}, {0.3, 245}, {0.55, 190}, {1.0, 80}}, 60, 1.2);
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
    shadedBox(p, QRectF(176, 90, 13, 44), 2,
              {{0.0, 110}, {0.28, 150}, {0.29, 225}, {0.70, 190}, {0.71, 120}, {1.0, 90}}, 50, 1.2);

    // Body: a square extruded profile, short and wide as compact cylinders are.
    const QRectF body(14, 56, 118, 114);
    {
        shadedBox(p, body, 8, {{0.0, 250}, {0.08, 215}, {0.5, 185}, {0.92, 140}, {1.0, 100}}, 55, 1.5);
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

} // namespace drawassets
