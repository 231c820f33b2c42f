// The page document against no printer at all and against real CUPS queues.
#include "pageprinter/errors.h"
#include "pageprinter/pageprinter.h"
#include "testsupport.h"

#include <QtTest>

using namespace zorv;

// Runs each case against a default Printer, which lists the CUPS queues when test::withCups()
// holds and none otherwise. Cases with fixed pixel values therefore either skip or branch on the
// printer; the rest compute their expectations from the document's own metrics.
class TestPageDocument : public QObject {
    Q_OBJECT

private slots:
    void printerList();
    void fallbackMetrics();
    void continuousForm();
    void conversions_data();
    void conversions();
    void cupsMetrics_data();
    void cupsMetrics();
    void marginClamps_data();
    void marginClamps();
    void lockedWhileComposing();
    void copiesZeroReadsOne();
    void endDocWithoutBeginDoc();
    void clearKeepsPagesWhileComposing();
    void lifecycleStates();
    void trailingBlankPages_data();
    void trailingBlankPages();
    void pageBreakExample();
    void pageBreaksAtTextAreaHeight();
    void firstNewLineUsesPreviousSpacing();
    void zeroSpacing();
    void writeSPlacement();
    void writeSBeyondPagePixels();
    void charWidthLeavesPen();
    void newPageStartsWithControlFont();
    void pageKeepsItsOrientation();
    void textAreaOverflow();
    void negativeOffsetIsRangeError();
    void fontFollowsPrinterResolution();

private:
    // Returns the vertical resolution of the selected printer, or 300 when there is none, because
    // deviceCaps throws EPrinter without a printer (see printerList). Tests use it to choose
    // between the expected values for the two resolutions.
    static int dpiOf(const PagePrinter &doc) { return doc.printer().hasPrinter() ? doc.printer().deviceCaps(DeviceCap::LogPixelsY) : 300; }
};

void TestPageDocument::printerList()
{
    Printer printer;
    // Without the private queues the list is empty and no index is selected. Asking for a device
    // capability then throws EPrinter instead of returning a value.
    if (!test::withCups()) {
        QVERIFY(printer.printers().isEmpty());
        QCOMPARE(printer.printerIndex(), -1);
        QVERIFY(!printer.hasPrinter());
        QVERIFY_THROWS_EXCEPTION(EPrinter, printer.deviceCaps(DeviceCap::LogPixelsX));
        return;
    }
    // In CUPS order, which sorts the names.
    QCOMPARE(printer.printers(), QStringList({test::Queue1200, test::Queue300, test::Queue600}));
    QCOMPARE(printer.printerName(), QString(test::Queue600)); // the scheduler's default
    // indexOf gives the position in the sorted list, so the 300 dpi queue is second; an empty name
    // is not found and gives -1.
    QCOMPARE(printer.indexOf(QStringLiteral("zorvpdf300")), 1);
    QCOMPARE(printer.indexOf(QString()), -1);
    printer.setPrinterIndex(1);
    QCOMPARE(printer.printerName(), QString(test::Queue300));

    // Printer(false) lists no printers even when CUPS has queues, so the fallback tests behave the
    // same on both setups.
    Printer none(false);
    QVERIFY(!none.hasPrinter());
    QVERIFY(none.printers().isEmpty());
}

void TestPageDocument::fallbackMetrics()
{
    // The fallback paper is A4 with 6 mm gutters, so the available area is 210 - 2 * 6 = 198 by
    // 297 - 2 * 6 = 285 mm.
    Printer printer(false);
    PagePrinter doc(printer);
    QCOMPARE(doc.PhysicalPageWidth(), 210.0);
    QCOMPARE(doc.PhysicalPageHeight(), 297.0);
    QCOMPARE(doc.GutterLeft(), 6.0);
    QCOMPARE(doc.GutterBottom(), 6.0);
    QCOMPARE(doc.AvailablePageWidth(), 198.0);
    QCOMPARE(doc.AvailablePageHeight(), 285.0);
    QCOMPARE(doc.orientation(), Orientation::Portrait);
    QCOMPARE(doc.Title(), QStringLiteral("Zorv printer"));
    QCOMPARE(doc.MarginTop(), 8.0);
    QCOMPARE(doc.MarginLeft(), 10.0);
    QCOMPARE(doc.PrintableWidth(), 190.0);
    // The fallback paper turns for a landscape report, as a printer's would.
    doc.setOrientation(Orientation::Landscape);
    QCOMPARE(doc.orientation(), Orientation::Landscape);
    QCOMPARE(doc.PhysicalPageWidth(), 297.0);
    QCOMPARE(doc.PhysicalPageHeight(), 210.0);
    QCOMPARE(doc.AvailablePageWidth(), 285.0);
    QCOMPARE(doc.AvailablePageHeight(), 198.0);
    doc.setOrientation(Orientation::Portrait);
    QCOMPARE(doc.PhysicalPageWidth(), 210.0);
}

void TestPageDocument::continuousForm()
{
    // Without a printer a continuous form is the paper: as long as the form,
    // printable from its top edge; a page that holds nothing yet takes it at
    // once, one that holds something keeps its paper. A printer's sheet
    // stays what it is.
    Printer printer(zorv::test::withCups());
    PagePrinter doc(printer);
    const double sheetHeight = doc.PhysicalPageHeight();
    const double sheetGutter = doc.GutterTop();
    // setContinuousForm is called after BeginDoc, so it meets page 1 while that page still holds
    // nothing and changes its height at once.
    doc.BeginDoc();
    doc.setContinuousForm(304.8); // 12 inches
    // A printer's sheet is not affected, so with CUPS the test only checks that the sheet height
    // and the top gutter stayed as they were.
    if (printer.hasPrinter()) {
        QCOMPARE(doc.PhysicalPageHeight(), sheetHeight);
        QCOMPARE(doc.GutterTop(), sheetGutter);
        doc.EndDoc();
        return;
    }
    QCOMPARE(doc.PhysicalPageHeight(), 304.8);
    QCOMPARE(doc.GutterTop(), 0.0);
    QCOMPARE(doc.GutterLeft(), 6.0);
    QCOMPARE(doc.PageCount(), 1u);
    const auto height = [&doc](quint32 page) { return doc.GetPageDrawing(page)->size().height(); };
    // 304.8 mm / 25.4 = 12 in, times 300 dpi = 3600 px; the printable offset is 0 because the
    // continuous form has no top gutter.
    QCOMPARE(height(1), 3600); // 12 inches at 300 dpi
    QCOMPARE(doc.GetPageDrawing(1)->printableOffset().y(), 0);
    // Drawing on page 1 makes it hold something, so the later 279.4 mm form leaves it at 3600 px.
    // Only page 2 gets 11 * 300 = 3300.
    doc.Canvas().textOut(QPointF(10, 10), QStringLiteral("x"));
    doc.setContinuousForm(279.4); // 11 inches: the next pages
    QCOMPARE(height(1), 3600);
    doc.NewPage();
    QCOMPARE(height(2), 3300);
    doc.EndDoc();
    // A length of 0 ends the continuous form and brings back the fallback A4 sheet with its 6 mm
    // top gutter.
    doc.setContinuousForm(0);
    QCOMPARE(doc.PhysicalPageHeight(), 297.0);
    QCOMPARE(doc.GutterTop(), 6.0);
}

void TestPageDocument::conversions_data()
{
    QTest::addColumn<double>("mm");
    QTest::addColumn<quint32>("at300");
    QTest::addColumn<quint32>("at600");
    // Pixels are mm / 25.4 * dpi, rounded. 1 mm gives 11.81 -> 12 at 300 dpi and 23.62 -> 24 at
    // 600; 285 mm gives 3366.14 -> 3366 and 6732.28 -> 6732.
    QTest::newRow("1 mm") << 1.0 << 12u << 24u;          // 11.81 and 23.62
    QTest::newRow("one inch") << 25.4 << 300u << 600u;
    QTest::newRow("A4 less gutters") << 285.0 << 3366u << 6732u;
    QTest::newRow("zero") << 0.0 << 0u << 0u;
    // -0.01 mm is -0.118 px, which rounds to zero and is accepted, while -1.0 mm below throws
    // ERangeError.
    QTest::newRow("tiny negative rounds to 0") << -0.01 << 0u << 0u;
    // Exact halves at 300 dpi go to the even neighbour.
    QTest::newRow("1.5 px, up to even") << 0.127 << 2u << 3u;
    QTest::newRow("2.5 px, down to even") << 25.4 * 2.5 / 300 << 2u << 5u;
    // 0.381 mm is 4.5 px at 300 dpi, which goes to the even 4; at 600 dpi it is exactly 9.
    QTest::newRow("4.5 px, down to even") << 0.381 << 4u << 9u;
}

void TestPageDocument::conversions()
{
    QFETCH(double, mm);
    QFETCH(quint32, at300);
    QFETCH(quint32, at600);
    Printer printer;
    PagePrinter doc(printer);
    // The default queue is the 600 dpi one (see printerList), and without CUPS dpiOf is 300, so
    // these two columns cover every run.
    const quint32 expected = dpiOf(doc) == 600 ? at600 : at300;
    QCOMPARE(doc.MeasureUnitsToPixelsH(mm), expected);
    QCOMPARE(doc.MeasureUnitsToPixelsV(mm), expected);
    QVERIFY_THROWS_EXCEPTION(ERangeError, doc.MeasureUnitsToPixelsH(-1.0));
    // 1e12 mm is far beyond a quint32 pixel count, so it throws ERangeError just as a negative
    // length does.
    QVERIFY_THROWS_EXCEPTION(ERangeError, doc.MeasureUnitsToPixelsV(1e12));
    // A dpi's worth of pixels is one inch, converted back to 25.4 millimetres.
    QCOMPARE(doc.PixelsToMeasureUnitsH(quint32(dpiOf(doc))), 25.4);
}

void TestPageDocument::cupsMetrics_data()
{
    QTest::addColumn<QString>("queue");
    QTest::addColumn<int>("dpi");
    QTest::addColumn<int>("gutterPx");
    // A4 is 595 x 842 points in the PPDs; the gutters are their imageable areas.
    QTest::newRow("300 dpi, 5 mm gutters") << QString(test::Queue300) << 300 << 59;
    QTest::newRow("600 dpi, 12 pt gutters") << QString(test::Queue600) << 600 << 100;
    QTest::newRow("1200 dpi, 10 pt gutters") << QString(test::Queue1200) << 1200 << 167;
}

void TestPageDocument::cupsMetrics()
{
    if (!test::withCups())
        QSKIP("needs the private CUPS queues");
    QFETCH(QString, queue);
    QFETCH(int, dpi);
    QFETCH(int, gutterPx);
    Printer printer;
    printer.setPrinterIndex(printer.indexOf(queue));
    PagePrinter doc(printer);
    QCOMPARE(printer.deviceCaps(DeviceCap::LogPixelsX), dpi);
    QCOMPARE(printer.deviceCaps(DeviceCap::LogPixelsY), dpi);
    // Physical sizes are the PPD points scaled by dpi / 72, so A4 at 300 dpi is 595 * 300 / 72 =
    // 2479 by 842 * 300 / 72 = 3508 px.
    QCOMPARE(printer.deviceCaps(DeviceCap::PhysicalWidth), qRound(595 * dpi / 72.0));
    QCOMPARE(printer.deviceCaps(DeviceCap::PhysicalHeight), qRound(842 * dpi / 72.0));
    QCOMPARE(printer.deviceCaps(DeviceCap::PhysicalOffsetX), gutterPx);
    // The gutter in millimetres comes from the pixel offset, so 59 px at 300 dpi reads 4.995 mm
    // rather than 5.
    QCOMPARE(doc.GutterLeft(), gutterPx / double(dpi) * 25.4);
    QCOMPARE(doc.GutterTop(), doc.GutterLeft());
    // The 0.2 mm tolerance absorbs the rounding from points to pixels and back to millimetres.
    QVERIFY(qAbs(doc.PhysicalPageWidth() - 210.0) < 0.2);
    QVERIFY(qAbs(doc.PhysicalPageHeight() - 297.0) < 0.2);

    // Metrics are read afresh: a turn to landscape shows at once.
    doc.setOrientation(Orientation::Landscape);
    QCOMPARE(doc.orientation(), Orientation::Landscape);
    QVERIFY(qAbs(doc.PhysicalPageWidth() - 297.0) < 0.2);
    QVERIFY(qAbs(doc.PhysicalPageHeight() - 210.0) < 0.2);
}

void TestPageDocument::marginClamps_data()
{
    QTest::addColumn<int>("which"); // 0 top, 1 bottom, 2 left, 3 right
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("expect"); // 0 the value, 1 its gutter, 2 paper less opposite gutter
    const char *names[] = {"top", "bottom", "left", "right"};
    // Each side gets four cases. Zero and negative margins are raised to the gutter, 15 mm is
    // kept, and 1000 mm is lowered to the paper length less the gutter.
    for (int w = 0; w < 4; ++w) {
        QTest::addRow("%s 0", names[w]) << w << 0.0 << 1;
        QTest::addRow("%s -5", names[w]) << w << -5.0 << 1;
        QTest::addRow("%s 15", names[w]) << w << 15.0 << 0;
        QTest::addRow("%s 1000", names[w]) << w << 1000.0 << 2;
    }
}

void TestPageDocument::marginClamps()
{
    QFETCH(int, which);
    QFETCH(double, value);
    QFETCH(int, expect);
    Printer printer;
    PagePrinter doc(printer);
    const bool vertical = which < 2;
    // The top gutter stands in for the bottom one, and the left gutter for the right, so the test
    // expects opposite gutters to be equal.
    const double gutter = vertical ? doc.GutterTop() : doc.GutterLeft();
    const double paper = vertical ? doc.PhysicalPageHeight() : doc.PhysicalPageWidth();
    const double expected = expect == 0 ? value : expect == 1 ? gutter : paper - gutter;
    switch (which) {
    case 0: doc.setMarginTop(value); QCOMPARE(doc.MarginTop(), expected); break;
    case 1: doc.setMarginBottom(value); QCOMPARE(doc.MarginBottom(), expected); break;
    case 2: doc.setMarginLeft(value); QCOMPARE(doc.MarginLeft(), expected); break;
    default: doc.setMarginRight(value); QCOMPARE(doc.MarginRight(), expected); break;
    }
}

void TestPageDocument::lockedWhileComposing()
{
    Printer printer;
    PagePrinter doc(printer);
    doc.BeginDoc();
    const double before = doc.MarginTop();
    // After BeginDoc the margin and orientation setters throw EPagePrinter. The checks after each
    // catch show that the value stayed unchanged.
    try {
        doc.setMarginTop(20);
        QFAIL("a margin changed while composing");
    } catch (const EPagePrinter &e) {
        QCOMPARE(e.message(), QStringLiteral("Počas tlače nemôže byť zmenený okraj!"));
    }
    QCOMPARE(doc.MarginTop(), before);
    try {
        doc.setOrientation(Orientation::Landscape);
        QFAIL("the orientation changed while composing");
    } catch (const EPagePrinter &e) {
        QCOMPARE(e.message(), QStringLiteral("Počas tlače nemôže byť zmenená orientácia!"));
    }
    QCOMPARE(doc.orientation(), Orientation::Portrait);
}

void TestPageDocument::copiesZeroReadsOne()
{
    Printer printer;
    PagePrinter doc(printer);
    // A copy count of 0 reads back as 1, while a positive count reads back as it was set.
    doc.setCopies(0);
    QCOMPARE(doc.Copies(), 1u);
    doc.setCopies(3);
    QCOMPARE(doc.Copies(), 3u);
}

void TestPageDocument::endDocWithoutBeginDoc()
{
    Printer printer;
    PagePrinter doc(printer);
    // EndDoc without a BeginDoc is accepted: no page is created and the document does not start
    // printing.
    doc.EndDoc();
    QCOMPARE(doc.PageNumber(), 0u);
    QCOMPARE(doc.PageCount(), 0u);
    QVERIFY(!doc.Printing());
}

void TestPageDocument::clearKeepsPagesWhileComposing()
{
    Printer printer;
    PagePrinter doc(printer);
    doc.BeginDoc();
    doc.NewPage();
    try {
        // Clear throws EPagePrinter while a document is being composed. It leaves both pages, the
        // current page number and the printing state as they were.
        doc.Clear();
        QFAIL("Clear discarded a document being composed");
    } catch (const EPagePrinter &e) {
        QCOMPARE(e.message(), QStringLiteral("Prebieha tlač dokumentu!"));
    }
    QCOMPARE(doc.PageCount(), 2u);
    QCOMPARE(doc.PageNumber(), 2u);
    QVERIFY(doc.Printing());
}

void TestPageDocument::lifecycleStates()
{
    Printer printer;
    PagePrinter doc(printer);
    // The spy counts repaintRequested over the whole lifecycle; EndDoc is expected to have emitted
    // at least one.
    QSignalSpy repaints(&doc, &PagePrinter::repaintRequested);
    // empty
    QCOMPARE(doc.PageCount(), 0u);
    QCOMPARE(doc.PageNumber(), 0u);
    // composing
    doc.BeginDoc();
    QVERIFY(doc.Printing());
    QCOMPARE(doc.PageCount(), 1u);
    // BeginDoc opens page 1 at once, so a document being composed is never empty.
    QCOMPARE(doc.PageNumber(), 1u);
    doc.WriteS(QStringLiteral("1"));
    // NewPage returns the number of the page it just opened.
    QCOMPARE(doc.NewPage(), 2u);
    doc.WriteS(QStringLiteral("2"));
    QCOMPARE(doc.NewPage(), 3u);
    doc.WriteS(QStringLiteral("3"));
    QVERIFY(doc.GetPageDrawing(1)->isComplete()); // a page is complete once the next one begins
    QVERIFY(!doc.GetPageDrawing(3)->isComplete());
    // shown
    doc.EndDoc();
    QVERIFY(!doc.Printing());
    QCOMPARE(doc.PageCount(), 3u);
    // EndDoc completes every page and goes back to page 1 for showing.
    QCOMPARE(doc.PageNumber(), 1u);
    for (quint32 p = 1; p <= 3; ++p)
        QVERIFY(doc.GetPageDrawing(p)->isComplete());
    QVERIFY(repaints.count() > 0);
    // a new document discards the old pages
    doc.BeginDoc();
    QCOMPARE(doc.PageCount(), 1u);
    doc.EndDoc();
    // Clear after EndDoc empties the document down to zero pages and page number 0.
    doc.Clear();
    QCOMPARE(doc.PageCount(), 0u);
    QCOMPARE(doc.PageNumber(), 0u);

    // Repaints are held back while an update is in progress.
    repaints.clear();
    // BeginUpdate nests, and only the EndUpdate matching the first one emits the held-back
    // repaint. An EndUpdate without a matching BeginUpdate emits nothing.
    doc.BeginUpdate();
    doc.BeginUpdate();
    doc.setMarginTop(12);
    doc.EndUpdate();
    QCOMPARE(repaints.count(), 0);
    doc.EndUpdate();
    QCOMPARE(repaints.count(), 1);
    doc.EndUpdate(); // one too many does nothing
    QCOMPARE(repaints.count(), 1);
}

void TestPageDocument::trailingBlankPages_data()
{
    QTest::addColumn<QStringList>("pages"); // what each page gets drawn
    QTest::addColumn<int>("kept");
    QTest::newRow("nothing drawn: the first page stays") << QStringList{"", "", ""} << 1;
    QTest::newRow("empty pages at the end") << QStringList{"text", "text", "", ""} << 2;
    // Blanks, tabs and control characters put no ink on the paper. Pages holding only them count
    // as empty and are dropped from the end.
    QTest::newRow("blanks and control cells put nothing on paper") << QStringList{"text", "blanks", "controls"} << 1;
    QTest::newRow("an empty page in the middle stays") << QStringList{"text", "", "text"} << 3;
    // An underline draws a line under the blanks, so that page is kept, and with it the empty page
    // before it.
    QTest::newRow("underlined blanks are drawn") << QStringList{"text", "", "underlined blanks"} << 3;
    QTest::newRow("struck-out blanks are drawn") << QStringList{"text", "struck blanks", ""} << 2;
    QTest::newRow("a picture is drawn") << QStringList{"text", "picture", "blanks"} << 2;
}

void TestPageDocument::trailingBlankPages()
{
    QFETCH(QStringList, pages);
    QFETCH(int, kept);
    Printer printer;
    PagePrinter doc(printer);
    doc.SetLineSpace(60);
    const CanvasFont plain = doc.font();
    // styled switches the font style for a single WriteS and then restores the plain font, so
    // later pages get unstyled text.
    auto styled = [&](FontStyle style, const QString &text) {
        CanvasFont f = plain;
        f.style = style;
        doc.setFont(f);
        doc.WriteS(text);
        doc.setFont(plain);
    };
    doc.BeginDoc();
    for (int i = 0; i < pages.size(); ++i) {
        if (i > 0)
            doc.NewPage();
        const QString &what = pages.at(i);
        if (what == QLatin1String("text"))
            doc.WriteS(QStringLiteral("Strana %1").arg(i + 1));
        else if (what == QLatin1String("blanks"))
            doc.WriteS(QStringLiteral("   \t  "));
        else if (what == QLatin1String("controls"))
            doc.WriteS(QStringLiteral(" \x01\x7f\x1b"));
        else if (what == QLatin1String("underlined blanks"))
            styled(StyleUnderline, QStringLiteral("    "));
        else if (what == QLatin1String("struck blanks"))
            styled(StyleStrikeOut, QStringLiteral("    "));
        else if (what == QLatin1String("picture"))
            doc.Canvas().draw(100, 100, QImage(8, 8, QImage::Format_RGB32));
    }
    doc.EndDoc();
    // EndDoc dropped the trailing empty pages but kept the first page even when nothing was drawn,
    // so kept is at least one.
    QCOMPARE(doc.PageCount(), quint32(kept));
    QCOMPARE(doc.PageNumber(), 1u);
    for (int i = 0; i < kept; ++i)
        QVERIFY(doc.GetPageDrawing(i + 1)->isComplete());
    // When the last kept page holds text, its last run is that page's own label, which shows that
    // dropping pages did not touch it.
    if (pages.at(kept - 1) == QLatin1String("text"))
        QCOMPARE(doc.GetPageDrawing(kept)->runs().back().text, QStringLiteral("Strana %1").arg(kept));

    // The document stays usable: the next one composes and ends as usual.
    doc.BeginDoc();
    doc.WriteS(QStringLiteral("again"));
    doc.NewPage();
    doc.EndDoc();
    QCOMPARE(doc.PageCount(), 1u);
}

void TestPageDocument::pageBreakExample()
{
    if (test::withCups())
        QSKIP("the worked example is in 300-dpi page pixels of the no-printer fallback");
    Printer printer(false);
    PagePrinter doc(printer);
    // Top offset 45 (3.81 mm below the 6 mm gutter); a text area of 3000.
    doc.setMarginTop(6 + 45 * 25.4 / 300);
    doc.setMarginBottom(6 + 321 * 25.4 / 300);
    QCOMPARE(doc.GetTopOffset(), 45u);
    QCOMPARE(doc.GetTextAreaHeight(), 3000u);
    // SetLineSpace is called twice because a NewLine advances by the spacing set before the latest
    // SetLineSpace (see firstNewLineUsesPreviousSpacing). Two equal calls make every advance 40.
    doc.SetLineSpace(40);
    doc.SetLineSpace(40);
    doc.BeginDoc();
    QCOMPARE(doc.CurrentY(), 45);
    QList<int> starts{doc.CurrentY()};
    // Lines start at 45 + 40n, and CurrentY is compared with the text area height of 3000. 2965 <
    // 3000 is kept, but 2965 + 40 = 3005 reaches 3000, so that NewLine opens page 2 instead.
    while (doc.PageNumber() == 1) {
        doc.NewLine();
        if (doc.PageNumber() == 1)
            starts << doc.CurrentY();
    }
    QCOMPARE(starts.first(), 45);
    QCOMPARE(starts.at(1), 85);
    QCOMPARE(starts.last(), 2965); // the advance from 2925 happened
    // After the break the line count restarts at 0, and both the pen line and the line top go back
    // to the top offset.
    QCOMPARE(doc.LineNumber(), 0u);
    QCOMPARE(doc.CurrentY(), 45);
    QCOMPARE(doc.CurrentY4Line(), 45);
    QCOMPARE(doc.PageNumber(), 2u);
}

void TestPageDocument::pageBreaksAtTextAreaHeight()
{
    Printer printer;
    PagePrinter doc(printer);
    doc.SetLineSpace(97);
    doc.SetLineSpace(97);
    doc.BeginDoc();
    const qint64 limit = doc.GetTextAreaHeight();
    int last = doc.CurrentY();
    quint32 lines = 0;
    // NewLine returns the new line number, or 0 when it broke the page, which ends the loop.
    while (doc.NewLine() != 0) {
        last = doc.CurrentY();
        ++lines;
    }
    // The last line began below the limit, the next would begin at or past it.
    QVERIFY(last < limit);
    QVERIFY(last + 97 >= limit);
    QCOMPARE(qint64(last), qint64(doc.GetTopOffset()) + qint64(lines) * 97);
    QCOMPARE(doc.PageNumber(), 2u);
    // After the break the next text lands at the top left of the text area.
    doc.WriteS(QStringLiteral("x"));
    const PageDrawing::TextRun &run = doc.GetPageDrawing(2)->runs().front();
    QCOMPARE(run.pos.x(), int(doc.GetLeftOffset()));
    // A text run's top is the line start plus the spacing less the character height. On a fresh
    // page that is the top offset + 97 - charHeight.
    QCOMPARE(run.pos.y(), int(doc.GetTopOffset()) + 97 - doc.Canvas().font().charHeight());
}

void TestPageDocument::firstNewLineUsesPreviousSpacing()
{
    Printer printer;
    PagePrinter doc(printer);
    // The first NewLine below advances by 50, the spacing set before 70, and so does the second,
    // since no SetLineSpace came between them.
    doc.SetLineSpace(50);
    doc.SetLineSpace(70);
    doc.BeginDoc();
    const int top = doc.CurrentY();
    QCOMPARE(doc.NewLine(), 1u);
    QCOMPARE(doc.CurrentY(), top + 50);
    QCOMPARE(doc.GetLineSpace(), 70u);
    QCOMPARE(doc.NewLine(), 2u);
    QCOMPARE(doc.CurrentY(), top + 50 + 50); // no SetLineSpace since: the same spacing
    // SetLineSpace(30) moves the pending 70 into use, so this NewLine advances by 70.
    doc.SetLineSpace(30);
    doc.NewLine();
    QCOMPARE(doc.CurrentY(), top + 100 + 70);
}

void TestPageDocument::zeroSpacing()
{
    Printer printer;
    PagePrinter doc(printer);
    // With zero spacing set twice, NewLine still counts lines but CurrentY stays at the top, so
    // every line falls on the same band.
    doc.SetLineSpace(0);
    doc.SetLineSpace(0);
    doc.BeginDoc();
    const int top = doc.CurrentY();
    QCOMPARE(doc.NewLine(), 1u);
    QCOMPARE(doc.NewLine(), 2u);
    QCOMPARE(doc.CurrentY(), top);
    doc.WriteS(QStringLiteral("A"));
    const PageDrawing::TextRun &run = doc.GetPageDrawing(1)->runs().back();
    // With no spacing, the text band starts charHeight above the line start, so the run sits above
    // the top offset.
    QCOMPARE(run.pos.y(), top - doc.Canvas().font().charHeight());
}

void TestPageDocument::writeSPlacement()
{
    Printer printer;
    PagePrinter doc(printer);
    doc.SetLineSpace(200);
    doc.BeginDoc();
    const int left = int(doc.GetLeftOffset());
    const int top = doc.CurrentY4Line();
    const int small = doc.Canvas().font().charHeight();
    doc.WriteS(QStringLiteral("Prvý "));
    // The character extra and the larger font apply only to the next run; the first run keeps the
    // small font's height.
    doc.Canvas().setTextCharacterExtra(5);
    doc.setFontSize(20);
    const int large = doc.Canvas().font().charHeight();
    QVERIFY(large > small);
    doc.WriteS(QStringLiteral("beh"));

    const auto &runs = doc.GetPageDrawing(1)->runs();
    QCOMPARE(runs.size(), size_t(2));
    // With spacing 200, the first run's top is the line start plus 200 less the small font's
    // character height.
    QCOMPARE(runs[0].pos, QPointF(left, top + 200 - small));
    // The second run continues exactly where the first ended, not at the
    // nearest pixel, reaching higher up the band.
    QCOMPARE(runs[1].pos, QPointF(left + runs[0].width, top + 200 - large));
    QCOMPARE(runs[1].extra, 5.0);
    // The pen ends at the right edge of the second run, level with that run's top, ready for the
    // next WriteS.
    QCOMPARE(doc.Canvas().penPosF(), QPointF(runs[1].pos.x() + runs[1].width, runs[1].pos.y()));
    // WriteS moves neither the line nor the line count.
    QCOMPARE(doc.CurrentY4Line(), top);
    QCOMPARE(doc.LineNumber(), 0u);
}

void TestPageDocument::writeSBeyondPagePixels()
{
    Printer printer;
    PagePrinter doc(printer);
    doc.SetLineSpace(60);
    doc.BeginDoc();
    doc.WriteS(QStringLiteral("a"));
    const QPointF pen = doc.Canvas().penPosF();
    // An extra of a billion pixels after each of three characters.
    doc.Canvas().setTextCharacterExtra(1e9);
    // Three characters, each followed by an extra of 1e9 px, exceed the int pixel range. WriteS
    // throws EIntOverflow before it records a run or moves the pen.
    QVERIFY_THROWS_EXCEPTION(EIntOverflow, doc.WriteS(QStringLiteral("abc")));
    QCOMPARE(doc.Canvas().penPosF(), pen);
    QCOMPARE(doc.GetPageDrawing(1)->runs().size(), size_t(1));
}

void TestPageDocument::charWidthLeavesPen()
{
    Printer printer;
    PagePrinter doc(printer);
    doc.SetLineSpace(60);
    doc.BeginDoc();
    doc.WriteS(QStringLiteral("abc"));
    const QPointF pen = doc.Canvas().penPosF();
    // CharWidth gives the width of a space in the current font. The pen is left where it was, so a
    // second call gives the same width.
    const quint16 w1 = doc.CharWidth();
    QCOMPARE(doc.Canvas().penPosF(), pen);
    QCOMPARE(doc.CharWidth(), w1);
    QVERIFY(w1 > 0);
    QCOMPARE(int(w1), doc.Canvas().textWidth(QStringLiteral(" ")));
    // Each call records an invisible space run at the pen's X.
    const auto &runs = doc.GetPageDrawing(1)->runs();
    QCOMPARE(runs.size(), size_t(3));
    QCOMPARE(runs.back().text, QStringLiteral(" "));
    QCOMPARE(runs.back().pos.x(), pen.x());
}

void TestPageDocument::newPageStartsWithControlFont()
{
    Printer printer;
    PagePrinter doc(printer);
    doc.BeginDoc();
    const CanvasFont original = doc.Canvas().font();
    // Changing the canvas font in place and setting a character extra are both undone by NewPage,
    // which restores the control font and an extra of 0.
    doc.Canvas().font().name = QStringLiteral("DejaVu Sans");
    doc.Canvas().font().height = -80;
    doc.Canvas().font().style = StyleBold;
    doc.Canvas().setTextCharacterExtra(7);
    doc.NewPage();
    QCOMPARE(doc.Canvas().font(), original);
    QCOMPARE(doc.Canvas().textCharacterExtra(), 0);
}

void TestPageDocument::pageKeepsItsOrientation()
{
    Printer printer;
    PagePrinter doc(printer);
    // Even an empty document keeps page 1 after EndDoc, so its drawing size can be read.
    doc.BeginDoc();
    doc.EndDoc();
    const QSize portrait = doc.GetPageDrawing(1)->size();
    QVERIFY(portrait.height() > portrait.width());
    // 204 mm and 291 mm at 300 dpi are 2409.4 and 3437.0 pixels.
    if (!test::withCups())
        QCOMPARE(portrait, QSize(2409, 3437)); // A4 less the right and bottom gutters at 300 dpi
    // Turning the paper after EndDoc leaves the existing page at its portrait size; only the next
    // BeginDoc uses landscape.
    doc.setOrientation(Orientation::Landscape);
    QCOMPARE(doc.GetPageDrawing(1)->size(), portrait);
    doc.BeginDoc();
    doc.EndDoc();
    // With a printer or without, the next document is on a turned sheet.
    const QSize next = doc.GetPageDrawing(1)->size();
    QVERIFY(next.width() > next.height());
    // The drawing covers from the printable-area origin to the paper's edges.
    QCOMPARE(next.width(), int(doc.MeasureUnitsToPixelsH(doc.PhysicalPageWidth() - doc.GutterRight())));
    QCOMPARE(next.height(), int(doc.MeasureUnitsToPixelsV(doc.PhysicalPageHeight() - doc.GutterBottom())));
}

void TestPageDocument::textAreaOverflow()
{
    Printer printer;
    PagePrinter doc(printer);
    // Top and bottom margins, each 20 mm past half the paper, overlap and make the text area
    // negative, so GetTextAreaHeight throws EIntOverflow.
    const double half = doc.PhysicalPageHeight() / 2;
    doc.setMarginTop(half + 20);
    doc.setMarginBottom(half + 20);
    QVERIFY_THROWS_EXCEPTION(EIntOverflow, doc.GetTextAreaHeight());
}

void TestPageDocument::negativeOffsetIsRangeError()
{
    if (!test::withCups())
        QSKIP("needs two printers with different gutters");
    // Margins clamped against narrow gutters become too small on a printer
    // with wider ones until RefreshProperties runs.
    Printer printer;
    printer.setPrinterIndex(printer.indexOf(test::Queue600)); // 4.2 mm gutters
    PagePrinter doc(printer);
    // A margin of 0 is raised to the 600 dpi queue's gutter, and switching printers does not raise
    // it again. The top margin then lies inside the 300 dpi queue's wider gutter: GetTopOffset
    // throws ERangeError and GetTextAreaHeight reads 0.
    doc.setMarginTop(0);
    printer.setPrinterIndex(printer.indexOf(test::Queue300)); // 5 mm gutters
    QVERIFY_THROWS_EXCEPTION(ERangeError, doc.GetTopOffset());
    QCOMPARE(doc.GetTextAreaHeight(), 0u);
    // RefreshProperties clamps the margins again against the current printer, so the top margin
    // becomes its gutter and the offset becomes 0.
    doc.RefreshProperties();
    QCOMPARE(doc.GetTopOffset(), 0u);
}

void TestPageDocument::fontFollowsPrinterResolution()
{
    Printer printer;
    PagePrinter doc(printer);
    const int dpi = dpiOf(doc);
    // The stored control font is 15 pixels at 96 dpi: 11 points.
    QCOMPARE(doc.font().size(), 11);
    // The point size becomes a negative pixel height at the printer's resolution. 11 pt at 300 dpi
    // is 11 * 300 / 72 = 45.83, rounded to 46.
    QCOMPARE(doc.Canvas().font().height, -qRound(11 * dpi / 72.0));
    QCOMPARE(doc.Canvas().font().pixelsPerInch, dpi);
    doc.setFontSize(12);
    // 12 pt is exactly 50 px at 300 dpi and 100 px at 600, so integer and rounded arithmetic agree
    // here.
    QCOMPARE(doc.Canvas().font().height, -(12 * dpi / 72));
}

QTEST_MAIN(TestPageDocument)
#include "tst_pagedocument.moc"
