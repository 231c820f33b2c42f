#pragma once

#include "pageprinter/canvasfont.h"

#include <QImage>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QString>

namespace zorv {

class PageDrawing;

// The recording canvas of one page drawing. It keeps the state a device
// context would (font, pen position, extra character spacing, brush) and
// appends what is drawn to the drawing. Measurements are in page pixels of
// the reference printer: the font's pixel height is already expressed there.
//
// Horizontal positions, widths and the extra spacing are real numbers: a run
// ends where its characters end, not at the nearest device pixel, and the
// next run continues from there. Each character takes a cell of the face's
// advance plus the extra; the font engine narrows glyphs that are wider than
// their cell (see ResolvedFont), so a caller gets a legible narrow pitch by
// setting the font and an extra of pitch - cellAdvance().
class PageCanvas final {
public:
    explicit PageCanvas(PageDrawing &drawing);
    ~PageCanvas();
    PageCanvas(const PageCanvas &) = delete;
    PageCanvas &operator=(const PageCanvas &) = delete;

    CanvasFont &font() { return m_font; }
    const CanvasFont &font() const { return m_font; }
    void setFont(const CanvasFont &font) { m_font = font; }

    void setBrushClear(bool clear) { m_brushClear = clear; }
    bool brushClear() const { return m_brushClear; }

    void moveTo(int x, int y) { m_pen = QPointF(x, y); }
    void moveTo(QPoint p) { m_pen = p; }
    void moveTo(QPointF p) { m_pen = p; }
    // The pen at the nearest whole pixel, and exactly.
    QPoint penPos() const { return m_pen.toPoint(); }
    QPointF penPosF() const { return m_pen; }

    // Text with the top-left of its cell at the point; the pen ends after it.
    void textOut(int x, int y, const QString &text) { textOut(QPointF(x, y), text); }
    void textOut(QPointF at, const QString &text);
    // Width with the current font and extra: exactly, and to the nearest pixel.
    qreal textWidthF(const QString &text) const;
    int textWidth(const QString &text) const { return qRound(textWidthF(text)); }
    // The current face's own advance of one character cell, extra not included.
    qreal cellAdvance() const;

    // Page pixels added after every character drawn or measured (negative
    // values tighten); fractions are kept. 0 on a new canvas.
    void setTextCharacterExtra(qreal extra) { m_extra = extra; }
    qreal textCharacterExtra() const { return m_extra; }

    void draw(int x, int y, const QImage &image);
    void stretchDraw(const QRect &target, const QImage &image);
    // The same, beneath everything recorded on the page so far: dot
    // graphics gathered over a page go under the page's text.
    void drawBeneath(const QRect &target, const QImage &image);
    // Everything on this page, recorded before or after, is replayed scaled
    // by factor (0 < factor <= 1) about the printable area's corner.
    void setPageScale(qreal factor);

    // Completes the drawing; nothing can be recorded afterwards.
    void close();
    bool isClosed() const { return m_drawing == nullptr; }

private:
    PageDrawing *m_drawing;
    CanvasFont m_font;
    QPointF m_pen;
    qreal m_extra = 0;
    bool m_brushClear = false;
};

} // namespace zorv
