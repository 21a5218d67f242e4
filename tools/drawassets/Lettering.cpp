/*
 * Puts captions on a canvas in two ways. Short sensor captions are stamped straight from a
 * built-in bitmap font, measured first when they are to be centred. Longer lines go through Qt:
 * renderLine draws the text and crops it to its ink, fitSize repeats that at falling sizes until a
 * block of lines fits its boxes, and inkLine renders once more and copies the ink in one colour.
 * The caller carries the size from fitSize to inkLine, so both need the same face.
 */
#include "Lettering.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace drawassets {

namespace {

// A 5 x 8 pixel font for the small captions of the sensors: at this size a
// drawn glyph is crisper than any outline font.
const std::vector<std::string_view>& smallGlyph(char ch) {
    struct Glyph {
        char ch;
        std::vector<std::string_view> rows;
    };
    // One glyph a line, its eight rows from the top.
    // clang-format off
    static const std::vector<Glyph> font = {
        {'A', {" ### ", "#   #", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"}},
        {'B', {"#### ", "#   #", "#   #", "#### ", "#   #", "#   #", "#   #", "#### "}},
        {'C', {" ### ", "#   #", "#    ", "#    ", "#    ", "#    ", "#   #", " ### "}},
        {'F', {"#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#    ", "#    "}},
        {'0', {" ### ", "#   #", "#  ##", "# # #", "##  #", "#   #", "#   #", " ### "}},
        {'1', {"  #  ", " ##  ", "# #  ", "  #  ", "  #  ", "  #  ", "  #  ", "#####"}},
    };
    // clang-format on
    static const std::vector<std::string_view> dot = {"  ", "  ", "  ", "  ", "  ", "  ", "##", "##"};
    for (const Glyph& g : font) {
        if (g.ch == ch) {
            return g.rows;
        }
    }
    // Characters without a glyph, the full stop among them, become this two-column dot.
    return dot;
}

} // namespace

int smallTextWidth(std::string_view text) {
    int w = 0;
    for (char ch : text) {
        w += static_cast<int>(smallGlyph(ch)[0].size()) + 1;
    }
    // No gap follows the last glyph: "F.C.1" gives 6 + 3 + 6 + 3 + 6 - 1 = 23. An empty text gives
    // -1.
    return w - 1;
}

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
        // The first row sets the advance, so all rows of a glyph must be equally wide.
        x += static_cast<int>(g[0].size()) + 1;
    }
}

void smallTextCentred(Canvas& cv, int cx0, int cx1, int y0, std::string_view text, QRgb colour) {
    const int w = smallTextWidth(text);
    // "A0" is 11 wide, so in columns 25 to 37 it starts at 25 + (13 - 11) / 2 = 26.
    smallText(cv, cx0 + (cx1 - cx0 + 1 - w) / 2, y0, text, colour);
}

QImage renderLine(const QString& text, const Face& face, int pixelSize) {
    QFont font(face.family);
    font.setPixelSize(pixelSize);
    font.setWeight(static_cast<QFont::Weight>(face.weight));
    font.setStretch(face.stretch);
    font.setStyleStrategy(QFont::NoAntialias);
    font.setHintingPreference(QFont::PreferFullHinting);
    const QFontMetrics fm(font);
    // Ink can reach past the advance width; the margin of one pixelSize on each side keeps it from
    // being cut off.
    const int w = fm.horizontalAdvance(text) + 2 * pixelSize;
    const int h = fm.height() + 2 * pixelSize;
    QImage scratch(w, h, QImage::Format_ARGB32);
    scratch.fill(Qt::transparent);
    {
        // The painter's scope ends before the pixels are read back.
        QPainter p(&scratch);
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setRenderHint(QPainter::TextAntialiasing, false);
        p.setFont(font);
        p.setPen(Qt::black);
        p.drawText(pixelSize, pixelSize + fm.ascent(), text);
    }
    // The bounds start inside out, so the first ink pixel sets all four; x1 still at -1 means no
    // ink, and the null image returned measures 0 x 0.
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

// Needs a box for each line. Sizes 60 down to 7 are rendered in turn; 7 is also the answer when
// nothing fits, so ink may then exceed its box.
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

void inkLine(Canvas& cv, const QRect& box, const QString& text, const Face& face, int size, QRgb colour,
             Align align) {
    const QImage ink = renderLine(text, face, size);
    const int left = align == Align::Left ? box.left() : box.left() + (box.width() - ink.width()) / 2;
    // Centres the ink itself, not the font's line height: ink 11 high in a box 16 high starts 2
    // rows down.
    const int top = box.top() + (box.height() - ink.height()) / 2;
    for (int y = 0; y < ink.height(); ++y) {
        for (int x = 0; x < ink.width(); ++x) {
            if (qAlpha(ink.pixel(x, y)) > 127) {
                cv.set(left + x, top + y, colour);
            }
        }
    }
}

} // namespace drawassets
