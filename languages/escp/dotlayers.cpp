#include "languages/escp/dotlayers.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numeric>

namespace zorv {

namespace {

// How many steps of `size` units span a whole number of page pixels.
qint64 wholePixels(qint64 size, int dpi, qint64 inch)
{
    return inch / std::gcd(size * dpi, inch);
}

// The first of pos, pos - size, pos - 2 size, ... that lies on a whole
// page pixel; pos itself when none does.
qint64 alignedOrigin(qint64 pos, qint64 size, int dpi, qint64 inch)
{
    const qint64 steps = wholePixels(size, dpi, inch);
    for (qint64 k = 0; k < steps; ++k) {
        const qint64 p = pos - k * size;
        if ((p * dpi) % inch == 0)
            return p;
    }
    return pos;
}

qint64 floorTo(qint64 v, qint64 step)
{
    const qint64 q = v / step;
    return (q * step > v ? q - 1 : q) * step;
}

qint64 ceilTo(qint64 v, qint64 step)
{
    return -floorTo(-v, step);
}

// ORs `bits` bits of src into dst from bit `at` on.
void orBits(uchar *dst, qint64 at, const uchar *src, qint64 bits)
{
    const int shift = int(at & 7);
    uchar *d = dst + (at >> 3);
    const qint64 bytes = (bits + 7) / 8;
    for (qint64 i = 0; i < bytes; ++i) {
        uchar v = src[i];
        if (i == bytes - 1 && (bits & 7))
            v &= uchar(0xFF << (8 - (bits & 7)));
        if (!v)
            continue;
        d[i] |= uchar(v >> shift);
        if (shift && uchar(v << (8 - shift)))
            d[i + 1] |= uchar(v << (8 - shift));
    }
}

// The first and last column of a row that hold a dot, or -1.
std::pair<int, int> dotsOfRow(const uchar *row, int width)
{
    const int bytes = (width + 7) / 8;
    int first = -1, last = -1;
    for (int i = 0; i < bytes; ++i) {
        uchar v = row[i];
        if (i == bytes - 1 && (width & 7))
            v &= uchar(0xFF << (8 - (width & 7)));
        if (!v)
            continue;
        if (first < 0)
            first = i * 8 + std::countl_zero(v);
        last = i * 8 + 7 - std::countr_zero(v);
    }
    return {first, last};
}

} // namespace

qint64 DotLayers::pixelX(qint64 units) const
{
    return std::llround(double(units) * m_dpiX / double(m_inch));
}

qint64 DotLayers::pixelY(qint64 units) const
{
    return std::llround(double(units) * m_dpiY / double(m_inch));
}

DotLayers::Layer &DotLayers::newLayer(qint64 x, qint64 y, qint64 dotWidth, qint64 dotHeight, qint64 gridHeight)
{
    Layer layer;
    layer.dotWidth = dotWidth;
    layer.dotHeight = dotHeight;
    layer.gridHeight = gridHeight;
    layer.x0 = alignedOrigin(x, dotWidth, m_dpiX, m_inch);
    layer.y0 = alignedOrigin(y, gridHeight, m_dpiY, m_inch);
    layer.stepX = wholePixels(dotWidth, m_dpiX, m_inch);
    layer.stepY = wholePixels(gridHeight, m_dpiY, m_inch);
    layer.rowStep = dotHeight / gridHeight;
    m_layers.push_back(std::move(layer));
    return m_layers.back();
}

DotLayers::Layer &DotLayers::layerFor(qint64 x, qint64 y, qint64 dotWidth, qint64 dotHeight, qint64 gridHeight)
{
    for (auto it = m_layers.rbegin(); it != m_layers.rend(); ++it) {
        if (it->dotWidth == dotWidth && it->dotHeight == dotHeight && it->gridHeight == gridHeight)
            return *it;
    }
    return newLayer(x, y, dotWidth, dotHeight, gridHeight);
}

// Makes the layer's picture hold columns [col0, col1) and grid rows [row0,
// row1), keeping what it holds. False when that would make it larger than
// MaxDots.
bool DotLayers::fit(Layer &layer, qint64 col0, qint64 row0, qint64 col1, qint64 row1) const
{
    const qint64 imgCol0 = layer.imgCol0, imgRow0 = layer.imgRow0;
    const qint64 w = layer.bits.width(), h = layer.bits.height();
    if (!layer.bits.isNull() && col0 >= imgCol0 && row0 >= imgRow0 && col1 <= imgCol0 + w && row1 <= imgRow0 + h)
        return true;
    // What is there and what comes, on whole steps, with room to grow the
    // way pages go (downwards, mostly) so that a page of bands is not copied
    // band by band.
    qint64 c0 = col0, c1 = col1, r0 = row0, r1 = row1;
    if (!layer.bits.isNull()) {
        c0 = std::min(c0, imgCol0);
        c1 = std::max(c1, imgCol0 + w);
        if (r1 > imgRow0 + h)
            r1 = std::max(r1, imgRow0 + h + h / 2);
        if (r0 < imgRow0)
            r0 = std::min(r0, imgRow0 - h / 2);
        r0 = std::min(r0, imgRow0);
        r1 = std::max(r1, imgRow0 + h);
    }
    c0 = floorTo(c0, layer.stepX);
    c1 = ceilTo(c1, layer.stepX);
    r0 = floorTo(r0, layer.stepY);
    r1 = ceilTo(r1, layer.stepY);
    constexpr qint64 MaxSide = std::numeric_limits<int>::max() / 2;
    if (c1 - c0 > MaxSide || r1 - r0 > MaxSide || (c1 - c0) * (r1 - r0) > MaxDots)
        return false;
    QImage grown(int(c1 - c0), int(r1 - r0), QImage::Format_Mono);
    if (grown.isNull())
        return false;
    grown.fill(0);
    for (int y = 0; y < h; ++y)
        orBits(grown.scanLine(int(y + imgRow0 - r0)), imgCol0 - c0, layer.bits.constScanLine(y), w);
    layer.bits = std::move(grown);
    layer.imgCol0 = c0;
    layer.imgRow0 = r0;
    return true;
}

DotLayers::Extent DotLayers::add(qint64 x, qint64 y, qint64 dotWidth, qint64 dotHeight, qint64 gridHeight,
                                 const QImage &dots)
{
    Extent extent;
    if (dotWidth <= 0 || dotHeight <= 0 || gridHeight <= 0 || dotHeight % gridHeight != 0 || dots.isNull() ||
        dots.depth() != 1)
        return extent;
    // The rows and columns of the band that hold dots.
    int firstRow = -1, lastRow = -1, firstCol = std::numeric_limits<int>::max(), lastCol = -1;
    for (int r = 0; r < dots.height(); ++r) {
        const auto [first, last] = dotsOfRow(dots.constScanLine(r), dots.width());
        if (first < 0)
            continue;
        if (firstRow < 0)
            firstRow = r;
        lastRow = r;
        firstCol = std::min(firstCol, first);
        lastCol = std::max(lastCol, last);
    }
    if (firstRow < 0)
        return extent;

    Layer *layer = &layerFor(x, y, dotWidth, dotHeight, gridHeight);
    const qint64 pitch = dotHeight / gridHeight; // grid rows from one row of the band to the next
    const qint64 col0 = std::llround(double(x - layer->x0) / double(dotWidth));
    const qint64 row0 = std::llround(double(y - layer->y0) / double(gridHeight));
    const qint64 top = row0 + firstRow * pitch;
    const qint64 bottom = row0 + lastRow * pitch + 1;
    if (!fit(*layer, col0, top, col0 + dots.width(), bottom)) {
        // Too large for one picture: the page has one of what it holds so
        // far, and this band begins the next one on the same grid.
        const Layer full = *layer;
        Layer &next = newLayer(full.x0, full.y0, dotWidth, dotHeight, gridHeight);
        if (!fit(next, col0, top, col0 + dots.width(), bottom)) {
            m_layers.pop_back();
            return extent;
        }
        layer = &next;
    }
    const bool first = layer->maxCol < layer->minCol;
    const qint64 anchor = first ? top : layer->minRow;
    for (int r = firstRow; r <= lastRow; ++r) {
        const uchar *source = dots.constScanLine(r);
        if (dotsOfRow(source, dots.width()).first < 0)
            continue;
        const qint64 row = row0 + r * pitch;
        layer->rowStep = std::gcd(layer->rowStep, std::abs(row - anchor));
        orBits(layer->bits.scanLine(int(row - layer->imgRow0)), col0 - layer->imgCol0, source, dots.width());
    }
    if (first) {
        layer->minCol = col0 + firstCol;
        layer->maxCol = col0 + lastCol;
        layer->minRow = top;
        layer->maxRow = bottom - 1;
    } else {
        // A row above those so far: its distance counts too.
        layer->rowStep = std::gcd(layer->rowStep, std::abs(top - layer->minRow));
        layer->minCol = std::min(layer->minCol, col0 + firstCol);
        layer->maxCol = std::max(layer->maxCol, col0 + lastCol);
        layer->minRow = std::min(layer->minRow, top);
        layer->maxRow = std::max(layer->maxRow, bottom - 1);
    }
    extent.empty = false;
    extent.right = x + (qint64(lastCol) + 1) * dotWidth;
    extent.bottom = y + qint64(lastRow) * dotHeight + gridHeight;
    return extent;
}

void DotLayers::draw(const Layer &layer, const std::function<void(const QRect &, const QImage &)> &draw) const
{
    if (layer.bits.isNull() || layer.maxCol < layer.minCol)
        return;
    // Rows that all came at a coarser step than the grid: the picture has
    // rows of that step, each dot as high as the step.
    const qint64 k = std::max<qint64>(1, layer.rowStep);
    const qint64 rowHeight = k * layer.gridHeight;
    const qint64 stepY = wholePixels(rowHeight, m_dpiY, m_inch);
    // The picture begins and ends on whole page pixels wherever the grid
    // allows: columns and rows are added before and after the dots set.
    const qint64 c0 = floorTo(layer.minCol, layer.stepX);
    const qint64 c1 = ceilTo(layer.maxCol + 1, layer.stepX);
    const qint64 firstY = alignedOrigin(layer.y0 + layer.minRow * layer.gridHeight, rowHeight, m_dpiY, m_inch);
    const qint64 r0 = layer.minRow - (layer.y0 + layer.minRow * layer.gridHeight - firstY) / layer.gridHeight;
    const qint64 rows = ceilTo((layer.maxRow - r0) / k + 1, stepY);
    // The columns of the picture (outside the grid's bits copy() gives unset
    // bits: no dots), then every k-th grid row.
    const QImage columns = layer.bits.copy(int(c0 - layer.imgCol0), 0, int(c1 - c0), layer.bits.height());
    QImage image(int(c1 - c0), int(rows), QImage::Format_Mono);
    if (image.isNull() || columns.isNull())
        return;
    image.fill(0);
    for (qint64 i = 0; i < rows; ++i) {
        const qint64 row = r0 + i * k - layer.imgRow0;
        if (row >= 0 && row < columns.height())
            orBits(image.scanLine(int(i)), 0, columns.constScanLine(int(row)), columns.width());
    }
    // Black for 0 and white for 1: what PDF writers keep as a 1-bit image.
    image.invertPixels();
    image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    const qint64 left = pixelX(layer.x0 + c0 * layer.dotWidth);
    const qint64 right = pixelX(layer.x0 + c1 * layer.dotWidth);
    const qint64 topPx = pixelY(firstY);
    const qint64 bottomPx = pixelY(firstY + rows * rowHeight);
    draw(QRect(int(left), int(topPx), int(std::max<qint64>(1, right - left)),
               int(std::max<qint64>(1, bottomPx - topPx))),
         image);
}

void DotLayers::flush(const std::function<void(const QRect &, const QImage &)> &drawLayer)
{
    for (const Layer &layer : m_layers)
        draw(layer, drawLayer);
    m_layers.clear();
}

} // namespace zorv
