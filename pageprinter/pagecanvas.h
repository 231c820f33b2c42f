#pragma once

#include "pageprinter/canvasfont.h"

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>

namespace zorv {

class PageDrawing;

// The recording canvas of one page drawing. It keeps the state a device
// context would (font, pen position, extra character spacing, brush) and
// appends what is drawn to the drawing. Measurements are in page pixels of
// the reference printer: the font's pixel height is already expressed there.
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

    void moveTo(int x, int y) { m_pen = QPoint(x, y); }
    void moveTo(QPoint p) { m_pen = p; }
    QPoint penPos() const { return m_pen; }

    // Text with the top-left of its cell at (x, y); the pen ends after it.
    void textOut(int x, int y, const QString &text);
    int textWidth(const QString &text) const;

    void setTextCharacterExtra(int extra) { m_extra = extra; }
    int textCharacterExtra() const { return m_extra; }

    void draw(int x, int y, const QImage &image);
    void stretchDraw(const QRect &target, const QImage &image);

    // Completes the drawing; nothing can be recorded afterwards.
    void close();
    bool isClosed() const { return m_drawing == nullptr; }

private:
    PageDrawing *m_drawing;
    CanvasFont m_font;
    QPoint m_pen;
    int m_extra = 0;
    bool m_brushClear = false;
};

} // namespace zorv
