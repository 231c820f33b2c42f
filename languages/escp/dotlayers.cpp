#include "languages/escp/dotlayers.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numeric>

namespace zorv {

namespace {

// The origin at or before pos on pos's grid of dots that lies on a whole
// page pixel; pos itself when the grid meets none.
qint64 alignedOrigin(qint64 pos, qint64 dot, int dpi, qint64 inch)
{
    const qint64 step = inch / std::gcd(dot * dpi, inch);
    for (qint64 k = 0; k < step; ++k) {
        const qint64 p = pos - k * dot;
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

// Columns of a row that hold a dot: first and last, or -1.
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

DotLayers::Layer *DotLayers::layerFor(qint64 x, qint64 y, qint64 dotWidth, qint64 dotHeight)
{
    for (auto it = m_layers.rbegin(); it != m_layers.rend(); ++it) {
        if (it->dotWidth == dotWidth && it->dotHeight == dotHeight)
            return &*it;
    }
    Layer layer;
    layer.dotWidth = dotWidth;
    layer.dotHeight = dotHeight;
    layer.x0 = alignedOrigin(x, dotWidth, m_dpiX, m_inch);
    layer.y0 = alignedOrigin(y, dotHeight, m_dpiY, m_inch);
    layer.stepX = m_inch / std::gcd(dotWidth * m_dpiX, m_inch);
    layer.stepY = m_inch / std::gcd(dotHeight * m_dpiY, m_inch);
    m_layers.push_back(std::move(layer));
    return &m_layers.back();
}

// Makes the layer's picture hold columns [col0, col1) and rows [row0, row1)
// (dots from the layer's origin), keeping what it holds. False when that
// would make it larger than MaxDots.
bool DotLayers::fit(Layer &layer, qint64 col0, qint64 row0, qint64 col1, qint64 row1)
{
    const qint64 imgCol0 = layer.imgCol0, imgRow0 = layer.imgRow0;
    if (!layer.bits.isNull() && col0 >= imgCol0 && row0 >= imgRow0 && col1 <= imgCol0 + layer.bits.width() &&
        row1 <= imgRow0 + layer.bits.height())
        return true;
    // The new extent: what is there and what comes, on whole steps, with
    // room to grow the way the page goes (downwards, mostly) so that a page
    // of bands is not copied band by band.
    qint64 c0 = col0, c1 = col1, r0 = row0, r1 = row1;
    if (!layer.bits.isNull()) {
        const qint64 w = layer.bits.width(), h = layer.bits.height();
        c0 = std::min(c0, imgCol0);
        c1 = std::max(c1, imgCol0 + w);
        r0 = std::min(r0, imgRow0);
        r1 = std::max(r1, imgRow0 + h);
        if (r1 > imgRow0 + h)
            r1 = std::max(r1, imgRow0 + h + h / 2);
        if (r0 < imgRow0)
            r0 = std::min(r0, imgRow0 - h / 2);
    }
    c0 = floorTo(c0, layer.stepX);
    c1 = ceilTo(c1, layer.stepX);
    r0 = floorTo(r0, layer.stepY);
    r1 = ceilTo(r1, layer.stepY);
    if ((c1 - c0) * (r1 - r0) > MaxDots || c1 - c0 > std::numeric_limits<int>::max() / 2 ||
        r1 - r0 > std::numeric_limits<int>::max() / 2)
        return false;
    QImage grown(int(c1 - c0), int(r1 - r0), QImage::Format_Mono);
    if (grown.isNull())
        return false;
    grown.fill(0);
    if (!layer.bits.isNull()) {
        const qint64 dc = imgCol0 - c0, dr = imgRow0 - r0;
        for (int y = 0; y < layer.bits.height(); ++y)
            orBits(grown.scanLine(int(y + dr)), dc, layer.bits.constScanLine(y), layer.bits.width());
    }
    layer.bits = std::move(grown);
    layer.imgCol0 = c0;
    layer.imgRow0 = r0;
    return true;
}

DotLayers::Extent DotLayers::add(qint64 x, qint64 y, qint64 dotWidth, qint64 dotHeight, qint64 rowPitch,
                                  const QImage &dots)
{
    Extent extent;
    if (dotWidth <= 0 || dotHeight <= 0 || dots.isNull() || dots.depth() != 1)
        return extent;
    // The dots of the band, row by row.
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
    const qint64 rowStep = std::max<qint64>(1, std::llround(double(rowPitch) / double(dotHeight)));
    extent.empty = false;
    extent.right = x + (lastCol + 1) * dotWidth;
    extent.bottom = y + lastRow * rowStep * dotHeight + dotHeight;

    Layer *layer = layerFor(x, y, dotWidth, dotHeight);
    const qint64 col0 = std::llround(double(x - layer->x0) / double(dotWidth));
    const qint64 row0 = std::llround(double(y - layer->y0) / double(dotHeight));
    const qint64 rowFirst = row0 + firstRow * rowStep;
    const qint64 rowLast = row0 + lastRow * rowStep;
    if (!fit(*layer, col0, rowFirst, col0 + dots.width(), rowLast + 1)) {
        // Too large for one picture: what the page has of this grid so far
        // is one, and the band begins the next.
        const Layer full = *layer;
        m_layers.push_back(Layer{});
        Layer &next = m_layers.back();
        next.dotWidth = full.dotWidth;
        next.dotHeight = full.dotHeight;
        next.x0 = full.x0;
        next.y0 = full.y0;
        next.stepX = full.stepX;
        next.stepY = full.stepY;
        layer = &next;
        if (!fit(*layer, col0, rowFirst, col0 + dots.width(), rowLast + 1)) {
            m_layers.pop_back();
            extent.empty = true;
            return extent;
        }
    }
    const qint64 imgCol0 = layer->imgCol0;
    const qint64 imgRow0 = layer->imgRow0;
    const bool first = layer->maxCol < layer->minCol;
    if (first)
        layer->firstRow = rowFirst;
    if (lastRow > firstRow)
        layer->rowStep = std::gcd(layer->rowStep, rowStep);
    for (int r = firstRow; r <= lastRow; ++r) {
        const uchar *source = dots.constScanLine(r);
        if (dotsOfRow(source, dots.width()).first < 0)
            continue;
        const qint64 row = row0 + r * rowStep;
        layer->rowStep = std::gcd(layer->rowStep, std::abs(row - layer->firstRow));
        orBits(layer->bits.scanLine(int(row - imgRow0)), col0 - imgCol0, source, dots.width());
    }
    if (layer->rowStep == 0)
        layer->singleRowStep = rowStep;
    if (first) {
        layer->minCol = int(col0 + firstCol);
        layer->maxCol = int(col0 + lastCol);
        layer->minRow = int(rowFirst);
        layer->maxRow = int(rowLast);
    } else {
        layer->minCol = std::min<int>(layer->minCol, int(col0 + firstCol));
        layer->maxCol = std::max<int>(layer->maxCol, int(col0 + lastCol));
        layer->minRow = std::min<int>(layer->minRow, int(rowFirst));
        layer->maxRow = std::max<int>(layer->maxRow, int(rowLast));
    }
    return extent;
}

void DotLayers::draw(const Layer &layer, const std::function<void(const QRect &, const QImage &)> &draw) const
{
    if (layer.bits.isNull() || layer.maxCol < layer.minCol)
        return;
    // Rows that all come at a coarser step than the grid: each dot fills
    // its step.
    const qint64 thick = layer.rowStep > 0 ? layer.rowStep : std::max<qint64>(1, layer.singleRowStep);
    // The dots set, on whole steps: the picture begins and ends on whole
    // page pixels wherever its grid allows.
    const qint64 c0 = floorTo(layer.minCol, layer.stepX), c1 = ceilTo(qint64(layer.maxCol) + 1, layer.stepX);
    const qint64 r0 = floorTo(layer.minRow, layer.stepY);
    const qint64 r1 = ceilTo(qint64(layer.maxRow) + thick, layer.stepY);
    // Outside the picture copy() gives unset bits: no dots there.
    QImage image = layer.bits.copy(int(c0 - layer.imgCol0), int(r0 - layer.imgRow0), int(c1 - c0), int(r1 - r0));
    if (thick > 1) {
        for (int y = image.height() - 1; y >= 0; --y) {
            const uchar *row = image.constScanLine(y);
            if (dotsOfRow(row, image.width()).first < 0)
                continue;
            for (qint64 k = 1; k < thick && y + k < image.height(); ++k)
                orBits(image.scanLine(int(y + k)), 0, row, image.width());
        }
    }
    // Black for 0 and white for 1: what PDF writers keep as a 1-bit image.
    image.invertPixels();
    image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    const qint64 left = pixelX(layer.x0 + c0 * layer.dotWidth);
    const qint64 right = pixelX(layer.x0 + c1 * layer.dotWidth);
    const qint64 top = pixelY(layer.y0 + r0 * layer.dotHeight);
    const qint64 bottom = pixelY(layer.y0 + r1 * layer.dotHeight);
    draw(QRect(int(left), int(top), int(std::max<qint64>(1, right - left)), int(std::max<qint64>(1, bottom - top))),
         image);
}

void DotLayers::flush(const std::function<void(const QRect &, const QImage &)> &drawLayer)
{
    for (const Layer &layer : m_layers)
        draw(layer, drawLayer);
    m_layers.clear();
}

} // namespace zorv
