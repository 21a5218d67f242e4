#pragma once
// The colours of plcmon's pictures and the pixel-exact canvas they are
// drawn on: everything the animation relies on is drawn pixel by pixel (no
// antialiasing), so outlines are one clean pixel wide.
#include <QImage>

#include <cmath>
#include <functional>
#include <string_view>
#include <vector>

namespace drawassets {

// The background's colours; the sprites add a few of their own.
inline constexpr QRgb kField = 0xFFFFFF80; // pale yellow
inline constexpr QRgb kBlack = 0xFF000000;
inline constexpr QRgb kBlue = 0xFF0000FF;
inline constexpr QRgb kLightGrey = 0xFFC0C0C0;
inline constexpr QRgb kGreen = 0xFF00FF00;  // bright green: sensor marks
inline constexpr QRgb kOrange = 0xFFFF8040; // workpieces
inline constexpr QRgb kTeal = 0xFF008080;
inline constexpr QRgb kRed = 0xFFFF0000;
inline constexpr QRgb kLightBlue = 0xFF0080FF;
inline constexpr QRgb kLightCyan = 0xFF80FFFF;
inline constexpr QRgb kBrown = 0xFF804000;
inline constexpr QRgb kDarkGreen = 0xFF008000;
inline constexpr QRgb kMagenta = 0xFFFF0080;

inline constexpr QRgb kDarkGrey = 0xFF808080;
inline constexpr QRgb kWhite = 0xFFFFFFFF;
inline constexpr QRgb kViolet = 0xFF8000FF;
inline constexpr QRgb kNavy = 0xFF000080;
inline constexpr QRgb kOlive = 0xFF808000; // transparent colour of the glyph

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

} // namespace drawassets
