#pragma once

#include <QImage>
#include <QRect>
#include <QtGlobal>
#include <functional>
#include <limits>
#include <vector>

namespace zorv {

// The dot graphics of one page, gathered into one 1-bit picture per dot
// size. A printer builds a picture out of bands (8, 24 or 48 rows of a bit
// image, one to a few rows of raster graphics, passes interleaved with
// other passes); drawn band by band they would become hundreds of pictures
// whose edges show as seams, and rows finer than the page's pixels would
// land on the same pixel row and leave others empty. Here every dot lands
// on its own place of a grid of its own size, and the page gets one picture
// per grid.
//
// Positions are in units of 1/unitsPerInch inch from the page's origin; a
// picture is placed on whole page pixels and, where the grid allows it,
// begins and ends on them, so that every dot keeps its place exactly.
class DotLayers {
public:
    DotLayers(qint64 unitsPerInch, int dpiX, int dpiY) : m_inch(unitsPerInch), m_dpiX(dpiX), m_dpiY(dpiY) {}

    // Adds a band: `dots` is a QImage::Format_Mono whose set bits (1) are
    // dots, column c of row r printed at x + c * dotWidth, y + r * rowPitch.
    // dotHeight is the finest vertical step the rows may come at; rowPitch
    // a whole multiple of it (interleaved raster leaves the rows between to
    // other passes). Where the rows of a grid all come at a coarser step
    // (raster rows 1/180 inch apart on a 1/360 grid), each dot is drawn as
    // high as that step: no empty rows between. Returns the extent of the
    // dots actually set, in units (empty when the band holds none).
    struct Extent {
        qint64 right = 0;
        qint64 bottom = 0;
        bool empty = true;
    };
    Extent add(qint64 x, qint64 y, qint64 dotWidth, qint64 dotHeight, qint64 rowPitch, const QImage &dots);

    bool isEmpty() const { return m_layers.empty(); }
    // Hands each grid's picture to `draw` (the page rectangle in page pixels
    // and a 1-bit image whose colour table is black for 0 and white for 1)
    // and forgets them.
    void flush(const std::function<void(const QRect &, const QImage &)> &draw);

    // A picture is never larger than this many dots; a band that would make
    // it larger begins another one (pages of absurd extent stay bounded).
    static constexpr qint64 MaxDots = qint64(512) * 1024 * 1024;

private:
    struct Layer {
        qint64 dotWidth = 0, dotHeight = 0;
        qint64 x0 = 0, y0 = 0;  // units of column 0 and row 0
        qint64 stepX = 1, stepY = 1; // dots that span whole page pixels
        QImage bits;            // Format_Mono, 1 = dot
        qint64 imgCol0 = 0, imgRow0 = 0; // the dot of bits' first column and row
        int minCol = 0, minRow = 0, maxCol = -1, maxRow = -1; // the dots set
        // The step all rows with dots come at: the greatest common divisor of
        // their distances from the first one and of the bands' row pitches.
        qint64 rowStep = 0;
        qint64 firstRow = 0;
        qint64 singleRowStep = 1; // the band's pitch while there is one row only
    };
    Layer *layerFor(qint64 x, qint64 y, qint64 dotWidth, qint64 dotHeight);
    bool fit(Layer &layer, qint64 col0, qint64 row0, qint64 col1, qint64 row1);
    void draw(const Layer &layer, const std::function<void(const QRect &, const QImage &)> &draw) const;
    qint64 pixelX(qint64 units) const;
    qint64 pixelY(qint64 units) const;

    qint64 m_inch;
    int m_dpiX, m_dpiY;
    std::vector<Layer> m_layers;
};

} // namespace zorv
