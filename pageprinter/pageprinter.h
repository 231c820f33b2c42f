#pragma once

#include "core/documenthost.h"
#include "pageprinter/canvasfont.h"
#include "pageprinter/pagecanvas.h"
#include "pageprinter/pagedrawing.h"
#include "pageprinter/printer.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

namespace zorv {

// The page document: an ordered list of recorded page drawings composed
// against the current printer, with margins, units, the line layout and
// printing. Each page keeps the sheet it was composed on. It holds no widget
// and no view state: the preview is a view of it (its zoom, margin display
// and shown page are the view's) that follows its signals.
class PagePrinter final : public QObject {
    Q_OBJECT

public:
    using PageList = std::vector<std::unique_ptr<PageDrawing>>;
    using PrintingHandler =
        std::function<void(const QString &status, quint32 currentPage, quint32 fromPage, quint32 toPage)>;

    explicit PagePrinter(Printer &printer, QObject *parent = nullptr);
    ~PagePrinter() override;

    Printer &printer() const { return m_printer; }

    // Conversions between millimetres and page pixels of the current printer.
    quint32 MeasureUnitsToPixelsH(double mm) const;
    quint32 MeasureUnitsToPixelsV(double mm) const;
    double PixelsToMeasureUnitsH(quint32 pixels) const;
    double PixelsToMeasureUnitsV(quint32 pixels) const;
    // Resolution of the current printer (300 without one), in pixels per inch.
    int PixelsPerInchH() const { return dpi(DeviceCap::LogPixelsX); }
    int PixelsPerInchV() const { return dpi(DeviceCap::LogPixelsY); }

    // Page metrics in millimetres, read from the printer at every call.
    double PhysicalPageWidth() const;
    double PhysicalPageHeight() const;
    double GutterLeft() const;
    double GutterRight() const { return GutterLeft(); }
    double GutterTop() const;
    double GutterBottom() const { return GutterTop(); }
    double AvailablePageWidth() const { return PhysicalPageWidth() - GutterLeft() - GutterRight(); }
    double AvailablePageHeight() const { return PhysicalPageHeight() - GutterTop() - GutterBottom(); }
    double PrintableWidth() const { return PhysicalPageWidth() - m_marginLeft - m_marginRight; }
    double PrintableHeight() const { return PhysicalPageHeight() - m_marginTop - m_marginBottom; }

    // Text-area offsets in page pixels.
    quint32 GetLeftOffset() const;
    quint32 GetTopOffset() const;
    quint32 GetBottomOffset() const;
    quint32 GetTextAreaHeight() const;

    double MarginTop() const { return m_marginTop; }
    double MarginBottom() const { return m_marginBottom; }
    double MarginLeft() const { return m_marginLeft; }
    double MarginRight() const { return m_marginRight; }
    void setMarginTop(double mm);
    void setMarginBottom(double mm);
    void setMarginLeft(double mm);
    void setMarginRight(double mm);

    // The orientation of the document's sheets (the printer's own is not
    // changed by it); the pages begun from now on are turned to it.
    Orientation orientation() const { return m_orientation; }
    void setOrientation(Orientation orientation);

    // Without a printer, the pages begun from now on are a continuous form
    // lengthMm long instead of an A4 sheet: the paper is as long as the form
    // and printable from its top edge to its bottom edge (a PDF has no
    // unprintable edge; the left and right gutters stay). A page begun
    // before that still holds nothing takes the form at once. 0 returns to
    // the A4 sheet. With a printer the paper is the printer's and this
    // changes nothing.
    void setContinuousForm(double lengthMm);
    double continuousForm() const { return m_formLength; }

    // The job title of a document that names none.
    static inline const QString DefaultTitle = QStringLiteral("Zorv printer");
    QString Title() const { return m_printer.title(); }
    void setTitle(const QString &title) { m_printer.setTitle(title); }

    // The document font; the page canvas font follows it at the printer's resolution.
    const CanvasFont &font() const { return m_font; }
    void setFont(const CanvasFont &font);
    void setFontSize(int points);

    bool Printing() const { return m_printing; }
    quint32 PageCount() const { return quint32(m_pages.size()); }
    // The page being composed; once composed, the first page (0 without
    // pages). Which page is shown is the preview's.
    quint32 PageNumber() const { return m_pageNumber; }
    const PageDrawing *GetPageDrawing(quint32 number) const;
    // The sheet a page begun now gets, measured from the printer as it is
    // (the fallback paper without one).
    PageDrawing::Sheet currentSheet() const;
    PageCanvas &Canvas() { return *m_canvas; }

    void BeginDoc();
    quint32 NewPage();
    // Ends composing. Pages at the end that hold nothing drawn are dropped
    // (a report's closing form feed would otherwise cost a blank sheet), but
    // the first page always stays.
    void EndDoc();
    void Clear();
    void RefreshProperties();
    void UpdateFontResolution();
    void BeginUpdate() { ++m_updateRefCount; }
    void EndUpdate();

    // Line layout.
    void SetLineSpace(quint32 value);
    quint32 GetLineSpace() const { return m_lineSpace; }
    quint32 NewLine();
    void WriteS(const QString &line);
    quint16 CharWidth();
    // The same unrounded: what a span of character cells is measured with.
    qreal CharWidthF();
    quint32 LineNumber() const { return m_lineNumber; }
    int CurrentX() const { return m_currentX; }
    int CurrentY() const { return m_currentY; }
    int CurrentY4Line() const { return m_currentY4Line; }

    // The margins the settings give: LineTop above and below, LineLeft at both sides.
    void setMargins(double topAndBottom, double leftAndRight)
    {
        setMarginTop(topAndBottom);
        setMarginBottom(topAndBottom);
        setMarginLeft(leftAndRight);
        setMarginRight(leftAndRight);
    }

    // Printing parameters.
    quint32 Copies() const { return m_copies; }
    void setCopies(quint32 copies) { m_copies = copies == 0 ? 1 : copies; }
    bool Collate() const { return m_collate; }
    void setCollate(bool collate) { m_collate = collate; }
    quint32 PrintFromPage() const { return m_printFromPage; }
    void setPrintFromPage(quint32 value);
    quint32 PrintToPage() const { return m_printToPage; }
    void setPrintToPage(quint32 value);
    bool ShowProgress() const { return m_showProgress; }
    void setShowProgress(bool on) { m_showProgress = on; }
    bool ShowCancel() const { return m_showCancel; }
    void setShowCancel(bool on) { m_showCancel = on; }
    void setOnPrinting(PrintingHandler handler) { m_onPrinting = std::move(handler); }
    void setHost(DocumentHost *host) { m_host = host; }

    // A print job is running: nothing may discard or rebuild the pages.
    bool JobActive() const { return m_jobActive; }
    // Sends the pages of the range as one job to the printer object's
    // printer, each page once with the copies and their collation for CUPS
    // to make, or into its PDF target with every sheet of every copy.
    bool Print();

signals:
    // What the pages look like changed (margins, orientation, an update
    // ended): a view paints again.
    void repaintRequested();
    // The pages were replaced: a document was composed (EndDoc) or cleared.
    void pagesChanged();

private:
    void setMargin(double &field, double value, double lower, double upper);
    // A device size or offset in millimetres, or the fallback without a printer.
    double metric(DeviceCap cap, double fallback) const;
    int dpi(DeviceCap cap) const;
    bool landscape() const { return orientation() == Orientation::Landscape; }
    void requestRepaint();
    void ResetPages(bool startFirstPage);
    void AddPage();
    void ClosePage();
    void DropTrailingBlankPages();
    void CreatePageDrawing();
    void ResetPosition();
    int lineTextY() const;
    void PrintPage(quint32 page, quint32 first, quint32 last);

    Printer &m_printer;
    std::unique_ptr<PageCanvas> m_canvas;
    bool m_collate = true;
    quint32 m_copies = 1;
    int m_currentX = 0;
    int m_currentY = 0;
    int m_currentY4Line = 0;
    quint32 m_lineNumber = 0;
    quint32 m_lineSpace = 0;
    quint32 m_lineSpacePrev = 0;
    double m_marginBottom = 0;
    double m_marginLeft = 0;
    double m_marginRight = 0;
    double m_marginTop = 0;
    PageDrawing *m_page = nullptr;
    std::unique_ptr<PageDrawing> m_scratchPage;
    quint32 m_pageNumber = 0;
    PageList m_pages;
    PrintingHandler m_onPrinting;
    quint32 m_printFromPage = 0;
    bool m_printing = false;
    quint32 m_printToPage = 0;
    bool m_showCancel = true;
    bool m_showProgress = true;
    bool m_stillCreating = false;
    quint32 m_updateRefCount = 0;
    bool m_usingTempPage = true;
    CanvasFont m_font;
    double m_formLength = 0;
    Orientation m_orientation = Orientation::Portrait;
    DocumentHost *m_host = nullptr;
    bool m_jobActive = false;
};

} // namespace zorv
