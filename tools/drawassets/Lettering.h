#pragma once
// The lettering of the station background: a 5 x 8 pixel font for the
// sensors' captions, and lines of an outline font drawn without
// antialiasing and fitted to their boxes by their ink.
#include "Canvas.h"

#include <QFont>
#include <QRect>
#include <QString>
#include <QStringList>

#include <string_view>
#include <vector>

namespace drawassets {

int smallTextWidth(std::string_view text);
// Draws 'text' with its left edge at x0 and its top at y0.
void smallText(Canvas& cv, int x0, int y0, std::string_view text, QRgb colour);
// Centred on the columns cx0..cx1.
void smallTextCentred(Canvas& cv, int cx0, int cx1, int y0, std::string_view text, QRgb colour);

struct Face {
    QString family;
    int weight = QFont::Bold;
    int stretch = 100;
};

// Renders one line without antialiasing into a scratch image and returns the
// part that holds ink, so boxes can be fitted to what is really drawn.
QImage renderLine(const QString& text, const Face& face, int pixelSize);
// The largest pixel size at which every line's ink fits its box.
int fitSize(const QStringList& lines, const std::vector<QRect>& boxes, const Face& face);

enum class Align { Left, Centre };

// Puts the ink of one line into its box in a single colour, vertically
// aligned on the box's bottom so lines of one block share a baseline look.
void inkLine(Canvas& cv, const QRect& box, const QString& text, const Face& face, int size, QRgb colour,
             Align align);

} // namespace drawassets
