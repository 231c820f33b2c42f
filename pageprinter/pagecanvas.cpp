/*
 * Records what is drawn into a PageDrawing: text runs measured with the resolved font and extra
 * spacing, and pictures appended or slipped beneath. Once the canvas is closed or destroyed, the
 * drawing is completed and recording calls do nothing, though measuring still works.
 */
#include "pageprinter/pagecanvas.h"

#include "core/errors.h"
#include "pageprinter/fontengine.h"
#include "pageprinter/pagedrawing.h"

namespace zorv {

PageCanvas::PageCanvas(PageDrawing &drawing) : m_drawing(&drawing) {}

PageCanvas::~PageCanvas()
{
    close();
}

void PageCanvas::close()
{
    if (m_drawing) {
        m_drawing->complete();
        m_drawing = nullptr;
    }
}

qreal PageCanvas::textWidthF(const QString &text) const
{
    return FontEngine::resolve(m_font).textWidth(text, m_extra);
}

qreal PageCanvas::cellAdvance() const
{
    return FontEngine::resolve(m_font).cellAdvance();
}

void PageCanvas::textOut(QPointF at, const QString &text)
{
    // Measured even without a drawing or with empty text, so the pen still advances.
    const qreal width = textWidthF(text);
    if (m_drawing && !text.isEmpty()) {
        // Reuses the page's entry for a font with the same face.
        const int font = m_drawing->fontIndex(m_font);
        m_drawing->addRun({at, font, m_extra, width, text});
    }
    m_pen = QPointF(at.x() + width, at.y());
}

void PageCanvas::draw(int x, int y, const QImage &image)
{
    stretchDraw(QRect(QPoint(x, y), image.size()), image);
}

void PageCanvas::stretchDraw(const QRect &target, const QImage &image)
{
    if (!m_drawing || image.isNull())
        return;
    m_drawing->addPicture(target, image);
}

void PageCanvas::drawBeneath(const QRect &target, const QImage &image)
{
    if (!m_drawing || image.isNull())
        return;
    auto &items = m_drawing->m_items;
    // Put first in replay order but stored last among pictures, so the item's index is the current
    // picture count.
    items.insert(items.begin(), {PageDrawing::Item::Bitmap, int(m_drawing->m_pictures.size())});
    m_drawing->m_pictures.push_back({target, image});
}

void PageCanvas::setPageScale(qreal factor)
{
    // Factors outside (0, 1] are ignored.
    if (m_drawing && factor > 0 && factor <= 1)
        m_drawing->m_scale = factor;
}

} // namespace zorv
