// The report interpreter on small reports, checked on the recorded pages.
#include "core/errors.h"
#include "pageprinter/fontengine.h"
#include "reportfixture.h"
#include "testsupport.h"

#include <QPageLayout>
#include <QPrinter>
#include <QPrinterInfo>
#include <QtTest>
#include <unistd.h>

using namespace zorv;
using test::ReportRun;

namespace {
constexpr int Base = 42;           // base font height at 300 dpi
constexpr int Line = Base + 10;    // LSSingle
constexpr int Dense = Base + 5;    // LSHalf

QByteArray operator""_r(const char *s, size_t n)
{
    return QByteArray(s, qsizetype(n));
}

// The printers a report is composed for in this run: the 300-dpi fallback
// without a printer, or the private scheduler's 600- and 300-dpi queues.
QStringList layoutDevices()
{
    if (test::withCups())
        return {test::Queue600, test::Queue300};
    return {QStringLiteral("no printer")};
}

// The same and the 1200-dpi queue, where advances are checked too.
QStringList pitchDevices()
{
    QStringList devices = layoutDevices();
    if (test::withCups())
        devices << test::Queue1200;
    return devices;
}

// A run composing for one of layoutDevices(), with a profile as a fresh
// installation has it: the "ZorvPrn 1.0.0.8" values, tuned at 600 dpi.
struct DeviceRun : ReportRun {
    explicit DeviceRun(const QString &device, const TProfileValues &preset = PresetZorvPrn1008)
        : ReportRun(device != QLatin1String("no printer"))
    {
        ApplyPreset(params, preset);
        params.Profile = ProfileCustom;
        params.ProfileDpi = ReferenceProfileDpi;
        if (printer.hasPrinter())
            params.Printer = device;
    }
    int dpiX() const { return page(1).device().dpiX; }
    int dpiY() const { return page(1).device().dpiY; }
};

const QString BuiltInProfiles[] = {ProfileZorvPrn1008, ProfileCourierNew12, ProfileConsolas12};

const TProfileValues &presetNamed(const QString &name)
{
    return name == ProfileZorvPrn1008    ? PresetZorvPrn1008
           : name == ProfileCourierNew12 ? PresetCourierNew12
                                         : PresetConsolas12;
}

// One pixel of the coarser device, in points; the rounding to whole pixels
// can move a length by that much.
double pixelInPoints(int dpi)
{
    return 72.0 / dpi + 1e-6;
}

// The advance of one character in points on the 600-dpi printers the
// built-in profiles were tuned on: the face's advance at the size in points,
// plus the extra in 600-dpi pixels.
double tunedAdvance(const QString &face, int size, unsigned style, int extra)
{
    CanvasFont font;
    font.name = face;
    font.pixelsPerInch = 72; // one pixel a point
    font.setSize(size);
    font.style = style;
    return FontEngine::resolve(font).textWidth(QStringLiteral("M"), 0) + extra * 72.0 / 600;
}

// One page of a DOS report: its lines, with bytes before the first and after the last.
QByteArray dosPage(int page, int lines, const QByteArray &beforeFirst, const QByteArray &afterLast)
{
    QByteArray text;
    for (int i = 1; i <= lines; ++i) {
        text += (i == 1 ? beforeFirst : QByteArray()) + "Strana " + QByteArray::number(page) + " riadok " +
                QByteArray::number(i) + (i == lines ? afterLast : QByteArray()) + "\r\n";
    }
    return text;
}

QList<int> runYs(const PageDrawing &page)
{
    QList<int> ys;
    for (const auto &r : page.runs()) {
        if (!r.text.trimmed().isEmpty()) // blank lines record runs of blanks too
            ys << r.pos.y();
    }
    return ys;
}
} // namespace

class TestInterpreter : public QObject {
    Q_OBJECT

private slots:
    void controlCodes_data();
    void controlCodes();
    void lineSpacing_data();
    void lineSpacing();
    void formFeeds();
    void commentAtPageTop();
    void lineEnds_data();
    void lineEnds();
    void statusAndHost();
    void emptyReport();
    void longLines();
    void negativeLineSpace();
    void missingReportKeepsOldPages();
    void interruption();
    void kamenicky();
    void landscape();
    void landscapeLeavesThePrinterAlone_data();
    void landscapeLeavesThePrinterAlone();
    void pictures_data();
    void pictures();
    void pictureFailures_data();
    void pictureFailures();
    void pictureAtOwnSize_data();
    void pictureAtOwnSize();
    void picturesDecodedOnceAtTheirSize();
    void pictureBudget();
    void linePitchInPoints_data();
    void linePitchInPoints();
    void advanceInPoints_data();
    void advanceInPoints();
    void printerPixelsAsTheyAre_data();
    void printerPixelsAsTheyAre();
    void dosPagination_data();
    void dosPagination();
    void reportEnd_data();
    void reportEnd();
    void denseOverlap_data();
    void denseOverlap();
};

void TestInterpreter::controlCodes_data()
{
    QTest::addColumn<QByteArray>("report");
    QTest::addColumn<QStringList>("runs");
    const QString dejavu = QStringLiteral("58");
    QTest::newRow("Elite ^A") << "a\x01" "b\x01" "c"_r << QStringList{"a:42:1", "b:33:2", "c:42:1"};
    QTest::newRow("Condensed ^E") << "a\x05" "b\x05" "c"_r << QStringList{"a:42:1", "b:25:3", "c:42:1"};
    QTest::newRow("Wide ^Q") << "a\x11" "b\x11" "c"_r << QStringList{"a:42:1", "b:58:4:b", "c:42:1"};
    QTest::newRow("bold ^B") << "a\x02" "b\x02" "c"_r << QStringList{"a:42:1", "b:42:1:b", "c:42:1"};
    QTest::newRow("bold ^D") << "a\x04" "b\x04" "c"_r << QStringList{"a:42:1", "b:42:1:b", "c:42:1"};
    QTest::newRow("underline ^S") << "a\x13" "b\x13" "c"_r << QStringList{"a:42:1", "b:42:1:u", "c:42:1"};
    QTest::newRow("italic ^W") << "a\x17" "b\x17" "c"_r << QStringList{"a:42:1", "b:42:1:i", "c:42:1"};
    QTest::newRow("styles add up") << "\x02" "a\x17" "b\x13" "c"_r << QStringList{"a:42:1:b", "b:42:1:bi", "c:42:1:biu"};
    QTest::newRow("^U ^V ^X dropped, no flush") << "a\x15" "b\x16" "c\x18" "d"_r << QStringList{"abcd:42:1"};
    QTest::newRow("other control bytes are text") << "a\x03" "b\tc\x1b" "d\x00" "e"_r
                                                   << QStringList{QStringLiteral("a\x03" "b\tc\x1b" "d") + QChar(0) + "e:42:1"};
    QTest::newRow("shared save slot") << "\x01" "a\x05" "b\x01" "c\x05" "d"_r
                                      << QStringList{"a:33:2", "b:25:3", "c:33:2", "d:33:2"};
    QTest::newRow("bold, then Wide on and off") << "\x04" "a\x11" "b\x11" "c\x04" "d"_r
                                                << QStringList{"a:42:1:b", "b:58:4:b", "c:42:1", "d:42:1"};
    QTest::newRow("^B off removes bold while ^D is on") << "\x02\x04" "a\x02" "b"_r << QStringList{"a:42:1:b", "b:42:1"};
    QTest::newRow("modes carry over lines") << "\x01" "a\r\nb\x01" "c"_r << QStringList{"a:33:2", "b:33:2", "c:42:1"};
}

void TestInterpreter::controlCodes()
{
    QFETCH(QByteArray, report);
    QFETCH(QStringList, runs);
    ReportRun run;
    QVERIFY(run.load(report));
    QCOMPARE(run.runs(), runs);
    QVERIFY(run.host.failures.isEmpty());
}

void TestInterpreter::lineSpacing_data()
{
    QTest::addColumn<QByteArray>("report");
    QTest::addColumn<QList<int>>("steps"); // y distance from one run to the next
    // A run sits at line start + its line's space - font height, so the step
    // between two runs is the first line's advance plus the change of spacing.
    QTest::newRow("ordinary lines") << "a\nb\nc"_r << QList<int>{Line, Line};
    QTest::newRow("blank line") << "a\n\nb"_r << QList<int>{2 * Line};
    QTest::newRow("blank with spaces and a TAB") << "a\n \t \nb"_r << QList<int>{2 * Line};
    QTest::newRow("^T line, mode on, ^T alone, off")
        << "a\n\x14" "b\nc\n\x14\nd"_r << QList<int>{Line - Line + Dense, Dense, Dense + Dense + (Line - Dense)};
    QTest::newRow("^T inside a line") << "a\nb\x14" "c\x14\nd"_r << QList<int>{Dense, 0, Dense + Line - Dense};
    QTest::newRow("comment mid-page leaves a line") << "a\n.comment\nb"_r << QList<int>{2 * Line};
    QTest::newRow("comment at the top takes no room") << ".comment\na\nb"_r << QList<int>{Line};
}

void TestInterpreter::lineSpacing()
{
    QFETCH(QByteArray, report);
    QFETCH(QList<int>, steps);
    ReportRun run;
    QVERIFY(run.load(report));
    const QList<int> ys = runYs(run.page(1));
    QCOMPARE(ys.size(), steps.size() + 1);
    QList<int> actual;
    for (int i = 1; i < ys.size(); ++i)
        actual << ys[i] - ys[i - 1];
    QCOMPARE(actual, steps);
    if (report.startsWith('.')) // nothing of a comment line is drawn, and it takes no room at the top
        QCOMPARE(ys.first(), int(run.doc.GetTopOffset()) + Line - Base);
}

void TestInterpreter::formFeeds()
{
    {
        ReportRun run; // first byte of the first line: ignored
        QVERIFY(run.load("\x0c" "A\nB"_r));
        QCOMPARE(run.doc.PageCount(), 1u);
        QCOMPARE(run.texts(), QStringList({"A", "B"}));
        QCOMPARE(run.page(1).runs()[0].pos.y(), int(run.doc.GetTopOffset()) + Line - Base);
    }
    {
        ReportRun run; // two at a line start mid-page: one empty page
        QVERIFY(run.load("A\n\x0c\x0c" "B\nC"_r));
        QCOMPARE(run.doc.PageCount(), 3u);
        QCOMPARE(run.texts(1), QStringList{"A"});
        QVERIFY(run.page(2).runs().empty());
        QCOMPARE(run.texts(3), QStringList({"B", "C"}));
        QCOMPARE(run.page(3).runs()[0].pos,
                 QPoint(int(run.doc.GetLeftOffset()), int(run.doc.GetTopOffset()) + Line - Base));
        QCOMPARE(run.page(3).runs()[1].pos.y() - run.page(3).runs()[0].pos.y(), Line);
    }
    {
        ReportRun run; // mid-line: the rest at the top left of the next page
        QVERIFY(run.load("A\nxy\x0c" "B\nC"_r));
        QCOMPARE(run.doc.PageCount(), 2u);
        QCOMPARE(run.texts(2), QStringList({"B", "C"}));
        QCOMPARE(run.page(2).runs()[0].pos.x(), int(run.doc.GetLeftOffset()));
        // The status shows page 2 when the next line begins.
        QCOMPARE(run.host.statuses.filter(QStringLiteral("Strana")).size(), 2);
    }
}

void TestInterpreter::commentAtPageTop()
{
    // Fill page 1 exactly, so that the comment falls on the first line of page 2.
    ReportRun probe;
    QVERIFY(probe.load("x"_r));
    const quint32 area = probe.doc.GetTextAreaHeight();
    const int top = int(probe.doc.GetTopOffset());
    int perPage = 1;
    while (qint64(top) + qint64(perPage) * Line < qint64(area))
        ++perPage;
    QByteArray report;
    for (int i = 0; i < perPage; ++i)
        report += "line\r\n";
    ReportRun run;
    QVERIFY(run.load(report + ".comment\r\nnext\r\nlast"));
    QCOMPARE(run.doc.PageCount(), 2u);
    QCOMPARE(run.page(1).runs().size(), size_t(perPage));
    const auto &second = run.page(2).runs();
    QCOMPARE(second.size(), size_t(2));
    QCOMPARE(second[0].text, QStringLiteral("next"));
    QCOMPARE(second[0].pos.y(), top + Line - Base); // the comment took no room
    QCOMPARE(second[1].pos.y() - second[0].pos.y(), Line);
}

void TestInterpreter::lineEnds_data()
{
    QTest::addColumn<QByteArray>("report");
    QTest::addColumn<QStringList>("texts");
    QTest::newRow("CR LF and LF") << "ab\r\ncd\nef"_r << QStringList{"ab", "cd", "ef"};
    QTest::newRow("CR without LF overprints in place") << "ab\rcd\r\nef"_r << QStringList{"abcd", "ef"};
    QTest::newRow("Ctrl-Z mid-line") << "ab\x1a" "cd\nef"_r << QStringList{"ab", "ef"};
    QTest::newRow("Ctrl-Z at a line start ends the report") << "ab\n\x1a" "cd\nef"_r << QStringList{"ab"};
    QTest::newRow("last line ends in Ctrl-Z") << "ab\r\ncd\x1a"_r << QStringList{"ab", "cd"};
    QTest::newRow("Ctrl-Z after the last CR LF") << "ab\r\n\x1a"_r << QStringList{"ab"};
}

void TestInterpreter::lineEnds()
{
    QFETCH(QByteArray, report);
    QFETCH(QStringList, texts);
    ReportRun run;
    QVERIFY(run.load(report));
    QCOMPARE(run.texts(), texts);
}

void TestInterpreter::statusAndHost()
{
    ReportRun run;
    QByteArray report;
    for (int i = 0; i < 130; ++i)
        report += "line " + QByteArray::number(i) + "\r\n";
    QVERIFY(run.load(report));
    const quint32 pages = run.doc.PageCount();
    QVERIFY(pages >= 2);
    QStringList expected;
    for (quint32 p = 1; p <= pages; ++p)
        expected << QStringLiteral("Načítanie dokumentu: Strana %1").arg(p);
    expected << QStringLiteral("Dokument načítaný...");
    QCOMPARE(run.host.statuses, expected);
    QCOMPARE(run.host.messageRuns, int(pages)); // once per new page, not per line
    QCOMPARE(run.result.status, LoadResult::Status::Completed);
    QCOMPARE(run.host.fields, qMakePair(1u, pages));
    QVERIFY(!run.doc.Printing());
}

void TestInterpreter::emptyReport()
{
    ReportRun run;
    QVERIFY(run.load(QByteArray()));
    QCOMPARE(run.doc.PageCount(), 1u);
    QVERIFY(run.page(1).runs().empty());
    QCOMPARE(run.host.statuses, QStringList{"Dokument načítaný..."});
}

void TestInterpreter::longLines()
{
    ReportRun ok;
    QVERIFY(ok.load("a\n" + QByteArray(65535, 'x') + "\n.x" + QByteArray(70000, 'y') + "\nb"));
    QCOMPARE(ok.texts().size(), 3);

    ReportRun run;
    QVERIFY(!run.load("a\r\n" + QByteArray(65536, 'x') + "\r\nb"));
    QCOMPARE(run.host.failures, QStringList{LoadFailedMessage});
    QCOMPARE(run.texts(), QStringList{"a"}); // the lines before it remain
    QVERIFY(!run.host.statuses.contains(QStringLiteral("Dokument načítaný...")));
    QCOMPARE(run.host.statuses.last(), QStringLiteral("Načítanie dokumentu: Strana 1"));
    QCOMPARE(run.host.fields, qMakePair(1u, 1u));
    QVERIFY(!run.doc.Printing());
}

void TestInterpreter::negativeLineSpace()
{
    // A dense spacing that overlaps more than the font is high cannot lay
    // out a page: the report prints all the same, with the built-in
    // profile's dense spacing (-14 at 600 dpi, -7 here).
    ReportRun run;
    run.params.LSHalf = -(Base + 1);
    QVERIFY(run.load("a\nb\n\x14" "c\nd"_r));
    QVERIFY(run.host.failures.isEmpty());
    QCOMPARE(run.texts(), QStringList({"a", "b", "c", "d"}));
    const QList<int> ys = runYs(run.page(1));
    QCOMPARE(ys[2] - ys[1], Base - 7);
    QCOMPARE(ys[3] - ys[2], Base - 7);
    QCOMPARE(run.params.LSHalf, -(Base + 1)); // the record keeps what was set
}

void TestInterpreter::missingReportKeepsOldPages()
{
    ReportRun run;
    QVERIFY(run.load("a\x0c" "b\x0c" "c"_r));
    QCOMPARE(run.doc.PageCount(), 3u);
    QVERIFY(!run.loadFile(run.dir.filePath(QStringLiteral("NO-SUCH.TXT"))));
    QCOMPARE(run.host.failures, QStringList{LoadFailedMessage});
    QCOMPARE(run.doc.PageCount(), 3u); // failed before the document began
    QCOMPARE(run.texts(3), QStringList{"c"});
}

void TestInterpreter::interruption()
{
    ReportRun run;
    run.host.interruptAt = 2; // the user confirms the interruption while page 2 begins
    QByteArray report;
    for (int i = 0; i < 300; ++i)
        report += "line " + QByteArray::number(i) + "\r\n";
    QVERIFY(run.load(report));
    QVERIFY(run.host.failures.isEmpty());
    QCOMPARE(run.result.status, LoadResult::Status::Interrupted);
    QCOMPARE(run.doc.PageCount(), 2u);
    QCOMPARE(run.page(2).runs().size(), size_t(1)); // the line that opened page 2 finished
    QCOMPARE(run.host.statuses.last(), QStringLiteral("Dokument načítaný..."));
    QCOMPARE(run.host.fields.second, 2u);
    // A new load starts with the request cleared.
    run.host.interruptAt = 0;
    QVERIFY(run.load(report));
    QCOMPARE(run.result.status, LoadResult::Status::Completed);
    QVERIFY(run.doc.PageCount() > 2);
}

void TestInterpreter::kamenicky()
{
    ReportRun run;
    run.params.Kamenicky = true;
    QVERIFY(run.load("\x87\xa0\x83\xc0"_r));
    QCOMPARE(run.texts(), QStringList{QStringLiteral("čáďŔ")});
    run.params.Kamenicky = false;
    QVERIFY(run.load("\x9f\xa0\xd4"_r));
    QCOMPARE(run.texts(), QStringList{QStringLiteral("čáď")});
}

void TestInterpreter::landscape()
{
    // With a printer or on the fallback paper without one, alike.
    ReportRun run(test::withCups());
    QVERIFY(run.load("\x15" "Na \xe7\xa1rku\nb\x15" "c"_r));
    QCOMPARE(run.texts().first(), QStringLiteral("Na šírku"));
    QCOMPARE(run.texts().last(), QStringLiteral("bc"));
    const QSize size = run.page(1).size();
    QCOMPARE(run.doc.orientation(), Orientation::Landscape);
    QVERIFY(size.width() > size.height());
    // The next report is portrait again.
    QVERIFY(run.load("a\n\x15"_r));
    QCOMPARE(run.doc.orientation(), Orientation::Portrait);
    QVERIFY(run.page(1).size().width() < run.page(1).size().height());
}

void TestInterpreter::landscapeLeavesThePrinterAlone_data()
{
    QTest::addColumn<QString>("queue"); // empty: no printer
    QTest::newRow("no printer") << QString();
    QTest::newRow("300 dpi") << QString(test::Queue300);
    QTest::newRow("600 dpi") << QString(test::Queue600);
    QTest::newRow("1200 dpi") << QString(test::Queue1200);
}

void TestInterpreter::landscapeLeavesThePrinterAlone()
{
    // A landscape report turns its own document and pages, not the printer
    // they share with others: its orientation, its device and the empty
    // sheet of another document on it stay portrait. Its job still comes
    // out landscape.
    QFETCH(QString, queue);
    if (!queue.isEmpty() && !test::withCups())
        QSKIP("needs the private CUPS queues");
    test::ReportRun report(!queue.isEmpty());
    Printer &printer = report.printer;
    if (!queue.isEmpty()) {
        report.params.Printer = queue;
        printer.setPrinterIndex(printer.indexOf(queue));
        QCOMPARE(printer.printerName(), queue);
    }
    PagePrinter other(printer);
    const PageDrawing::Sheet before = other.currentSheet();
    QVERIFY(before.paper.width() < before.paper.height());
    const auto deviceOrientation = [&printer] {
        return printer.hasPrinter() ? printer.device().pageLayout().orientation() : QPageLayout::Portrait;
    };

    QVERIFY(report.load(QByteArray("\x15" "Na \xe7\xa1rku\n\fDruh\xa0 strana\n")));
    QCOMPARE(report.doc.orientation(), Orientation::Landscape);
    QCOMPARE(report.doc.PageCount(), 2u);
    for (quint32 p = 1; p <= report.doc.PageCount(); ++p) {
        const PageDrawing::Sheet &sheet = report.page(p).sheet();
        QCOMPARE(sheet.paper, before.paper.transposed());
        QCOMPARE(sheet.device.dpiX, before.device.dpiX);
    }

    QCOMPARE(printer.orientation(), Orientation::Portrait);
    QCOMPARE(deviceOrientation(), QPageLayout::Portrait);
    QCOMPARE(other.orientation(), Orientation::Portrait);
    const PageDrawing::Sheet after = other.currentSheet();
    QCOMPARE(after.paper, before.paper);
    QCOMPARE(after.printableOffset, before.printableOffset);
    QCOMPARE(after.paperMm, before.paperMm);
    if (printer.hasPrinter()) {
        QCOMPARE(printer.deviceCaps(DeviceCap::PhysicalWidth), before.paper.width());
        QCOMPARE(printer.deviceCaps(DeviceCap::PhysicalHeight), before.paper.height());
        // Each orientation measured without turning the printer is what the
        // print device turned by Qt gives (the gutters differ per queue).
        for (const Orientation o : {Orientation::Portrait, Orientation::Landscape}) {
            QPrinter turned(QPrinterInfo::printerInfo(queue), QPrinter::HighResolution);
            turned.setResolution(Printer::preferredResolution(queue));
            turned.setFullPage(true);
            turned.setPageOrientation(o == Orientation::Landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
            const QPageLayout layout = turned.pageLayout();
            const int dpi = turned.resolution();
            QCOMPARE(printer.deviceCaps(DeviceCap::LogPixelsX, o), dpi);
            QCOMPARE(printer.deviceCaps(DeviceCap::PhysicalWidth, o), layout.fullRectPixels(dpi).width());
            QCOMPARE(printer.deviceCaps(DeviceCap::PhysicalHeight, o), layout.fullRectPixels(dpi).height());
            QCOMPARE(printer.deviceCaps(DeviceCap::PhysicalOffsetX, o),
                     qRound(layout.minimumMargins().left() * dpi / 72.0));
            QCOMPARE(printer.deviceCaps(DeviceCap::PhysicalOffsetY, o),
                     qRound(layout.minimumMargins().top() * dpi / 72.0));
        }
        QCOMPARE(report.page(1).printableOffset(),
                 QPoint(printer.deviceCaps(DeviceCap::PhysicalOffsetX, Orientation::Landscape),
                        printer.deviceCaps(DeviceCap::PhysicalOffsetY, Orientation::Landscape)));
    }

    // Printed into a PDF file: landscape sheets.
    const auto pageSize = [](const QString &pdf) {
        const QString info = test::runProcess(QStringLiteral("pdfinfo"), {pdf}).out;
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("Page size:\\s*([0-9.]+) x ([0-9.]+)")).match(info);
        return m.hasMatch() ? QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble()) : QSizeF();
    };
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("landscape.pdf"));
    printer.setPdfTarget(pdf);
    QVERIFY(report.doc.Print());
    printer.clearPdfTarget();
    const QSizeF exported = pageSize(pdf);
    QVERIFY2(exported.width() > exported.height(), qPrintable(QStringLiteral("%1 x %2").arg(exported.width()).arg(exported.height())));
    QVERIFY(qAbs(exported.width() - 297 / 25.4 * 72) < 1);
    QCOMPARE(printer.orientation(), Orientation::Portrait);
    QCOMPARE(deviceOrientation(), QPageLayout::Portrait);
    QCOMPARE(other.currentSheet().paper, before.paper);
}

void TestInterpreter::pictures_data()
{
    QTest::addColumn<QByteArray>("report");
    QTest::addColumn<int>("count");
    QTest::addColumn<QSize>("size"); // of the first picture, in page pixels
    const int cell = 25 + 1; // Courier New at 42 pixels is 25.2 wide, plus Offset 1
    QTest::newRow("box 10 x 3") << "ab\x06logo.bmp,10,3\x06" "cd"_r << 1 << QSize(10 * cell, 3 * Line);
    QTest::newRow("capital name, blanks inside") << "\x06 LO GO.BMP , 4 , 2 \x06"_r << 1 << QSize(4 * cell, 2 * Line);
    // "logo.bmp," + 243 zeros + "4,2" is 255 characters once the blanks are gone.
    QTest::newRow("255 characters with blanks and controls")
        << "\x06logo.bmp," + QByteArray(3000, ' ') + "\t\x03" + QByteArray(243, '0') + "4,2\x06" << 1
        << QSize(4 * cell, 2 * Line);
    QTest::newRow("name split over two lines") << "ab\x06lo\r\ngo.bmp,4,2\x06"_r << 1 << QSize(4 * cell, 2 * Line);
    QTest::newRow("cols 10, rows 0: own size") << "\x06logo.bmp,10,0\x06"_r << 1 << QSize(7, 5);
    QTest::newRow("rows with a further comma: own size") << "\x06logo.bmp,10,3,4\x06"_r << 1 << QSize(7, 5);
    QTest::newRow("no box: own size") << "\x06logo.bmp\x06"_r << 1 << QSize(7, 5);
    QTest::newRow("^F^F draws nothing") << "a\x06\x06" "b"_r << 0 << QSize();
    QTest::newRow("missing file is silent") << "\x06nothere.bmp,4,2\x06"_r << 0 << QSize();
    QTest::newRow("other extension is silent") << "\x06logo.png,4,2\x06"_r << 0 << QSize();
    QTest::newRow("unmapped drive is silent") << "\x06q:\\logo.bmp,4,2\x06"_r << 0 << QSize();
    QTest::newRow("unclosed at the end is silent") << "\x06logo.bmp,4,2"_r << 0 << QSize();
    QTest::newRow("mapped drive") << "\x06" "C:\\OBR\\LOGO.BMP,4,2\x06"_r << 1 << QSize(4 * cell, 2 * Line);
}

void TestInterpreter::pictures()
{
    QFETCH(QByteArray, report);
    QFETCH(int, count);
    QFETCH(QSize, size);
    ReportRun run;
    run.addFile(QStringLiteral("bmp/logo.bmp"), test::bmpFile(7, 5, 0)); // no resolution: pixel for pixel
    QDir(run.dir.path()).mkpath(QStringLiteral("drive-c/obr"));
    run.addFile(QStringLiteral("drive-c/obr/logo.bmp"), test::bmpFile(7, 5, 0));
    run.pictures.drives.insert(u'C', run.dir.filePath(QStringLiteral("drive-c")));
    QVERIFY(run.load(report));
    QVERIFY(run.host.failures.isEmpty());
    const PageDrawing &page = run.page(1);
    QCOMPARE(int(page.pictures().size()), count);
    if (count == 0)
        return;
    const QRect target = page.pictures()[0].target;
    QCOMPARE(target.size(), size);
    // The picture stands where the pen was at the opening ^F, at the top of the line.
    const auto &runs = page.runs();
    const int lineTop = int(run.doc.GetTopOffset());
    if (report.startsWith("ab")) {
        QCOMPARE(target.topLeft(), (runs[0].pos + QPointF(runs[0].width, 0)).toPoint());
    } else {
        QCOMPARE(target.topLeft(), QPoint(int(run.doc.GetLeftOffset()), lineTop));
    }
    // Text after the closing ^F starts at the picture's left edge.
    const auto after = std::find_if(runs.begin(), runs.end(), [](const auto &r) { return r.text == "cd"; });
    if (after != runs.end())
        QCOMPARE(after->pos.x(), qreal(target.left()));
}

void TestInterpreter::pictureFailures_data()
{
    QTest::addColumn<QByteArray>("report");
    QTest::addColumn<QByteArray>("file");
    const QByteArray good = test::bmpFile(7, 5, 0);
    QTest::newRow("cols 256") << "\x06logo.bmp,256,2\x06"_r << good;
    QTest::newRow("rows -1") << "\x06logo.bmp,4,-1\x06"_r << good;
    QTest::newRow("text over 255 characters") << "\x06logo.bmp," + QByteArray(250, '1') + ",1\x06" << good;
    QTest::newRow("256 characters over two lines, blanks dropped")
        << "\x06logo.bmp," + QByteArray(120, '1') + "\r\n" + QByteArray(200, ' ') + QByteArray(127, '1') + ",1\x06" << good;
    QTest::newRow("not a bitmap") << "\x06logo.bmp,4,2\x06"_r << QByteArray("this is text, not a picture");
    QByteArray absurd = good;
    absurd[18] = char(0xFF); // width 0x7FFF00FF
    absurd[21] = char(0x7F);
    QTest::newRow("absurd size in the header") << "\x06logo.bmp,4,2\x06"_r << absurd;
}

void TestInterpreter::pictureFailures()
{
    QFETCH(QByteArray, report);
    QFETCH(QByteArray, file);
    ReportRun run; // no printer
    run.addFile(QStringLiteral("bmp/logo.bmp"), file);
    QVERIFY(!run.load("before\x0c" "page 2\n" + report + "\nafter"));
    QCOMPARE(run.host.failures, QStringList{LoadFailedMessage});
    QCOMPARE(run.doc.PageCount(), 2u); // the pages drawn before stay
    QCOMPARE(run.texts(1), QStringList{"before"});
    QVERIFY(!run.texts(2).contains(QStringLiteral("after")));
}

void TestInterpreter::pictureAtOwnSize_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<QList<QSize>>("sizes");
    // Pictures of 10 x 4 pixels that record 96, 300, 400, 1200 dpi and none,
    // rescaled by whole factors. Without a printer the pages are composed at
    // 300 dpi, and so are the pictures.
    for (const QString &device : layoutDevices()) {
        QList<QSize> sizes;
        if (device == QLatin1String(test::Queue600))
            sizes = {QSize(60, 24), QSize(20, 8), QSize(10, 4), QSize(5, 2), QSize(10, 4)};
        else
            sizes = {QSize(30, 12), QSize(10, 4), QSize(10, 4), QSize(2, 1), QSize(10, 4)};
        QTest::newRow(qPrintable(device)) << device << sizes;
    }
}

void TestInterpreter::pictureAtOwnSize()
{
    QFETCH(QString, device);
    QFETCH(QList<QSize>, sizes);
    DeviceRun run(device);
    run.addFile(QStringLiteral("bmp/p96.bmp"), test::bmpFile(10, 4, 3780));    // 96 dpi: 6 times at 600 (not 6.25)
    run.addFile(QStringLiteral("bmp/p300.bmp"), test::bmpFile(10, 4, 11811));  // 300 dpi
    run.addFile(QStringLiteral("bmp/p400.bmp"), test::bmpFile(10, 4, 15748));  // 400 dpi: unchanged at 600 and 300
    run.addFile(QStringLiteral("bmp/p1200.bmp"), test::bmpFile(10, 4, 47244)); // 1200 dpi
    run.addFile(QStringLiteral("bmp/none.bmp"), test::bmpFile(10, 4, 0));      // none: pixel for pixel
    QVERIFY(run.load("\x06p96.bmp\x06\n\x06p300.bmp\x06\n\x06p400.bmp\x06\n\x06p1200.bmp\x06\n\x06none.bmp\x06"_r));
    QVERIFY(run.host.failures.isEmpty());
    QList<QSize> drawn;
    for (const auto &p : run.page(1).pictures())
        drawn << p.target.size();
    QCOMPARE(drawn, sizes);
}

void TestInterpreter::picturesDecodedOnceAtTheirSize()
{
    ReportRun run;
    const QByteArray logo = test::bmpFile(400, 300, 0);
    run.addFile(QStringLiteral("bmp/logo.bmp"), logo);
    run.addFile(QStringLiteral("bmp/copy.bmp"), logo);
    QVERIFY(::link(QFile::encodeName(run.dir.filePath(QStringLiteral("bmp/logo.bmp"))).constData(),
                   QFile::encodeName(run.dir.filePath(QStringLiteral("bmp/link.bmp"))).constData()) == 0);
    QByteArray other = test::bmpFile(400, 300, 0);
    other[100] = char(0xFF); // one pixel differs
    run.addFile(QStringLiteral("bmp/other.bmp"), other);
    QVERIFY(run.load("\x06logo.bmp\x06\n\x06LINK.BMP\x06\n\x06" "copy.bmp\x06\n\x06other.bmp\x06\n"
                     "\x06logo.bmp,1,1\x06\n\x06" "copy.bmp,1,1\x06"_r));
    QVERIFY(run.host.failures.isEmpty());
    const auto &pictures = run.page(1).pictures();
    QCOMPARE(int(pictures.size()), 6);
    // One file under three names (itself, a hard link, a copy): one picture in memory.
    QCOMPARE(pictures[1].image.cacheKey(), pictures[0].image.cacheKey());
    QCOMPARE(pictures[2].image.cacheKey(), pictures[0].image.cacheKey());
    QVERIFY(pictures[3].image.cacheKey() != pictures[0].image.cacheKey());
    QCOMPARE(pictures[0].image.size(), QSize(400, 300));
    // Drawn into one character cell, it is kept at that size, once.
    QCOMPARE(pictures[4].image.size(), pictures[4].target.size());
    QVERIFY(pictures[4].target.width() < 400 && pictures[4].target.height() < 300);
    QCOMPARE(pictures[5].image.cacheKey(), pictures[4].image.cacheKey());
}

void TestInterpreter::pictureBudget()
{
    // A budget that holds one picture of 100 x 100 pixels (40,000 bytes
    // decoded) and not two: the second is drawn as a framed placeholder
    // with its name, and said; what is held already is drawn again.
    ReportRun run;
    run.addFile(QStringLiteral("bmp/a.bmp"), test::bmpFile(100, 100, 0));
    QByteArray b = test::bmpFile(100, 100, 0);
    b[60] = char(0x7F);
    run.addFile(QStringLiteral("bmp/b.bmp"), b);
    PictureCache cache(50000);
    run.doc.setMargins(run.params.LineTop, run.params.LineLeft);
    run.doc.BeginDoc();
    const QPoint at(200, 300);
    DrawReportPicture(run.doc, at, Line, QStringLiteral("a.bmp"), run.pictures, cache);
    DrawReportPicture(run.doc, at + QPoint(0, 500), Line, QStringLiteral("B.BMP"), run.pictures, cache);
    DrawReportPicture(run.doc, at + QPoint(0, 1000), Line, QStringLiteral("a.bmp"), run.pictures, cache);
    run.doc.EndDoc();
    QVERIFY(cache.heldBytes() <= cache.budget());
    QCOMPARE(cache.placeholders(), QStringList{QStringLiteral("b.bmp")});
    QVERIFY(cache.warning().contains(QStringLiteral("b.bmp")));

    const PageDrawing &page = run.page(1);
    const QRect placeholder(at + QPoint(0, 500), QSize(100, 100));
    QRect frame;
    int real = 0;
    for (const auto &p : page.pictures()) {
        if (p.image.size() == QSize(100, 100)) {
            ++real;
            continue;
        }
        // The frame's sides, each inside where the picture would stand.
        QVERIFY(placeholder.contains(p.target));
        frame |= p.target;
    }
    QCOMPARE(real, 2);
    QCOMPARE(frame, placeholder);
    QCOMPARE(run.texts(), QStringList{QStringLiteral("b.bmp")});
    QVERIFY(placeholder.contains(page.runs()[0].pos.toPoint()));

    // Stretched into a character cell each, the pictures are held at the
    // cell's size; of their originals only the last one decoded stays.
    PictureCache cells;
    run.doc.BeginDoc();
    DrawReportPicture(run.doc, at, Line, QStringLiteral("a.bmp,1,1"), run.pictures, cells);
    DrawReportPicture(run.doc, at, Line, QStringLiteral("b.bmp,1,1"), run.pictures, cells);
    run.doc.EndDoc();
    const auto &small = run.page(1).pictures();
    QCOMPARE(int(small.size()), 2);
    QVERIFY(small[0].image.width() < 100 && small[0].image.size() == small[0].target.size());
    QCOMPARE(cells.heldBytes(), small[0].image.sizeInBytes() + small[1].image.sizeInBytes() + 100 * 100 * 4);
}

void TestInterpreter::linePitchInPoints_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("profile");
    QTest::addColumn<bool>("dense");
    for (const QString &device : layoutDevices()) {
        for (const QString &name : BuiltInProfiles) {
            for (bool dense : {false, true}) {
                QTest::addRow("%s, %s, %s", qPrintable(name), dense ? "dense" : "single", qPrintable(device))
                    << device << name << dense;
            }
        }
    }
}

void TestInterpreter::linePitchInPoints()
{
    QFETCH(QString, device);
    QFETCH(QString, profile);
    QFETCH(bool, dense);
    const TProfileValues &preset = presetNamed(profile);
    DeviceRun run(device, preset);
    QVERIFY(run.load(dense ? "\x14"
                             "a\nb\nc\nd"_r
                           : "a\nb\nc\nd"_r));
    const QList<int> ys = runYs(run.page(1));
    QCOMPARE(ys.size(), 4);
    // On the 600-dpi printers the profile was tuned on, a line is the font's
    // height there plus the spacing as written.
    const int spacing = dense ? preset.LSHalf : preset.LSSingle;
    const double tuned = (mulDiv(preset.FontSize, 600, 72) + spacing) * 72.0 / 600;
    for (int i = 1; i < ys.size(); ++i) {
        const double pitch = (ys[i] - ys[i - 1]) * 72.0 / run.dpiY();
        QVERIFY2(qAbs(pitch - tuned) <= pixelInPoints(run.dpiY()),
                 qPrintable(QStringLiteral("%1 pt, tuned %2 pt at %3 dpi").arg(pitch).arg(tuned).arg(run.dpiY())));
    }
    if (profile == ProfileZorvPrn1008 && !dense) // the DOS standard: 6 lines per inch
        QCOMPARE((ys[1] - ys[0]) * 6, run.dpiY());
}

void TestInterpreter::advanceInPoints_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("profile");
    QTest::addColumn<char>("code"); // 0: the base pitch
    const std::pair<const char *, char> pitches[] = {{"base", 0}, {"Elite", 0x01}, {"Condensed", 0x05}, {"Wide", 0x11}};
    for (const QString &device : pitchDevices()) {
        for (const QString &profile : BuiltInProfiles) {
            for (const auto &[name, code] : pitches)
                QTest::addRow("%s, %s, %s", qPrintable(profile), name, qPrintable(device)) << device << profile << code;
        }
    }
}

void TestInterpreter::advanceInPoints()
{
    QFETCH(QString, device);
    QFETCH(QString, profile);
    QFETCH(char, code);
    const TProfileValues &preset = presetNamed(profile);
    DeviceRun run(device, preset);
    const QByteArray text = "MMMMMMMMMMMMMMMMMMMM";
    QVERIFY(run.load(code ? QByteArray(1, code) + text : text));
    const auto &runs = run.page(1).runs();
    QCOMPARE(runs.size(), size_t(1));
    const double advance = runs[0].width / double(text.size()) * 72.0 / run.dpiX();
    double tuned = 0;
    switch (code) {
    case 0:
        tuned = tunedAdvance(preset.FontName, preset.FontSize, StyleNone, preset.Offset);
        break;
    case 0x01:
        tuned = tunedAdvance(preset.FontName, preset.FontSizeA, StyleNone, preset.OffsetA);
        break;
    case 0x05:
        tuned = tunedAdvance(preset.FontName, preset.FontSizeE, StyleNone, preset.OffsetE);
        break;
    default:
        tuned =
            tunedAdvance(preset.FontNameQ, preset.FontSizeQ, preset.FontBoldQ ? StyleBold : StyleNone, preset.OffsetQ);
        break;
    }
    // Advances are not rounded to device pixels, neither through the font's
    // pixel height nor through the extra: the same on every printer, to far
    // better than the 0.36 % by which 11 points at 300 dpi round to 46 pixels.
    QVERIFY2(qAbs(advance - tuned) <= tuned * 0.001,
             qPrintable(QStringLiteral("%1 pt, tuned %2 pt at %3 dpi").arg(advance).arg(tuned).arg(run.dpiX())));
}

void TestInterpreter::printerPixelsAsTheyAre_data()
{
    QTest::addColumn<QString>("device");
    for (const QString &device : layoutDevices())
        QTest::newRow(qPrintable(device)) << device;
}

void TestInterpreter::printerPixelsAsTheyAre()
{
    QFETCH(QString, device);
    DeviceRun run(device);
    run.params.ProfileDpi = 0;
    QVERIFY(run.load("a\n\x05"
                     "b\x05\n\x14"
                     "c\nd"_r));
    const auto &runs = run.page(1).runs();
    QCOMPARE(runs.size(), size_t(4));
    const int base = run.page(1).fonts()[runs[0].font].charHeight();
    QCOMPARE(base, mulDiv(11, run.dpiY(), 72));
    QCOMPARE(QList<qreal>({runs[0].extra, runs[1].extra}), QList<qreal>({2, -21}));
    QCOMPARE(runs[1].pos.y() - runs[0].pos.y(), base + 8);
    QCOMPARE(runs[3].pos.y() - runs[2].pos.y(), base - 14);
}

void TestInterpreter::dosPagination_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<QByteArray>("beforeLine"); // before a page's first line
    QTest::addColumn<QByteArray>("afterPage");  // at the end of a page's last line
    QTest::addColumn<QByteArray>("between");    // a line after every page
    for (const QString &device : layoutDevices()) {
        QTest::addRow("form feed opens each page, %s", qPrintable(device)) << device << "\x0c"_r
                                                                           << ""_r
                                                                           << ""_r;
        QTest::addRow("form feed ends each page's last line, %s", qPrintable(device)) << device << ""_r
                                                                                      << "\x0c"_r
                                                                                      << ""_r;
        QTest::addRow("form feed on a line of its own, %s", qPrintable(device)) << device << ""_r
                                                                                << ""_r
                                                                                << "\x0c"_r;
    }
}

void TestInterpreter::dosPagination()
{
    QFETCH(QString, device);
    QFETCH(QByteArray, beforeLine);
    QFETCH(QByteArray, afterPage);
    QFETCH(QByteArray, between);
    // Five pages of 64 lines as a DOS application paginates them for 6 lines per inch.
    QByteArray report;
    for (int p = 1; p <= 5; ++p) {
        report += dosPage(p, 64, beforeLine, afterPage);
        if (!between.isEmpty())
            report += between + "\r\n";
    }
    DeviceRun run(device);
    QVERIFY(run.load(report));
    QVERIFY(run.host.failures.isEmpty());
    QCOMPARE(run.doc.PageCount(), 5u);
    QCOMPARE(run.host.fields, qMakePair(1u, 5u));
    for (quint32 p = 1; p <= 5; ++p) {
        const QStringList texts = run.texts(p);
        QCOMPARE(texts.size(), 64);
        QCOMPARE(texts.first(), QStringLiteral("Strana %1 riadok 1").arg(p));
        QCOMPARE(texts.last(), QStringLiteral("Strana %1 riadok 64").arg(p));
    }
}

void TestInterpreter::reportEnd_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<QByteArray>("report");
    QTest::addColumn<QStringList>("pages"); // the texts of each page, joined by "|"
    for (const QString &device : layoutDevices()) {
        auto row = [&](const char *name, const QByteArray &report, const QStringList &pages) {
            QTest::addRow("%s, %s", name, qPrintable(device)) << device << report << pages;
        };
        row("ends in a form feed", "a\r\nb\r\n\x0c"_r, {"a|b"});
        row("form feed, CR LF", "a\r\n\x0c\r\n"_r, {"a"});
        row("two form feeds", "a\r\n\x0c\x0c\r\n"_r, {"a"});
        row("form feed on two lines", "a\r\n\x0c\r\n\x0c\r\n"_r, {"a"});
        row("form feed, then blank lines", "a\r\n\x0c\r\n\r\n   \r\n\t\r\n\r\n"_r, {"a"});
        row("form feed ending the last line", "a\x0c\r\n"_r, {"a"});
        row("form feed, then a comment", "a\r\n\x0c\r\n.koniec\r\n"_r, {"a"});
        row("two form feeds mid-report keep their empty page",
            "a\r\n\x0c\x0c"
            "b\r\n\x0c"_r,
            {"a", "", "b"});
        row("only a form feed", "\x0c"_r, {""});
        row("only form feeds", "\x0c\r\n\x0c\r\n\x0c\x0c"_r, {""});
    }
}

void TestInterpreter::reportEnd()
{
    QFETCH(QString, device);
    QFETCH(QByteArray, report);
    QFETCH(QStringList, pages);
    DeviceRun run(device);
    QVERIFY(run.load(report));
    QStringList actual;
    for (quint32 p = 1; p <= run.doc.PageCount(); ++p) {
        QStringList texts = run.texts(p);
        texts.removeIf([](const QString &t) { return t.trimmed().isEmpty(); });
        actual << texts.join(u'|');
    }
    QCOMPARE(actual, pages);
    QCOMPARE(run.host.fields, qMakePair(1u, quint32(pages.size())));
}

void TestInterpreter::denseOverlap_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<int>("lsHalf");
    QTest::addColumn<int>("profileDpi");
    QTest::addColumn<int>("spaceAt300");
    QTest::addColumn<int>("spaceAt600");
    QTest::addColumn<bool>("notedAt300");
    // The 11-point base font is 46 pixels high at 300 dpi, 92 at 600. A
    // dense spacing that would put a line above the one before it at the
    // resolution the profile is meant for falls back to the built-in one
    // (-14 at 600 dpi); a line space that only rounding makes negative is 0.
    for (const QString &device : layoutDevices()) {
        auto row = [&](const char *name, int lsHalf, int profileDpi, int at300, int at600, bool noted = false) {
            QTest::addRow("%s, %s", name, qPrintable(device))
                << device << lsHalf << profileDpi << at300 << at600 << noted;
        };
        row("-60: -30 at 300 dpi", -60, 600, 16, 32);
        row("-92: the line space is 0", -92, 600, 0, 0);
        row("-93: above the line before, built-in instead", -93, 600, 39, 78);
        row("-500: built-in instead", -500, 600, 39, 78);
        row("-60 as printer pixels: lines on one another at 300 dpi", -60, 0, 0, 32, true);
    }
}

void TestInterpreter::denseOverlap()
{
    QFETCH(QString, device);
    QFETCH(int, lsHalf);
    QFETCH(int, profileDpi);
    QFETCH(int, spaceAt300);
    QFETCH(int, spaceAt600);
    QFETCH(bool, notedAt300);
    DeviceRun run(device);
    run.params.LSHalf = lsHalf;
    run.params.ProfileDpi = profileDpi;
    // Settings never make a report fail.
    QVERIFY(run.load("a\nb\n\x14"
                     "c\nd"_r));
    QVERIFY(run.host.failures.isEmpty());
    QCOMPARE(run.texts(), QStringList({"a", "b", "c", "d"}));
    const QList<int> ys = runYs(run.page(1));
    QCOMPARE(ys[3] - ys[2], run.dpiY() == 300 ? spaceAt300 : spaceAt600);
    // Lines put on one another at this resolution only are said in the status.
    QCOMPARE(run.host.statuses.last().contains(QStringLiteral("riadky sú na sebe")),
             run.dpiY() == 300 && notedAt300);
    // The record keeps the value as written.
    QCOMPARE(run.params.LSHalf, lsHalf);
}

QTEST_MAIN(TestInterpreter)
#include "tst_interpreter.moc"
