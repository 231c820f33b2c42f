/*
 * Implements the page document: it converts millimetres to the current printer's pixels, or to a
 * 300 dpi A4 sheet with 6 mm gutters when there is no printer, keeps the margins clamped between
 * the gutters and records the pages. BeginDoc starts a list holding one page, NewLine and NewPage
 * move the cursor down the text area and begin new pages, and EndDoc closes the canvas, drops
 * trailing blank pages and builds a scratch page. Outside a document m_page and the canvas point
 * at that scratch page, which is not part of m_pages. Values out of range raise ERangeError or
 * EIntOverflow.
 */
#include "pageprinter/pageprinter.h"

#include "pageprinter/errors.h"
#include "core/units.h"

#include <QLoggingCategory>
#include <QPainter>
#include <cmath>
#include <cstdlib>
#include <limits>

Q_LOGGING_CATEGORY(lcPage, "zorv.pageprinter", QtWarningMsg)

namespace zorv {

namespace {

constexpr int FallbackDpi = 300;
constexpr double FallbackPaperWidth = 210;
constexpr double FallbackPaperHeight = 297;
constexpr double FallbackGutter = 6;

// Millimetres to device pixels: the inch fraction is a double first, then the
// product is rounded to nearest with halves to even.
quint32 toPixels(double mm, int dpi)
{
    // 10 mm at 300 dpi: 0.3937 in * 300 = 118.11, which rounds to 118 px.
    const double inches = mm / 25.4;
    return RoundToCardinal(inches * dpi);
}

double toMillimetres(quint32 pixels, int dpi)
{
    // A dpi of zero or less falls back to 300 instead of dividing by it: 118 px gives 9.99 mm.
    const double inches = double(pixels) / double(dpi > 0 ? dpi : FallbackDpi);
    return inches * 25.4;
}

int checkedInt(qint64 value)
{
    // Callers add in qint64 and narrow here, so a sum that passes the int limits is caught.
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        throw EIntOverflow();
    return int(value);
}

int toInt(quint32 value)
{
    // A count above INT_MAX would turn negative as an int, so it is refused.
    if (value > quint32(std::numeric_limits<int>::max()))
        throw ERangeError();
    return int(value);
}

// True when replaying the page would put nothing on paper: no picture, and
// text runs of blanks only (blank lines of a report, and the control bytes
// the font engine draws as empty cells), none of them underlined or struck out.
bool isBlankPage(const PageDrawing &page)
{
    // A picture counts as ink, even one that is all white.
    if (!page.pictures().empty())
        return false;
    for (const PageDrawing::TextRun &run : page.runs()) {
        if (run.text.isEmpty())
            continue;
        const CanvasFont &font = page.fonts()[run.font];
        // An underline or strike-out draws a line even beneath blank characters.
        if (font.has(StyleUnderline) || font.has(StyleStrikeOut))
            return false;
        for (QChar c : run.text) {
            // Blanks are whitespace, the control characters below 0x20 and DEL.
            if (!(c.isSpace() || c.unicode() < 0x20 || c.unicode() == 0x7F))
                return false;
        }
    }
    return true;
}

} // namespace

PagePrinter::PagePrinter(Printer &printer, QObject *parent) : QObject(parent), m_printer(printer)
{
    // With m_stillCreating set, the setters below emit no repaintRequested.
    m_stillCreating = true;
    m_updateRefCount = 0;
    m_currentX = m_currentY = 0;
    m_lineNumber = 0;
    m_pageNumber = 0;
    m_printing = false;
    m_usingTempPage = true;
    // The scratch page and its canvas have to exist before setFont, or the font would not reach
    // the canvas.
    ResetPages(false);
    CanvasFont control;
    control.name = QStringLiteral("Courier New");
    control.setSize(11);
    control.style = StyleNone;
    setFont(control);
    // Orientation is set before the margins because the gutters and the paper limits are read for
    // it.
    setOrientation(Orientation::Portrait);
    setTitle(DefaultTitle);
    m_showProgress = m_showCancel = m_collate = true;
    setCopies(1);
    setPrintToPage(0);
    setPrintFromPage(0);
    // The margins start at the gutters, the lowest values setMargin allows.
    setMarginTop(GutterTop());
    setMarginBottom(GutterBottom());
    setMarginLeft(GutterLeft());
    setMarginRight(GutterRight());

    // The properties the main window keeps for its document.
    setMarginTop(8);
    setMarginBottom(8);
    setMarginLeft(10);
    setMarginRight(10);
    CanvasFont stored;
    stored.name = QStringLiteral("Courier New");
    stored.height = -15;
    stored.charset = CanvasFont::EastEuropeCharset;
    setFont(stored);

    // Completion of loading.
    RefreshProperties();
    // The scratch page is rebuilt on the sheet that the final settings give.
    ResetPages(false);
    m_stillCreating = false;
}

PagePrinter::~PagePrinter()
{
    // The canvas is closed so that the last recording is completed.
    ClosePage();
}

int PagePrinter::dpi(DeviceCap cap) const
{
    if (!m_printer.hasPrinter())
        return FallbackDpi;
    const int value = m_printer.deviceCaps(cap, m_orientation);
    if (value < 0)
        throw ERangeError();
    return value;
}

quint32 PagePrinter::MeasureUnitsToPixelsH(double mm) const
{
    return toPixels(mm, dpi(DeviceCap::LogPixelsX));
}

quint32 PagePrinter::MeasureUnitsToPixelsV(double mm) const
{
    return toPixels(mm, dpi(DeviceCap::LogPixelsY));
}

double PagePrinter::PixelsToMeasureUnitsH(quint32 pixels) const
{
    return toMillimetres(pixels, dpi(DeviceCap::LogPixelsX));
}

double PagePrinter::PixelsToMeasureUnitsV(quint32 pixels) const
{
    return toMillimetres(pixels, dpi(DeviceCap::LogPixelsY));
}

double PagePrinter::metric(DeviceCap cap, double fallback) const
{
    if (!m_printer.hasPrinter())
        return fallback;
    const int value = m_printer.deviceCaps(cap, m_orientation);
    if (value < 0)
        throw ERangeError();
    // Widths and X offsets use the horizontal dpi; heights and Y offsets use the vertical one.
    const bool horizontal = cap == DeviceCap::PhysicalWidth || cap == DeviceCap::PhysicalOffsetX;
    return horizontal ? PixelsToMeasureUnitsH(quint32(value)) : PixelsToMeasureUnitsV(quint32(value));
}

double PagePrinter::PhysicalPageWidth() const
{
    // Without a printer, landscape swaps the A4 sides: the width becomes 297 mm.
    return metric(DeviceCap::PhysicalWidth, landscape() ? FallbackPaperHeight : FallbackPaperWidth);
}

double PagePrinter::PhysicalPageHeight() const
{
    // A continuous form sets only the fallback height; with a printer the printer's height is
    // used.
    if (m_formLength > 0)
        return metric(DeviceCap::PhysicalHeight, m_formLength);
    return metric(DeviceCap::PhysicalHeight, landscape() ? FallbackPaperWidth : FallbackPaperHeight);
}

double PagePrinter::GutterLeft() const
{
    return metric(DeviceCap::PhysicalOffsetX, FallbackGutter);
}

double PagePrinter::GutterTop() const
{
    // Without a printer a form has no top or bottom gutter.
    return metric(DeviceCap::PhysicalOffsetY, m_formLength > 0 ? 0.0 : FallbackGutter);
}

void PagePrinter::setContinuousForm(double lengthMm)
{
    const double length = lengthMm > 0 ? lengthMm : 0;
    if (length == m_formLength)
        return;
    m_formLength = length;
    if (m_printer.hasPrinter())
        return;
    // The form is mostly set before anything is printed: the page begun for
    // it is begun again on the form's paper.
    if (m_printing && !m_usingTempPage && m_page && m_page->items().empty() && !m_pages.empty() &&
        m_pages.back().get() == m_page) {
        ClosePage();
        m_pages.pop_back();
        m_page = nullptr;
        AddPage();
        ResetPosition();
    }
}

quint32 PagePrinter::GetLeftOffset() const
{
    // The drawing's origin is the printable corner, so the offset is the margin minus the gutter:
    // 10 - 6 = 4 mm is 47 px at 300 dpi.
    return MeasureUnitsToPixelsH(m_marginLeft - GutterLeft());
}

quint32 PagePrinter::GetTopOffset() const
{
    return MeasureUnitsToPixelsV(m_marginTop - GutterTop());
}

quint32 PagePrinter::GetBottomOffset() const
{
    return MeasureUnitsToPixelsV(m_marginBottom - GutterBottom());
}

quint32 PagePrinter::GetTextAreaHeight() const
{
    quint32 height = 0, top = 0, bottom = 0;
    try {
        height = MeasureUnitsToPixelsV(AvailablePageHeight());
        top = GetTopOffset();
        bottom = GetBottomOffset();
    } catch (const ERangeError &) {
        return 0;
    }
    // The sum is taken in 64 bits so it cannot wrap; margins taller than the page are an overflow.
    if (quint64(top) + bottom > height)
        throw EIntOverflow();
    return height - top - bottom;
}

void PagePrinter::setMargin(double &field, double value, double lower, double upper)
{
    if (m_printing)
        throw EPagePrinter(QStringLiteral("Počas tlače nemôže byť zmenený okraj!"));
    // Clamped: a 2 mm top margin over a 6 mm gutter becomes 6 mm.
    if (value < lower)
        value = lower;
    else if (value > upper)
        value = upper;
    field = value;
    requestRepaint();
}

void PagePrinter::setMarginTop(double mm)
{
    // A top margin may reach down to the bottom gutter: 6 to 291 mm on the fallback A4 sheet.
    setMargin(m_marginTop, mm, GutterTop(), PhysicalPageHeight() - GutterBottom());
}

void PagePrinter::setMarginBottom(double mm)
{
    setMargin(m_marginBottom, mm, GutterBottom(), PhysicalPageHeight() - GutterTop());
}

void PagePrinter::setMarginLeft(double mm)
{
    setMargin(m_marginLeft, mm, GutterLeft(), PhysicalPageWidth() - GutterRight());
}

void PagePrinter::setMarginRight(double mm)
{
    setMargin(m_marginRight, mm, GutterRight(), PhysicalPageWidth() - GutterLeft());
}

void PagePrinter::setOrientation(Orientation orientation)
{
    if (m_printing)
        throw EPagePrinter(QStringLiteral("Počas tlače nemôže byť zmenená orientácia!"));
    // The document's own: its sheets are measured turned, and the printer
    // stays as it is for whoever else reads it. Without a printer the
    // fallback paper turns with it: a machine that only exports PDFs must get
    // a landscape report on a landscape sheet too.
    m_orientation = orientation;
    requestRepaint();
}

void PagePrinter::setFont(const CanvasFont &font)
{
    m_font = font;
    if (m_canvas) {
        m_canvas->setFont(m_font);
        UpdateFontResolution();
    }
}

void PagePrinter::setFontSize(int points)
{
    CanvasFont font = m_font;
    font.setSize(points);
    setFont(font);
}

void PagePrinter::UpdateFontResolution()
{
    if (!m_canvas)
        return;
    CanvasFont &font = m_canvas->font();
    const int size = font.size();
    font.pixelsPerInch = dpi(DeviceCap::LogPixelsY);
    // A different size first forces the pixel height to be computed anew.
    font.setSize(size < 144 ? size + 1 : size - 1);
    font.setSize(size);
}

void PagePrinter::RefreshProperties()
{
    // While printing setMargin would throw, so only the font is refreshed.
    if (!m_printing) {
        setMarginTop(m_marginTop);
        setMarginBottom(m_marginBottom);
        setMarginLeft(m_marginLeft);
        setMarginRight(m_marginRight);
    }
    UpdateFontResolution();
}

void PagePrinter::EndUpdate()
{
    // Begin and End calls nest: only the outermost EndUpdate repaints, and an extra EndUpdate is
    // ignored.
    if (m_updateRefCount > 0) {
        --m_updateRefCount;
        if (m_updateRefCount == 0)
            requestRepaint();
    }
}

void PagePrinter::requestRepaint()
{
    if (m_updateRefCount == 0 && !m_stillCreating)
        emit repaintRequested();
}

const PageDrawing *PagePrinter::GetPageDrawing(quint32 number) const
{
    // Numbers start at 1; 0 or a number past the count throws.
    if (number < 1 || number > m_pages.size())
        throw ERangeError();
    return m_pages[number - 1].get();
}

PageDrawing::Sheet PagePrinter::currentSheet() const
{
    PageDrawing::Sheet sheet;
    sheet.device = {dpi(DeviceCap::LogPixelsX), dpi(DeviceCap::LogPixelsY)};
    sheet.fromPrinter = m_printer.hasPrinter();
    sheet.paperMm = QSizeF(PhysicalPageWidth(), PhysicalPageHeight());
    sheet.gutterMm = QPointF(GutterLeft(), GutterTop());
    if (sheet.fromPrinter) {
        // The printer's own figures, not millimetres measured back.
        const auto caps = [this](DeviceCap cap) {
            const int value = m_printer.deviceCaps(cap, m_orientation);
            if (value < 0)
                throw ERangeError();
            return value;
        };
        // Taking the printer's own pixels avoids the rounding of a millimetre round trip.
        sheet.paper = QSize(caps(DeviceCap::PhysicalWidth), caps(DeviceCap::PhysicalHeight));
    } else {
        // Fallback: 210 mm at 300 dpi gives 2480.3, which becomes 2480 px.
        sheet.paper = QSize(toInt(MeasureUnitsToPixelsH(sheet.paperMm.width())),
                            toInt(MeasureUnitsToPixelsV(sheet.paperMm.height())));
    }
    sheet.printableOffset =
        QPoint(toInt(MeasureUnitsToPixelsH(sheet.gutterMm.x())), toInt(MeasureUnitsToPixelsV(sheet.gutterMm.y())));
    return sheet;
}

void PagePrinter::ClosePage()
{
    if (m_canvas) {
        m_canvas->close();
        m_canvas.reset();
    }
    // Listed pages belong to m_pages; only the scratch page is freed here.
    if (m_usingTempPage) {
        m_scratchPage.reset();
        m_page = nullptr;
    }
}

void PagePrinter::CreatePageDrawing()
{
    ClosePage();
    m_usingTempPage = true;
    // The right and bottom gutters are left out; the left and top are the drawing's origin.
    // Fallback A4 at 300 dpi: 204 mm gives 2409 px and 291 mm gives 3437 px.
    const QSize size(toInt(MeasureUnitsToPixelsH(PhysicalPageWidth() - GutterRight())),
                     toInt(MeasureUnitsToPixelsV(PhysicalPageHeight() - GutterBottom())));
    auto page = std::make_unique<PageDrawing>(size);
    page->setSheet(currentSheet());
    m_scratchPage = std::move(page);
    m_page = m_scratchPage.get();
    m_canvas = std::make_unique<PageCanvas>(*m_page);
    m_canvas->setBrushClear(true);
    m_canvas->setFont(m_font);
    UpdateFontResolution();
}

void PagePrinter::AddPage()
{
    CreatePageDrawing();
    // m_page still points at the moved page, since moving the unique_ptr does not move the object,
    // and ClosePage will no longer clear it.
    m_usingTempPage = false;
    m_pages.push_back(std::move(m_scratchPage));
}

void PagePrinter::ResetPages(bool startFirstPage)
{
    ClosePage();
    m_pages.clear();
    // m_page may have pointed into the list just cleared.
    m_page = nullptr;
    m_pageNumber = 0;
    if (startFirstPage)
        AddPage();
    else
        CreatePageDrawing();
}

void PagePrinter::BeginDoc()
{
    // A running print job is reading the pages that ResetPages would discard.
    if (m_jobActive)
        throw EPagePrinter(QStringLiteral("Prebieha tlač dokumentu!"));
    RefreshProperties();
    m_printing = true;
    ResetPages(true);
    UpdateFontResolution();
    m_pageNumber = 1;
    ResetPosition();
}

quint32 PagePrinter::NewPage()
{
    AddPage();
    ++m_pageNumber;
    ResetPosition();
    return m_pageNumber;
}

void PagePrinter::EndDoc()
{
    // The last page's canvas is closed before the blank pages are dropped, and a scratch page then
    // gives the canvas something to draw on again.
    m_printing = false;
    ClosePage();
    DropTrailingBlankPages();
    CreatePageDrawing();
    // The document's cursor goes back to its first page; which page a view
    // shows is its own.
    m_pageNumber = m_pages.empty() ? 0 : 1;
    emit pagesChanged();
    requestRepaint();
}

void PagePrinter::DropTrailingBlankPages()
{
    // Pages 1 to 3 with only page 3 blank leave 2 pages; a lone blank page stays.
    while (m_pages.size() > 1 && isBlankPage(*m_pages.back())) {
        // Keeps m_page from dangling once the page is destroyed.
        if (m_page == m_pages.back().get())
            m_page = nullptr;
        m_pages.pop_back();
    }
}

void PagePrinter::Clear()
{
    if (m_printing || m_jobActive)
        throw EPagePrinter(QStringLiteral("Prebieha tlač dokumentu!"));
    ResetPages(false);
    emit pagesChanged();
    requestRepaint();
}

void PagePrinter::ResetPosition()
{
    m_currentX = m_currentY = 0;
    m_lineNumber = 0;
    const int left = toInt(GetLeftOffset());
    const int top = toInt(GetTopOffset());
    m_currentX = left;
    m_currentY = top;
    // The line's top starts at the top of the text area; the text is placed below it by lineTextY.
    m_currentY4Line = top;
    m_lineNumber = 0;
    m_canvas->moveTo(left, top);
}

void PagePrinter::SetLineSpace(quint32 value)
{
    // NewLine advances by the previous spacing, the one of the line just written.
    m_lineSpacePrev = m_lineSpace;
    m_lineSpace = value;
}

quint32 PagePrinter::NewLine()
{
    m_currentX = toInt(GetLeftOffset());
    const quint32 limit = GetTextAreaHeight();
    if (qint64(m_currentY) + qint64(m_lineSpacePrev) >= qint64(limit)) {
        NewPage();
        return m_lineNumber;
    }
    m_currentY = checkedInt(qint64(m_currentY) + m_lineSpacePrev);
    m_currentY4Line = m_currentY;
    ++m_lineNumber;
    m_canvas->moveTo(m_currentX, m_currentY);
    return m_lineNumber;
}

int PagePrinter::lineTextY() const
{
    // Text sits at the bottom of the line's slot: a top of 118, a spacing of 60 and a font height
    // of -50 give 118 + 60 - 50 = 128. Font heights may be negative, hence the absolute values.
    return checkedInt(std::llabs(qint64(m_currentY4Line)) + qint64(m_lineSpace) -
                      std::llabs(qint64(m_canvas->font().height)));
}

void PagePrinter::WriteS(const QString &line)
{
    // The run starts exactly where the previous one ended: rounding each
    // run's end to a pixel would make a line of many runs drift.
    const QPointF pen = m_canvas->penPosF();
    const QPointF at(pen.x(), lineTextY());
    // Page pixels are 32-bit: a run that would end beyond them (absurd
    // extras) is an overflow, as the line's Y is.
    const qreal end = at.x() + m_canvas->textWidthF(line);
    // Written as a negation so that NaN fails too.
    if (!(end >= std::numeric_limits<int>::min() && end <= std::numeric_limits<int>::max()))
        throw EIntOverflow();
    m_canvas->moveTo(at);
    m_canvas->textOut(at, line);
}

quint16 PagePrinter::CharWidth()
{
    return quint16(qRound(CharWidthF()));
}

qreal PagePrinter::CharWidthF()
{
    // A blank is drawn at the pen, which isBlankPage ignores, and the pen is put back so the next
    // text starts where it was.
    const QPointF saved = m_canvas->penPosF();
    const QPointF at(saved.x(), lineTextY());
    m_canvas->moveTo(at);
    m_canvas->textOut(at, QStringLiteral(" "));
    m_canvas->moveTo(saved);
    const qreal width = m_canvas->textWidthF(QStringLiteral(" "));
    // After rounding the width has to fit a quint16.
    if (!(width > -0.5 && width < 65535.5))
        throw ERangeError();
    return width;
}

void PagePrinter::setPrintToPage(quint32 value)
{
    if (value == m_printToPage)
        return;
    m_printToPage = value;
    // Keeps the first page no higher than the last: setting the last page to 3 when the first is 5
    // lowers the first to 3. The recursion stops because equal values return at once.
    if (value < m_printFromPage)
        setPrintFromPage(value);
}

void PagePrinter::setPrintFromPage(quint32 value)
{
    if (value == m_printFromPage)
        return;
    m_printFromPage = value;
    // A first page set above the last page raises the last page to it.
    if (m_printToPage < value)
        setPrintToPage(value);
}

} // namespace zorv
