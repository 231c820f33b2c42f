#pragma once

#include <QString>
#include <QtGlobal>
#include <cstdlib>

namespace zorv {

enum FontStyle : unsigned { StyleNone = 0, StyleBold = 1, StyleItalic = 2, StyleUnderline = 4, StyleStrikeOut = 8 };

// Windows-style MulDiv: a * b / c rounded to the nearest integer, halves away from zero.
inline int mulDiv(int a, int b, int c)
{
    if (c == 0)
        return -1;
    const qint64 num = qint64(a) * b;
    const qint64 half = std::llabs(c) / 2;
    const bool negative = (num < 0) != (c < 0);
    const qint64 q = (std::llabs(num) + half) / std::llabs(c);
    return int(negative ? -q : q);
}

// A font as a canvas knows it: face name, pixel height at a resolution, style
// and character set. A negative height is the character (em) height, as the
// report's sizes mean it; the size in points follows from height and resolution.
struct CanvasFont {
    static constexpr int EastEuropeCharset = 238;
    static constexpr int ScreenDpi = 96;

    QString name = QStringLiteral("Courier New");
    int height = -15;
    int pixelsPerInch = ScreenDpi;
    unsigned style = StyleNone;
    int charset = EastEuropeCharset;
    // Width of the letters in percent of the face's own: 200 draws them
    // twice as wide at the same height (a printer's double width), 50 half
    // as wide. Advances widen with them.
    int stretch = 100;

    int size() const { return -mulDiv(height, 72, pixelsPerInch); }
    void setSize(int points) { height = -mulDiv(points, pixelsPerInch, 72); }
    int charHeight() const { return std::abs(height); }
    bool has(FontStyle s) const { return (style & s) != 0; }

    // The em the glyphs are drawn and advanced at, in pixels. The pixel
    // height is a whole number, rounded from whole points at the resolution
    // (11 points are 45.83 pixels at 300 dpi, 91.67 at 600, height 46 and
    // 92); the line layout goes by it, but advances taken from it would make
    // a line 0.4 % longer on one printer than on another. So where the
    // height is the rounding of a whole size, the glyphs use that size
    // itself; any other height is an em of its own.
    double emPixels() const
    {
        const int points = size();
        if (pixelsPerInch > 0 && points > 0 && -mulDiv(points, pixelsPerInch, 72) == height)
            return points * double(pixelsPerInch) / 72.0;
        return charHeight();
    }

    // What decides the glyphs drawn: the resolution only matters through the em.
    bool sameFace(const CanvasFont &o) const
    {
        return name == o.name && height == o.height && style == o.style && charset == o.charset &&
               stretch == o.stretch && emPixels() == o.emPixels();
    }
    bool operator==(const CanvasFont &o) const = default;
};

} // namespace zorv
