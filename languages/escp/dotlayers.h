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
// image, one to a few rows of raster graphics, passes that interleave with
// other passes); drawn band by band they would become hundreds of pictures
// whose edges show as seams, and rows finer than the page's pixels would
// land on the same pixel row and leave others empty. Here every row lands
// on its own place of a vertical grid fine enough for every pass, and the
// page gets one picture per dot size, at the resolution its rows came at.
//
// Positions are in units of 1/unitsPerInch inch from the page's origin; a
// picture is placed on whole page pixels and, where its grid allows it,
// begins and ends on them, so that every dot keeps its place exactly.
class DotLayers {
public:
    DotLayers(qint64 unitsPerInch, int dpiX, int dpiY) : m_inch(unitsPerInch), m_dpiX(dpiX), m_dpiY(dpiY) {}

    struct Extent {
        qint64 right = 0;
        qint64 bottom = 0;
        bool empty = true;
    };
    // Adds a band: `dots` is a QImage::Format_Mono whose set bits (1) are
    // dots, column c of row r printed at x + c * dotWidth, y + r * dotHeight.
    // gridHeight divides dotHeight: the finest vertical step bands of this
    // size may be placed at (passes of interleaved graphics print the rows
    // between). A picture whose rows all came at a coarser step keeps that
    // step. Returns where the dots actually set end, in units (empty when
    // the band holds none).
    Extent add(qint64 x, qint64 y, qint64 dotWidth, qint64 dotHeight, qint64 gridHeight, const QImage &dots);

    bool isEmpty() const { return m_layers.empty(); }
    // Hands each picture to `draw` (the rectangle in page pixels and a 1-bit
    // image whose colour table is black for 0 and white for 1) and forgets
    // them all.
    void flush(const std::function<void(const QRect &, const QImage &)> &draw);

    // A picture is never larger than this many dots of its grid; a band that
    // would make it larger begins another one.
    static constexpr qint64 MaxDots = qint64(512) * 1024 * 1024;

private:
    struct Layer {
        qint64 dotWidth = 0, dotHeight = 0, gridHeight = 0;
        qint64 x0 = 0, y0 = 0;                                   // units of column 0 and grid row 0
        qint64 stepX = 1, stepY = 1;                             // columns and grid rows that span whole page pixels
        QImage bits;                                             // Format_Mono, 1 = dot
        qint64 imgCol0 = 0, imgRow0 = 0;                         // the column and grid row of bits' first pixel
        qint64 minCol = 0, maxCol = -1, minRow = 0, maxRow = -1; // the dots set
        // The step every row with dots came at, in grid rows: the greatest
        // common divisor of the dot height and their distances.
        qint64 rowStep = 0;
    };
    Layer &layerFor(qint64 x, qint64 y, qint64 dotWidth, qint64 dotHeight, qint64 gridHeight);
    Layer &newLayer(qint64 x, qint64 y, qint64 dotWidth, qint64 dotHeight, qint64 gridHeight);
    bool fit(Layer &layer, qint64 col0, qint64 row0, qint64 col1, qint64 row1) const;
    void draw(const Layer &layer, const std::function<void(const QRect &, const QImage &)> &draw) const;
    qint64 pixelX(qint64 units) const;
    qint64 pixelY(qint64 units) const;

    qint64 m_inch;
    int m_dpiX, m_dpiY;
    std::vector<Layer> m_layers;
};

} // namespace zorv
