#include "pageprinter/pagedrawing.h"

#include "pageprinter/fontengine.h"

#include <QPainter>
#include <QSet>
#include <algorithm>

namespace zorv {

int PageDrawing::fontIndex(const CanvasFont &font)
{
    // Runs of one page share few fonts; the last one is almost always it.
    for (int i = int(m_fonts.size()) - 1; i >= 0; --i) {
        if (m_fonts[i].sameFace(font))
            return i;
    }
    m_fonts.push_back(font);
    return int(m_fonts.size()) - 1;
}

namespace {

// A picture that only adds black dots (a printer's dot graphics): drawn in
// any order with text, the page looks the same.
bool inkOnly(const QImage &image)
{
    if (image.depth() != 1)
        return false;
    const QList<QRgb> colours = image.colorTable();
    return std::any_of(colours.begin(), colours.end(), [](QRgb c) { return qAlpha(c) == 0; });
}

} // namespace

void PageDrawing::addRun(TextRun run)
{
    Spot &spot = m_spots[SpotKey{qRound(run.pos.x()), qRound(run.pos.y()), run.font}];
    const qreal right = run.pos.x() + run.width;
    if (spot.count >= MaxOverprints && right <= spot.right) {
        ++m_dropped;
        return;
    }
    ++spot.count;
    spot.right = spot.count == 1 ? right : qMax(spot.right, right);
    m_items.push_back({Item::Text, int(m_runs.size())});
    m_runs.push_back(std::move(run));
}

void PageDrawing::addPicture(const QRect &target, const QImage &image)
{
    // The same picture again on itself changes nothing.
    if (!m_items.empty() && m_items.back().kind == Item::Bitmap) {
        const Picture &last = m_pictures[m_items.back().index];
        if (last.target == target && last.image.cacheKey() == image.cacheKey()) {
            ++m_dropped;
            return;
        }
    }
    if (inkOnly(image)) {
        Spot &spot = m_spots[SpotKey{target.x(), target.y(), -1}];
        if (spot.count >= MaxOverprints && target.right() <= spot.right && target.bottom() <= spot.bottom) {
            ++m_dropped;
            return;
        }
        ++spot.count;
        spot.right = spot.count == 1 ? target.right() : qMax<qreal>(spot.right, target.right());
        spot.bottom = spot.count == 1 ? target.bottom() : qMax<qreal>(spot.bottom, target.bottom());
    } else {
        // An opaque picture covers what was drawn before it: what comes
        // afterwards is drawn over it and counts afresh.
        m_spots.clear();
    }
    m_items.push_back({Item::Bitmap, int(m_pictures.size())});
    m_pictures.push_back({target, image});
}

void PageDrawing::complete()
{
    m_complete = true;
    m_spots.clear();
    m_spots.squeeze();
}

void PageDrawing::paintItems(QPainter &painter, const QRectF &cull) const
{
    painter.save();
    painter.setPen(Qt::black);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    QRectF visible = cull;
    if (m_scale != 1.0) {
        painter.scale(m_scale, m_scale);
        visible = QRectF(cull.topLeft() / m_scale, cull.size() / m_scale);
    }
    const bool culling = !visible.isNull();
    for (const Item &item : m_items) {
        if (item.kind == Item::Text) {
            const TextRun &run = m_runs[item.index];
            if (culling) {
                // The cell's exact ink is not recorded; one em of slack on every
                // side covers ascenders, descenders and italic overhang.
                const int em = m_fonts[run.font].charHeight();
                if (!visible.intersects(QRectF(run.pos.x() - em, run.pos.y() - em, run.width + 2 * em, 3 * em)))
                    continue;
            }
            FontEngine::resolve(m_fonts[run.font]).draw(painter, run.pos, run.text, run.extra);
        } else {
            const Picture &pic = m_pictures[item.index];
            if (culling && !visible.intersects(QRectF(pic.target)))
                continue;
            if (pic.image.depth() == 1) {
                // A printer's dot graphics must keep every dot: the PDF
                // writer would otherwise store them as JPEG.
                painter.save();
                painter.setRenderHint(QPainter::LosslessImageRendering, true);
                painter.drawImage(pic.target, pic.image);
                painter.restore();
            } else {
                painter.drawImage(pic.target, pic.image);
            }
        }
    }
    painter.restore();
}

void PageDrawing::replay(QPainter &painter, QPoint at) const
{
    painter.save();
    painter.translate(at);
    paintItems(painter);
    painter.restore();
}

void PageDrawing::replay(QPainter &painter, const QRectF &target) const
{
    if (m_size.isEmpty())
        return;
    painter.save();
    painter.translate(target.topLeft());
    painter.scale(target.width() / m_size.width(), target.height() / m_size.height());
    paintItems(painter);
    painter.restore();
}

void PageDrawing::replay(QPainter &painter, const QRectF &target, const QRectF &visible) const
{
    if (m_size.isEmpty() || target.isEmpty() || visible.isEmpty())
        return;
    const double sx = target.width() / m_size.width();
    const double sy = target.height() / m_size.height();
    const QRectF cull((visible.left() - target.left()) / sx, (visible.top() - target.top()) / sy, visible.width() / sx,
                      visible.height() / sy);
    painter.save();
    painter.translate(target.topLeft());
    painter.scale(sx, sy);
    paintItems(painter, cull);
    painter.restore();
}

qsizetype PageDrawing::memoryUsage() const
{
    qsizetype bytes = sizeof(*this);
    bytes += m_fonts.capacity() * sizeof(CanvasFont);
    bytes += m_runs.capacity() * sizeof(TextRun) + m_items.capacity() * sizeof(Item);
    bytes += m_pictures.capacity() * sizeof(Picture);
    bytes += m_spots.capacity() * qsizetype(sizeof(SpotKey) + sizeof(Spot) + sizeof(void *));
    for (const TextRun &run : m_runs)
        bytes += run.text.capacity() * sizeof(QChar) + 16;
    // A picture shown many times is held once.
    QSet<qint64> counted;
    for (const Picture &pic : m_pictures) {
        if (!counted.contains(pic.image.cacheKey())) {
            counted.insert(pic.image.cacheKey());
            bytes += pic.image.sizeInBytes();
        }
    }
    return bytes;
}

} // namespace zorv
