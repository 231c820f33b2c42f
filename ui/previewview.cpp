#include "ui/previewview.h"

#include "core/errors.h"
#include "pageprinter/errors.h"
#include "core/units.h"

#include <QLoggingCategory>
#include <QPaintEvent>
#include <QPainter>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <limits>

Q_LOGGING_CATEGORY(lcPreview, "zorv.preview", QtWarningMsg)

namespace zorv {

namespace {

constexpr int LineStep = 16;

int clampToInt(qint64 value)
{
    return int(std::clamp<qint64>(value, 0, std::numeric_limits<int>::max()));
}

} // namespace

PreviewView::PreviewView(PagePrinter &document, QWidget *parent) : QAbstractScrollArea(parent), m_document(document)
{
    setAccessibleName(QStringLiteral("Náhľad strany"));
    setFocusPolicy(Qt::StrongFocus);
    // The area around the sheet shows the button-shadow colour of the palette.
    viewport()->setBackgroundRole(QPalette::Dark);
    viewport()->setAutoFillBackground(true);
    viewport()->setCursor(Qt::CrossCursor);
    horizontalScrollBar()->setAccessibleName(QStringLiteral("Vodorovný posuv náhľadu"));
    verticalScrollBar()->setAccessibleName(QStringLiteral("Zvislý posuv náhľadu"));
    for (QScrollBar *bar : {horizontalScrollBar(), verticalScrollBar()}) {
        bar->setSingleStep(LineStep);
        bar->setTracking(true);
        bar->installEventFilter(this);
    }
    connect(&m_document, &PagePrinter::pagesChanged, this, &PreviewView::documentPagesChanged);
    connect(&m_document, &PagePrinter::repaintRequested, this, &PreviewView::documentRepaintRequested);
    m_pageNumber = m_document.PageCount() > 0 ? 1 : 0;
    updateScrollBars();
}

PreviewView::~PreviewView() = default;

void PreviewView::setPreviewDpi(double x, double y)
{
    m_dpiX = x > 0 ? x : 0;
    m_dpiY = y > 0 ? y : 0;
    updateScrollBars();
    viewport()->update();
}

double PreviewView::previewDpi(bool horizontal) const
{
    const double forced = horizontal ? m_dpiX : m_dpiY;
    if (forced > 0)
        return forced;
    // The logical dpi of the screen the view is on: preview pixels are logical
    // pixels, which the painter maps onto device pixels at the screen's ratio.
    const int dpi = horizontal ? viewport()->logicalDpiX() : viewport()->logicalDpiY();
    return dpi > 0 ? dpi : 96;
}

quint32 PreviewView::MeasureUnitsToScreenPixels(bool horizontal, double mm) const
{
    const double inches = mm / 25.4;
    return RoundToCardinal(inches * previewDpi(horizontal));
}

quint32 PreviewView::MeasureUnitsToZoomedPixels(bool horizontal, double mm) const
{
    const quint64 product = quint64(MeasureUnitsToScreenPixels(horizontal, mm)) * m_zoomPercent;
    if (product > quint64(std::numeric_limits<quint32>::max()))
        throw ERangeError();
    return RoundToCardinal(double(product) / 100.0);
}

PageDrawing::Sheet PreviewView::shownSheet() const
{
    if (m_pageNumber >= 1 && m_pageNumber <= m_document.PageCount())
        return m_document.GetPageDrawing(m_pageNumber)->sheet();
    return m_document.currentSheet();
}

double PreviewView::resolutionRatio(const PageDrawing::Sheet &sheet, bool horizontal) const
{
    if (!sheet.fromPrinter)
        return 1.0;
    return double(horizontal ? sheet.device.dpiX : sheet.device.dpiY) / previewDpi(horizontal);
}

double PreviewView::GetResolutionRatio(bool horizontal) const
{
    return resolutionRatio(shownSheet(), horizontal);
}

quint32 PreviewView::screenPaperExtent(const PageDrawing::Sheet &sheet, bool horizontal) const
{
    // Without a printer the fallback paper, turned the way the report
    // asked, at the screen's resolution.
    return MeasureUnitsToScreenPixels(horizontal, horizontal ? sheet.paperMm.width() : sheet.paperMm.height());
}

quint32 PreviewView::previewPageExtent(bool horizontal) const
{
    const PageDrawing::Sheet sheet = shownSheet();
    quint64 paper = 0;
    if (sheet.fromPrinter) {
        const int value = horizontal ? sheet.paper.width() : sheet.paper.height();
        if (value < 0)
            throw ERangeError();
        paper = quint64(value);
    } else {
        paper = screenPaperExtent(sheet, horizontal);
    }
    // Kept in 64 bits: a product that wrapped around would give a tiny sheet.
    const quint64 product = paper * m_zoomPercent;
    if (product > quint64(std::numeric_limits<quint32>::max()))
        throw ERangeError();
    return RoundToCardinal(double(product) / resolutionRatio(sheet, horizontal) / 100.0);
}

quint32 PreviewView::GetPreviewPageWidth() const
{
    return previewPageExtent(true);
}

quint32 PreviewView::GetPreviewPageHeight() const
{
    return previewPageExtent(false);
}

double PreviewView::unzoomedPageExtent(bool horizontal) const
{
    const PageDrawing::Sheet sheet = shownSheet();
    if (!sheet.fromPrinter)
        return screenPaperExtent(sheet, horizontal);
    const int paper = horizontal ? sheet.paper.width() : sheet.paper.height();
    return paper / resolutionRatio(sheet, horizontal);
}

void PreviewView::zoomToExtent(bool horizontal)
{
    // The client area less one scroll bar: the bar that a fitted page needs in
    // the other direction must not push the sheet out of the window.
    const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    const int client = (horizontal ? width() : height()) - 2 * frameWidth();
    const qint64 room = qint64(client) - scrollBar;
    if (room < 0)
        throw ERangeError();

    // The paper in printer pixels, or in screen pixels without a printer.
    const PageDrawing::Sheet sheet = shownSheet();
    double paper = 0;
    double ratio = 1.0;
    if (sheet.fromPrinter) {
        paper = horizontal ? sheet.paper.width() : sheet.paper.height();
        ratio = resolutionRatio(sheet, horizontal);
    } else {
        // Without a printer the sheet is measured at the screen's resolution
        // (ratio 1), so the paper is taken in screen pixels too; the document's
        // 300-dpi fallback pixels would give a sheet a third of the window.
        paper = screenPaperExtent(sheet, horizontal);
    }
    if (paper <= 0)
        throw ERangeError();
    const double zoom = std::trunc(double(room) * 100.0 * ratio / paper);
    if (!(zoom >= 0 && zoom <= MaxCardinal))
        throw ERangeError();
    setZoomPercent(quint32(zoom));
}

void PreviewView::setZoomPercent(quint32 percent)
{
    m_zoomPercent = percent;
    UpdateScrollRanges();
    requestRepaint();
    emit zoomChanged(percent);
}

void PreviewView::setShowMargins(bool on)
{
    if (on == m_showMargins)
        return;
    m_showMargins = on;
    requestRepaint();
}

void PreviewView::setPageNumber(quint32 value)
{
    const quint32 count = m_document.PageCount();
    if (value >= 1 && value <= count) {
        m_pageNumber = value;
        UpdateScrollRanges();
        requestRepaint();
    } else if (count == 0) {
        m_pageNumber = 0;
    } else {
        throw EPagePrinter(QStringLiteral("Číslo strany od 1 do %1").arg(count));
    }
}

void PreviewView::recomposeInPlace(const std::function<void()> &compose)
{
    m_keepPlace = Place{m_pageNumber, horizontalScrollBar()->value(), verticalScrollBar()->value()};
    const auto done = qScopeGuard([this] { m_keepPlace.reset(); });
    compose();
}

void PreviewView::documentPagesChanged()
{
    const quint32 count = m_document.PageCount();
    if (m_keepPlace) {
        const quint32 was = m_keepPlace->page;
        m_pageNumber = count == 0 ? 0 : (was == 0 ? 1 : std::min(was, count));
        // The ranges of the page as composed now; the positions as they
        // were, within them.
        updateScrollBars();
        horizontalScrollBar()->setValue(m_keepPlace->x);
        verticalScrollBar()->setValue(m_keepPlace->y);
    } else {
        // A new document is shown from its first page, at the top-left corner.
        m_pageNumber = count > 0 ? 1 : 0;
        UpdateScrollRanges();
    }
    requestRepaint();
}

void PreviewView::ZoomToWidth()
{
    zoomToExtent(true);
}

void PreviewView::ZoomToHeight()
{
    zoomToExtent(false);
}

void PreviewView::ZoomToFit()
{
    const double pageWidth = unzoomedPageExtent(true);
    const double pageHeight = unzoomedPageExtent(false);
    const double clientWidth = width() - 2 * frameWidth();
    const double clientHeight = height() - 2 * frameWidth();
    // pageWidth / pageHeight > clientWidth / clientHeight, without dividing.
    if (pageWidth * clientHeight > clientWidth * pageHeight)
        ZoomToWidth();
    else
        ZoomToHeight();
}

void PreviewView::setWheelHandler(std::function<bool(Qt::KeyboardModifiers, int)> handler)
{
    m_wheelHandler = std::move(handler);
}

void PreviewView::updateScrollBars()
{
    qint64 pageWidth = 0, pageHeight = 0;
    try {
        pageWidth = GetPreviewPageWidth();
        pageHeight = GetPreviewPageHeight();
    } catch (const Error &e) {
        qCWarning(lcPreview).noquote() << "Náhľad nepozná veľkosť strany:" << e.message();
    }
    const QSize view = viewport()->size();
    horizontalScrollBar()->setRange(0, clampToInt(pageWidth - view.width()));
    horizontalScrollBar()->setPageStep(view.width());
    verticalScrollBar()->setRange(0, clampToInt(pageHeight - view.height()));
    verticalScrollBar()->setPageStep(view.height());
}

void PreviewView::UpdateScrollRanges()
{
    updateScrollBars();
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
    viewport()->update();
}

void PreviewView::documentRepaintRequested()
{
    // The empty sheet follows the document's paper (its orientation), and
    // the margins may have moved.
    updateScrollBars();
    requestRepaint();
}

void PreviewView::requestRepaint()
{
    // A page or zoom change hands the focus to the preview at its next paint,
    // so that the keys act on it; a mere expose does not.
    m_takeFocus = true;
    viewport()->update();
}

QPoint PreviewView::sheetOrigin(quint32 pw, quint32 ph) const
{
    const QSize view = viewport()->size();
    // The surface is the larger of the window and the sheet: a smaller sheet
    // is centred, a larger one starts at the surface's edge and scrolls.
    const qint64 surfaceWidth = qMax<qint64>(view.width(), pw);
    const qint64 surfaceHeight = qMax<qint64>(view.height(), ph);
    const qint64 left = (surfaceWidth - qint64(pw)) / 2 - horizontalScrollBar()->value();
    const qint64 top = (surfaceHeight - qint64(ph)) / 2 - verticalScrollBar()->value();
    return QPoint(int(left), int(top));
}

void PreviewView::paintEvent(QPaintEvent *event)
{
    if (m_takeFocus) {
        m_takeFocus = false;
        if (isEnabled())
            setFocus(Qt::OtherFocusReason);
    }
    QPainter painter(viewport());
    try {
        const quint32 pw = GetPreviewPageWidth();
        const quint32 ph = GetPreviewPageHeight();
        if (pw == 0 || ph == 0 || pw > quint32(std::numeric_limits<int>::max() / 2) ||
            ph > quint32(std::numeric_limits<int>::max() / 2))
            return;
        const QPoint origin = sheetOrigin(pw, ph);
        const QRect sheet(origin, QSize(int(pw), int(ph)));

        // The sheet: white with a one-pixel black outline, filled rather than
        // stroked so that the outline stays one preview pixel at any ratio.
        painter.fillRect(sheet, Qt::black);
        painter.fillRect(sheet.adjusted(1, 1, -1, -1), Qt::white);

        const quint32 page = m_pageNumber;
        if (page >= 1 && page <= m_document.PageCount()) {
            const PageDrawing *drawing = m_document.GetPageDrawing(page);
            if (drawing && drawing->isComplete()) {
                const PageDrawing::Sheet &paper = drawing->sheet();
                const int gutterLeft = int(MeasureUnitsToZoomedPixels(true, paper.gutterMm.x()));
                const int gutterTop = int(MeasureUnitsToZoomedPixels(false, paper.gutterMm.y()));
                // From the printable-area origin to one pixel past the paper's
                // right and bottom edges, where the drawing lands as on paper.
                const QRectF target(QPointF(sheet.left() + gutterLeft + 1, sheet.top() + gutterTop + 1),
                                    QPointF(sheet.left() + int(pw) + 1, sheet.top() + int(ph) + 1));
                painter.save();
                // What lies beyond the paper is not printed either.
                painter.setClipRect(sheet);
                painter.setRenderHint(QPainter::Antialiasing, true);
                painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
                drawing->replay(painter, target, QRectF(event->rect() & sheet));
                painter.restore();
            }
        }

        if (m_showMargins) {
            const int left = sheet.left() + int(MeasureUnitsToZoomedPixels(true, m_document.MarginLeft()));
            const int top = sheet.top() + int(MeasureUnitsToZoomedPixels(false, m_document.MarginTop()));
            const int right = sheet.left() + int(pw) - int(MeasureUnitsToZoomedPixels(true, m_document.MarginRight()));
            const int bottom =
                sheet.top() + int(ph) - int(MeasureUnitsToZoomedPixels(false, m_document.MarginBottom()));
            if (right > left && bottom > top) {
                // A one-pixel pen through the centres of the edge pixels (right and
                // bottom exclusive): aliased, it covers whole preview pixels.
                QPen pen(QColor(192, 192, 192), 1, Qt::DotLine, Qt::FlatCap, Qt::MiterJoin);
                painter.setRenderHint(QPainter::Antialiasing, false);
                painter.setPen(pen);
                painter.setBrush(Qt::NoBrush);
                painter.drawRect(QRectF(left + 0.5, top + 0.5, right - left - 1, bottom - top - 1));
            }
        }
    } catch (const Error &e) {
        qCWarning(lcPreview).noquote() << "Náhľad sa nevykreslil:" << e.message();
    }
}

void PreviewView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
    // A centred sheet moves with the window's size.
    viewport()->update();
}

void PreviewView::scrollContentsBy(int dx, int dy)
{
    viewport()->scroll(dx, dy);
}

void PreviewView::wheelEvent(QWheelEvent *event)
{
    if (m_wheelHandler) {
        const QPoint angle = event->angleDelta();
        const int delta = angle.y() != 0 ? angle.y() : angle.x();
        if (m_wheelHandler(event->modifiers(), delta)) {
            event->accept();
            return;
        }
    }
    QAbstractScrollArea::wheelEvent(event);
}

void PreviewView::mousePressEvent(QMouseEvent *event)
{
    emit mouseActivated();
    QAbstractScrollArea::mousePressEvent(event);
}

bool PreviewView::eventFilter(QObject *watched, QEvent *event)
{
    // A press on a scroll bar is a press on the view too.
    if (event->type() == QEvent::MouseButtonPress &&
        (watched == horizontalScrollBar() || watched == verticalScrollBar()))
        emit mouseActivated();
    return QAbstractScrollArea::eventFilter(watched, event);
}

void PreviewView::showEvent(QShowEvent *event)
{
    QAbstractScrollArea::showEvent(event);
    followScreen();
    updateScrollBars();
}

void PreviewView::followScreen()
{
    // The preview's dpi is the screen's: moved to another screen, or with the
    // screen's dpi changed, the sheet takes its new size.
    QWindow *handle = window()->windowHandle();
    if (!handle)
        return;
    auto refresh = [this] {
        followScreen();
        updateScrollBars();
        viewport()->update();
    };
    if (!m_screenChanged)
        m_screenChanged = connect(handle, &QWindow::screenChanged, this, refresh);
    QScreen *current = handle->screen();
    if (current != m_screen) {
        disconnect(m_dpiChanged);
        m_screen = current;
        if (current)
            m_dpiChanged = connect(current, &QScreen::logicalDotsPerInchChanged, this, refresh);
    }
}

} // namespace zorv
