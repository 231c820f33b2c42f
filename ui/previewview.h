#pragma once

#include "pageprinter/pageprinter.h"

#include <QAbstractScrollArea>
#include <QMetaObject>
#include <QPointer>
#include <functional>

class QScreen;

namespace zorv {

// The on-screen preview of a page document: one page at a time, drawn as a
// sheet of paper at the view's zoom, centred on the control's background
// (the palette's button-shadow colour, QPalette::Dark) when smaller than the
// window and scrolled when larger. The zoom is the view's: it tells the
// document (which measures its scroll ranges with it) and whoever shows it
// (zoomChanged). The document keeps the shown page and the margin display;
// the view follows its signals.
//
// Preview pixels are the widget's logical pixels: the sheet is painted through
// QPainter at the screen's device pixel ratio, so it stays sharp on high-density
// screens without any change to the geometry.
class PreviewView : public QAbstractScrollArea {
    Q_OBJECT

public:
    explicit PreviewView(PagePrinter &document, QWidget *parent = nullptr);
    ~PreviewView() override;

    PagePrinter &document() const { return m_document; }

    // Size of the sheet in preview pixels at the current zoom.
    quint32 GetPreviewPageWidth() const;
    quint32 GetPreviewPageHeight() const;
    // Printer dots per inch over preview dots per inch; 1.0 without a printer.
    double GetResolutionRatio(bool horizontal) const;
    // Millimetres to preview pixels, at 100 % and at the current zoom.
    quint32 MeasureUnitsToScreenPixels(bool horizontal, double mm) const;
    quint32 MeasureUnitsToZoomedPixels(bool horizontal, double mm) const;

    // The zoom in percent; setting it tells the document and zoomChanged().
    quint32 zoomPercent() const { return m_document.ZoomPercent(); }
    void setZoomPercent(quint32 percent);

    // Set the zoom so that the paper's width, its height, or the whole sheet
    // fits the window. A window smaller than a scroll bar is a range error and
    // leaves the zoom as it was.
    void ZoomToWidth();
    void ZoomToHeight();
    void ZoomToFit();

    // The preview's dots per inch; 0 takes them from the screen the view is on.
    void setPreviewDpi(double x, double y);
    double previewDpi(bool horizontal) const;

    // Wheel events are offered to the handler first; when it returns false the
    // view scrolls as usual.
    void setWheelHandler(std::function<bool(Qt::KeyboardModifiers, int delta)> handler);

signals:
    // A mouse press on the view, before the view handles it.
    void mouseActivated();
    void zoomChanged(quint32 percent);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Ranges := the preview page size; the view returns to the top-left corner.
    void UpdateScrollRanges();
    void updateScrollBars();
    void documentRepaintRequested();
    void followScreen();
    // The paper in millimetres without a printer.
    double fallbackPaperExtent(bool horizontal) const;
    quint32 previewPageExtent(bool horizontal) const;
    // The paper size at 100 % zoom in preview pixels, unrounded.
    double unzoomedPageExtent(bool horizontal) const;
    void zoomToExtent(bool horizontal);
    // Top-left corner of the sheet in viewport coordinates.
    QPoint sheetOrigin(quint32 pw, quint32 ph) const;

    PagePrinter &m_document;
    double m_dpiX = 0;
    double m_dpiY = 0;
    bool m_takeFocus = false;
    std::function<bool(Qt::KeyboardModifiers, int)> m_wheelHandler;
    QPointer<QScreen> m_screen;
    QMetaObject::Connection m_screenChanged;
    QMetaObject::Connection m_dpiChanged;
};

} // namespace zorv
