#pragma once

#include "pageprinter/pageprinter.h"

#include <QAbstractScrollArea>
#include <QMetaObject>
#include <QPointer>
#include <functional>
#include <optional>

class QScreen;

namespace zorv {

// The on-screen preview of a page document: one page at a time, drawn as a
// sheet of paper at the view's zoom, centred on the control's background
// (the palette's button-shadow colour, QPalette::Dark) when smaller than the
// window and scrolled when larger. The zoom, the margin display and the shown
// page are the view's; each page is measured by the sheet it was composed on
// (the document's current sheet while there is no page to show). The view
// follows the document's signals: a newly composed document is shown from its
// first page at the top-left corner, one composed again in place
// (recomposeInPlace) where the view was.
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

    // The zoom in percent: 100 shows the paper at its physical size. No
    // bounds here (the window keeps it within its zoom rules). Setting it
    // returns the view to the top-left corner and tells zoomChanged().
    quint32 zoomPercent() const { return m_zoomPercent; }
    void setZoomPercent(quint32 percent);

    // The dotted margin rectangle.
    bool showMargins() const { return m_showMargins; }
    void setShowMargins(bool on);

    // The shown page, 1 to the document's page count, or 0 when there is
    // none. Setting a page out of range throws EPagePrinter (without pages
    // it stores 0); a page set returns the view to the top-left corner.
    quint32 pageNumber() const { return m_pageNumber; }
    void setPageNumber(quint32 value);

    // Runs `compose`, which composes the document again (a report read
    // anew), and keeps the view where it was: the same page (the last one
    // when there are fewer now, the first when there was none), zoom and
    // scroll position.
    void recomposeInPlace(const std::function<void()> &compose);

    // The sheet the shown page was composed on; with no page shown, the
    // sheet the document would compose on now.
    PageDrawing::Sheet shownSheet() const;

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
    void documentPagesChanged();
    // Repaint after a change of the view, which then takes the focus.
    void requestRepaint();
    void followScreen();
    // The paper of the shown sheet in preview pixels at 100 %, rounded:
    // measured at the screen's resolution for a sheet without a printer.
    quint32 screenPaperExtent(const PageDrawing::Sheet &sheet, bool horizontal) const;
    double resolutionRatio(const PageDrawing::Sheet &sheet, bool horizontal) const;
    quint32 previewPageExtent(bool horizontal) const;
    // The paper size at 100 % zoom in preview pixels, unrounded.
    double unzoomedPageExtent(bool horizontal) const;
    void zoomToExtent(bool horizontal);
    // Top-left corner of the sheet in viewport coordinates.
    QPoint sheetOrigin(quint32 pw, quint32 ph) const;

    // Where the view was when a recomposition in place began.
    struct Place {
        quint32 page = 0;
        int x = 0;
        int y = 0;
    };

    PagePrinter &m_document;
    quint32 m_zoomPercent = 100;
    bool m_showMargins = true;
    quint32 m_pageNumber = 0;
    std::optional<Place> m_keepPlace;
    double m_dpiX = 0;
    double m_dpiY = 0;
    bool m_takeFocus = false;
    std::function<bool(Qt::KeyboardModifiers, int)> m_wheelHandler;
    QPointer<QScreen> m_screen;
    QMetaObject::Connection m_screenChanged;
    QMetaObject::Connection m_dpiChanged;
};

} // namespace zorv
