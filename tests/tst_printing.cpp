// Printing through the private CUPS scheduler, read back from the PDFs its
// queues write.
#include "pageprinter/errors.h"
#include "pageprinter/pageexport.h"
#include "pageprinter/pageprinter.h"
#include "pdfwords.h"
#include "testsupport.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

using namespace zorv;

namespace {

// Runs a program and waits up to 120 s for it to end. The exit code is -1 when the process did not
// end normally, for example when it crashed. Standard error is read only when the caller asks for
// it. Both streams are decoded as UTF-8.
QString run(const QString &program, const QStringList &args, int *exitCode = nullptr, QString *err = nullptr)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(120000);
    if (exitCode)
        *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    if (err)
        *err = QString::fromUtf8(p.readAllStandardError());
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The queue's output PDF under the scheduler's folder. The other files a job leaves behind take
// this path as their prefix.
QString outputOf(const QString &queue)
{
    return test::cupsDir() + QStringLiteral("/out/") + queue + QStringLiteral(".pdf");
}

// What reached the queue's printer with its last job: the job's file as
// CUPS handed it on, and the copies and options it came with (see
// tests/cups/passthrough-filter).
QString jobOf(const QString &queue)
{
    return outputOf(queue) + QStringLiteral(".job.pdf");
}

// Returns an empty string when the options file cannot be opened. A missing file then makes the
// startsWith check in sheetOrder fail, and the contains checks there fail too.
QString optionsOf(const QString &queue)
{
    QFile f(outputOf(queue) + QStringLiteral(".options"));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Waits until the queue has no job left and its output file is there.
bool waitForOutput(const QString &queue)
{
    // Polls every 100 ms for at most 60 s. Both conditions are needed: lpstat shows no pending job
    // for the queue, and the output has a size above zero. A missing file also reports size 0.
    // Callers remove the old output first, so a file from an earlier job cannot satisfy the wait.
    QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired()) {
        const QString pending = run(QStringLiteral("lpstat"), {QStringLiteral("-o"), queue});
        if (pending.trimmed().isEmpty() && QFileInfo(outputOf(queue)).size() > 0)
            return true;
        QThread::msleep(100);
    }
    return false;
}

// The marker word ("P1", "P2", ...) on each sheet of a PDF, in order.
QStringList sheetMarkers(const QString &pdf)
{
    QStringList markers;
    // The page count comes from pdfinfo's "Pages:" line. If the line is not found, the capture is
    // empty, toInt gives 0 and the list comes back empty.
    const QString pages = run(QStringLiteral("pdfinfo"), {pdf});
    const int count = QRegularExpression(QStringLiteral("Pages:\\s*(\\d+)")).match(pages).captured(1).toInt();
    for (int i = 1; i <= count; ++i) {
        // Each page is extracted on its own with -f and -l set to the same number, written to
        // standard output. The first P-and-digits match is kept, or an empty string for a sheet
        // with no marker.
        const QString text = run(QStringLiteral("pdftotext"), {QStringLiteral("-f"), QString::number(i), QStringLiteral("-l"),
                                                               QString::number(i), pdf, QStringLiteral("-")});
        markers << QRegularExpression(QStringLiteral("P\\d+")).match(text).captured(0);
    }
    return markers;
}

// Bounding box of a word on page 1, in points.
QRectF wordBox(const QString &pdf, const QString &word)
{
    // With -bbox, pdftotext writes one word element per word with its four coordinates. The word
    // is put into the pattern as it is, so callers pass plain letters. The first match wins, and a
    // null QRectF means the word was not found.
    const QString html = run(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    const QRegularExpression re(QStringLiteral("<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" "
                                               "yMax=\"([0-9.]+)\">%1</word>")
                                    .arg(word));
    const QRegularExpressionMatch m = re.match(html);
    if (!m.hasMatch())
        return {};
    return QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                  QPointF(m.captured(3).toDouble(), m.captured(4).toDouble()));
}

// Each page holds only its marker, P1 to Pn, with a new page opened before every page after the
// first. EndDoc closes the document, so PageCount equals pages afterwards.
void compose(PagePrinter &doc, int pages)
{
    doc.SetLineSpace(60);
    doc.BeginDoc();
    for (int p = 1; p <= pages; ++p) {
        if (p > 1)
            doc.NewPage();
        doc.WriteS(QStringLiteral("P%1").arg(p));
    }
    doc.EndDoc();
}

// Counts how often the printer hands control to the host to process pending messages. This lets a
// test tell whether progress handling ran, and how many times.
class CountingHost final : public DocumentHost {
public:
    void processPendingMessages() override { ++runs; }
    int runs = 0;
};

} // namespace

// QtTest runs the slots in the order they are declared, taking rows from each _data slot. The
// slots that need the private CUPS queues skip themselves when they are absent.
class TestPrinting : public QObject {
    Q_OBJECT

private slots:
    void rangeSetters();
    void noPrinter();
    void sheetOrder_data();
    void sheetOrder();
    void progressAndCopyCount();
    void noMessagesWhenProgressOff();
    void printEndsOpenDocument();
    void noPagesNoJob();
    void documentIntactWhileJobRuns();
    void keepsPhysicalPlace_data();
    void keepsPhysicalPlace();
    void printCommand();
    void printCommandFailures_data();
    void printCommandFailures();
    void exportMatchesPaper_data();
    void exportMatchesPaper();
    void landscapeIntoPdfWithoutPrinter();
};

void TestPrinting::rangeSetters()
{
    Printer printer(false);
    PagePrinter doc(printer);
    // With the last page still 0, setting the first page to 3 also makes the last page 3. Setting
    // the last page to 7 leaves the first at 3. Setting it to 2 drags the first page down to 2,
    // and setting it to 0 clears both.
    doc.setPrintFromPage(3);
    QCOMPARE(doc.PrintToPage(), 3u); // pulled up to the first page
    doc.setPrintToPage(7);
    QCOMPARE(doc.PrintFromPage(), 3u);
    doc.setPrintToPage(2);
    QCOMPARE(doc.PrintFromPage(), 2u); // pulled down with it
    doc.setPrintToPage(0);
    QCOMPARE(doc.PrintFromPage(), 0u); // 0 resets both
}

void TestPrinting::noPrinter()
{
    // Under the private scheduler its queues count as installed printers, so the no-printer path
    // cannot be reached.
    if (test::withCups())
        QSKIP("needs a machine without printers");
    Printer printer;
    PagePrinter doc(printer);
    compose(doc, 2);
    int events = 0;
    // Counts every printing event, including the final completion notice, so 0 proves nothing
    // started.
    doc.setOnPrinting([&](const QString &, quint32, quint32, quint32) { ++events; });
    try {
        // Print must throw EPrinter. Reaching QFAIL means it returned instead.
        doc.Print();
        QFAIL("printed without a printer");
    } catch (const EPrinter &e) {
        QCOMPARE(e.message(), QStringLiteral("Nie je nainštalovaná žiadna tlačiareň."));
    }
    QCOMPARE(events, 0); // nothing started, not even the completion notice
    QVERIFY(!doc.JobActive());
    // The failed print leaves the recorded pages in place.
    QCOMPARE(doc.PageCount(), 2u);

    int code = 0;
    QString err;
    // The command-line program, given the report from the source tree, must fail with exit code 1
    // and the same message on standard error.
    run(test::programPath(), {QStringLiteral("--print"), test::sourceDir() + QStringLiteral("/app/DEF/_TEST.TXT")}, &code, &err);
    QCOMPARE(code, 1);
    QVERIFY2(err.contains(QStringLiteral("Nie je nainštalovaná žiadna tlačiareň")), qPrintable(err));
}

void TestPrinting::sheetOrder_data()
{
    QTest::addColumn<int>("pages");
    QTest::addColumn<quint32>("from");
    QTest::addColumn<quint32>("to");
    QTest::addColumn<quint32>("copies");
    QTest::addColumn<bool>("collate");
    QTest::addColumn<QStringList>("sheets");
    QTest::addColumn<QStringList>("job");     // the pages of the job's file
    QTest::addColumn<QStringList>("options"); // what the printer was told, beside the copies
    // Single-copy rows expect only this option; no document-handling option is allowed for them.
    const QStringList one{"sides=one-sided"};
    // With four pages, range 2-3 and two collated copies, the sheets run P2 P3 P2 P3. The job file
    // itself holds P2 and P3 once, and the repeating is left to CUPS.
    QTest::newRow("2-3, 2 copies, collated")
        << 4 << 2u << 3u << 2u << true << QStringList{"P2", "P3", "P2", "P3"} << QStringList{"P2", "P3"}
        << QStringList{"multiple-document-handling=separate-documents-collated-copies"};
    QTest::newRow("2-3, 2 copies, not collated")
        << 4 << 2u << 3u << 2u << false << QStringList{"P2", "P2", "P3", "P3"} << QStringList{"P2", "P3"}
        << QStringList{"multiple-document-handling=separate-documents-uncollated-copies"};
    // A range that starts beyond the end: three pages with range 5-9 print only the last page, P3.
    // A range of 0 to 0 means the whole document.
    QTest::newRow("5-9 of 3 pages") << 3 << 5u << 9u << 1u << true << QStringList{"P3"} << QStringList{"P3"} << one;
    QTest::newRow("whole document") << 3 << 0u << 0u << 1u << true << QStringList{"P1", "P2", "P3"}
                                    << QStringList{"P1", "P2", "P3"} << one;
}

void TestPrinting::sheetOrder()
{
    if (!test::withCups())
        QSKIP("needs the private CUPS queues");
    QFETCH(int, pages);
    QFETCH(quint32, from);
    QFETCH(quint32, to);
    QFETCH(quint32, copies);
    QFETCH(bool, collate);
    QFETCH(QStringList, sheets);
    QFETCH(QStringList, job);
    QFETCH(QStringList, options);
    Printer printer;
    PagePrinter doc(printer);
    compose(doc, pages);
    doc.setPrintToPage(to);
    doc.setPrintFromPage(from);
    doc.setCopies(copies);
    doc.setCollate(collate);
    // Removes the previous output so that waitForOutput only succeeds for this job.
    QFile::remove(outputOf(test::Queue600));
    QVERIFY(doc.Print());
    QVERIFY(waitForOutput(test::Queue600));
    QCOMPARE(sheetMarkers(outputOf(test::Queue600)), sheets);
    // The job holds each page of the range once; the copies and their
    // order reach the printer as CUPS options.
    QCOMPARE(sheetMarkers(jobOf(test::Queue600)), job);
    const QString told = optionsOf(test::Queue600);
    // The options file must begin with the copies line, for example "copies=2\n".
    QVERIFY2(told.startsWith(QStringLiteral("copies=%1\n").arg(copies)), qPrintable(told));
    for (const QString &option : options)
        QVERIFY2(told.contains(option), qPrintable(option + QStringLiteral(" not in ") + told));
    if (copies == 1)
        QVERIFY2(!told.contains(QStringLiteral("multiple-document-handling")), qPrintable(told));
}

void TestPrinting::progressAndCopyCount()
{
    if (!test::withCups())
        QSKIP("needs the private CUPS queues");
    Printer printer;
    PagePrinter doc(printer);
    compose(doc, 5);
    // The copies are set on the printer itself. Inside the callback it reads 1 for every event,
    // and after Print it is back to 3.
    printer.setCopies(3);
    doc.setPrintFromPage(2);
    doc.setPrintToPage(4);
    QStringList events;
    QList<int> copiesDuring;
    doc.setOnPrinting([&](const QString &status, quint32 page, quint32 first, quint32 last) {
        events << QStringLiteral("%1|%2|%3|%4").arg(status).arg(page).arg(first).arg(last);
        copiesDuring << printer.copies();
    });
    QFile::remove(outputOf(test::Queue600));
    QVERIFY(doc.Print());
    // There is one event per page in the range, carrying the page and the range's first and last
    // page. A final notice follows with all three numbers 0. The status strings are compared
    // exactly, including the double space the code emits.
    QCOMPARE(events, QStringList({"Tlač dokumentu: Strana 2  z 4|2|2|4", "Tlač dokumentu: Strana 3  z 4|3|2|4",
                                  "Tlač dokumentu: Strana 4  z 4|4|2|4", "Dokument odoslaný do tlačiarne...|0|0|0"}));
    QCOMPARE(copiesDuring, QList<int>({1, 1, 1, 1})); // the notice comes before the restore
    QCOMPARE(printer.copies(), 3);
    QVERIFY(waitForOutput(test::Queue600));
    QCOMPARE(sheetMarkers(outputOf(test::Queue600)), QStringList({"P2", "P3", "P4"}));
}

void TestPrinting::noMessagesWhenProgressOff()
{
    if (!test::withCups())
        QSKIP("needs the private CUPS queues");
    Printer printer;
    PagePrinter doc(printer);
    CountingHost host;
    doc.setHost(&host);
    compose(doc, 3);
    QVERIFY(doc.Print());
    // Three pages give three calls, one before each sheet. The later runs show that turning off
    // either the cancel option or the progress option stops every call.
    QCOMPARE(host.runs, 3); // before each sheet
    QVERIFY(waitForOutput(test::Queue600));
    host.runs = 0;
    doc.setShowCancel(false);
    QVERIFY(doc.Print());
    QCOMPARE(host.runs, 0);
    doc.setShowCancel(true);
    doc.setShowProgress(false);
    QVERIFY(doc.Print());
    QCOMPARE(host.runs, 0);
    QVERIFY(waitForOutput(test::Queue600));
}

void TestPrinting::printEndsOpenDocument()
{
    if (!test::withCups())
        QSKIP("needs the private CUPS queues");
    Printer printer;
    PagePrinter doc(printer);
    doc.SetLineSpace(60);
    doc.BeginDoc();
    doc.WriteS(QStringLiteral("P1"));
    doc.NewPage();
    doc.WriteS(QStringLiteral("P2"));
    // Printing() is true while a document is still open. Print closes it, after which Printing()
    // is false and the page number is back at 1.
    QVERIFY(doc.Printing());
    QFile::remove(outputOf(test::Queue600));
    QVERIFY(doc.Print());
    QVERIFY(!doc.Printing());
    QCOMPARE(doc.PageNumber(), 1u);
    QVERIFY(waitForOutput(test::Queue600));
    QCOMPARE(sheetMarkers(outputOf(test::Queue600)), QStringList({"P1", "P2"}));
}

void TestPrinting::noPagesNoJob()
{
    Printer printer;
    PagePrinter doc(printer);
    int events = 0;
    doc.setOnPrinting([&](const QString &, quint32, quint32, quint32) { ++events; });
    // An empty document returns true from Print even without a printer, and no event fires. Under
    // CUPS it also creates no job: no output file has appeared after 500 ms.
    QVERIFY(doc.Print()); // even without a printer: no pages, nothing to do
    QCOMPARE(events, 0);
    if (test::withCups()) {
        QFile::remove(outputOf(test::Queue600));
        QVERIFY(doc.Print());
        QThread::msleep(500);
        QVERIFY(!QFileInfo::exists(outputOf(test::Queue600)));
    }
}

void TestPrinting::documentIntactWhileJobRuns()
{
    if (!test::withCups())
        QSKIP("needs the private CUPS queues");
    Printer printer;
    PagePrinter doc(printer);
    compose(doc, 3);
    QStringList refusals;
    bool activeDuring = false;
    // Only the event for page 2 acts, mid-job. There, JobActive must be true, and both Clear and
    // BeginDoc must throw EPagePrinter with the print-in-progress message. The document therefore
    // survives with its three pages.
    doc.setOnPrinting([&](const QString &, quint32 page, quint32, quint32) {
        if (page != 2)
            return;
        // What a command of the window would do between two pages.
        activeDuring = doc.JobActive();
        try {
            doc.Clear();
        } catch (const EPagePrinter &e) {
            refusals << e.message();
        }
        try {
            doc.BeginDoc();
        } catch (const EPagePrinter &e) {
            refusals << e.message();
        }
    });
    QFile::remove(outputOf(test::Queue600));
    QVERIFY(doc.Print());
    QVERIFY(activeDuring);
    QCOMPARE(refusals, QStringList({"Prebieha tlač dokumentu!", "Prebieha tlač dokumentu!"}));
    QVERIFY(!doc.JobActive());
    QCOMPARE(doc.PageCount(), 3u);
    QVERIFY(waitForOutput(test::Queue600));
    QCOMPARE(sheetMarkers(outputOf(test::Queue600)), QStringList({"P1", "P2", "P3"}));
    // Once the job has ended, Clear works again and empties the document.
    doc.Clear(); // allowed again
    QCOMPARE(doc.PageCount(), 0u);
}

void TestPrinting::keepsPhysicalPlace_data()
{
    QTest::addColumn<QString>("recordedFor");
    QTest::newRow("recorded for 300 dpi") << QString(test::Queue300);
    QTest::newRow("recorded for 600 dpi") << QString(test::Queue600);
}

void TestPrinting::keepsPhysicalPlace()
{
    if (!test::withCups())
        QSKIP("needs the private CUPS queues");
    QFETCH(QString, recordedFor);
    // The same page printed on both queues lands at the same place on paper
    // with the same size, whichever printer it was recorded for.
    QRectF boxes[2];
    // Each run records the page for the row's queue, then switches to the target queue before
    // Print. In one of the two runs the recording device and the output device therefore differ.
    const char *queues[2] = {test::Queue300, test::Queue600};
    for (int i = 0; i < 2; ++i) {
        Printer printer;
        printer.setPrinterIndex(printer.indexOf(recordedFor));
        PagePrinter doc(printer);
        doc.SetLineSpace(doc.Canvas().font().charHeight() + 10);
        doc.BeginDoc();
        doc.WriteS(QStringLiteral("Značka"));
        doc.EndDoc();
        printer.setPrinterIndex(printer.indexOf(queues[i]));
        QFile::remove(outputOf(queues[i]));
        QVERIFY(doc.Print());
        QVERIFY(waitForOutput(queues[i]));
        boxes[i] = wordBox(outputOf(queues[i]), QStringLiteral("Značka"));
        QVERIFY(!boxes[i].isNull());
    }
    // Half a millimetre in points: 72 / 25.4 ≈ 2.835 pt per millimetre, so about 1.417 pt.
    const double halfMm = 72 / 25.4 / 2;
    QVERIFY2(qAbs(boxes[0].left() - boxes[1].left()) < halfMm, qPrintable(QStringLiteral("%1 %2").arg(boxes[0].left()).arg(boxes[1].left())));
    QVERIFY(qAbs(boxes[0].top() - boxes[1].top()) < halfMm);
    QVERIFY(qAbs(boxes[0].width() - boxes[1].width()) < halfMm);
    // And it is where the margins put it: 10 mm from the left edge of the paper.
    QVERIFY(qAbs(boxes[0].left() - 10 / 25.4 * 72) < halfMm);
}

void TestPrinting::printCommand()
{
    if (!test::withCups())
        QSKIP("needs the private CUPS queues");
    // The folder holding the program; its DEF subfolder holds the test reports.
    const QString folder = QFileInfo(test::programPath()).absolutePath();
    QFile::remove(outputOf(test::Queue300));
    int code = -1;
    QString err;
    // With pages 1-1 and two copies, the sample text line must appear exactly twice, and no second
    // page may be printed.
    run(test::programPath(), {QStringLiteral("--print"), folder + QStringLiteral("/DEF/_TEST.TXT"), QStringLiteral("--printer"),
                              test::Queue300, QStringLiteral("--pages"), QStringLiteral("1-1"), QStringLiteral("--copies"),
                              QStringLiteral("2"), QStringLiteral("--dir"), folder},
        &code, &err);
    QCOMPARE(code, 0);
    // The progress messages and the completion notice are written to standard error.
    QVERIFY(err.contains(QStringLiteral("Tlač dokumentu: Strana 1  z 1")));
    QVERIFY(err.contains(QStringLiteral("Dokument odoslaný do tlačiarne...")));
    QVERIFY(waitForOutput(test::Queue300));
    const QString text = run(QStringLiteral("pdftotext"), {outputOf(test::Queue300), QStringLiteral("-")});
    QCOMPARE(text.count(QStringLiteral("Slovenské znaky: áäčďéíĺľňóôŕšťúýž")), 2);
    QVERIFY(!text.contains(QStringLiteral("Strana 2")));
}

void TestPrinting::printCommandFailures_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    // Rows expecting 1 fail to load the report and print nothing. Rows expecting 2 pass options
    // the program refuses: zero copies, a backwards range, an unknown printer, --pdf together with
    // --print, or --copies without --print.
    QTest::newRow("load failure prints nothing") << QStringList{"--print", "LONG"} << 1;
    QTest::newRow("missing report") << QStringList{"--print", "no-such-report.txt"} << 1;
    QTest::newRow("copies 0") << QStringList{"--print", "LONG", "--copies", "0"} << 2;
    QTest::newRow("pages backwards") << QStringList{"--print", "LONG", "--pages", "3-2"} << 2;
    QTest::newRow("unknown printer") << QStringList{"--print", "LONG", "--printer", "Nothing"} << 2;
    QTest::newRow("with --pdf") << QStringList{"--print", "LONG", "--pdf", "x.pdf"} << 2;
    QTest::newRow("--copies without --print") << QStringList{"--render", "LONG", "--pdf", "x.pdf", "--copies", "2"} << 2;
}

void TestPrinting::printCommandFailures()
{
    if (!test::withCups())
        QSKIP("needs the private CUPS queues");
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QTemporaryDir dir;
    const QString report = dir.filePath(QStringLiteral("LONG.TXT"));
    QFile f(report);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The report is a first page, a form feed, then a second page with a single line of 70000
    // characters, all with CRLF line ends.
    f.write("first page\r\n\x0c" "second\r\n" + QByteArray(70000, 'x') + "\r\n");
    f.close();
    // Every LONG placeholder in the arguments becomes the path of this temporary report.
    args.replaceInStrings(QStringLiteral("LONG"), report);
    QFile::remove(outputOf(test::Queue600));
    int code = -1;
    QString err;
    run(test::programPath(), args << QStringLiteral("--dir") << dir.path(), &code, &err);
    QCOMPARE(code, exitCode);
    // Only the rows whose second argument is the generated report check the load-error message. In
    // the missing-report row that argument names a file that does not exist.
    if (exitCode == 1 && args.at(1) == report)
        QVERIFY(err.contains(QStringLiteral("Chyba pri načítaní dokumentu!")));
    QThread::msleep(300);
    // After 300 ms the whole scheduler must have no job left, and the queue must have no output.
    QVERIFY(run(QStringLiteral("lpstat"), {QStringLiteral("-o")}).trimmed().isEmpty());
    QVERIFY(!QFileInfo::exists(outputOf(test::Queue600)));
}

void TestPrinting::exportMatchesPaper_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("queue");
    // A false value exports with --no-printer; a true value exports with --printer set to the
    // row's queue.
    QTest::addColumn<bool>("sameDevice"); // exported for the queue, not for the fallback without a printer
    QTest::newRow("portrait, 300 dpi") << QStringLiteral("_TEST.TXT") << QString(test::Queue300) << false;
    QTest::newRow("portrait, 600 dpi") << QStringLiteral("_TEST.TXT") << QString(test::Queue600) << false;
    QTest::newRow("portrait, 1200 dpi") << QStringLiteral("_TEST.TXT") << QString(test::Queue1200) << false;
    QTest::newRow("landscape, 600 dpi") << QStringLiteral("_TESTU.TXT") << QString(test::Queue600) << false;
    QTest::newRow("portrait, 300 dpi, exported for it")
        << QStringLiteral("_TEST.TXT") << QString(test::Queue300) << true;
    QTest::newRow("landscape, 600 dpi, exported for it")
        << QStringLiteral("_TESTU.TXT") << QString(test::Queue600) << true;
    QTest::newRow("portrait, 1200 dpi, exported for it")
        << QStringLiteral("_TEST.TXT") << QString(test::Queue1200) << true;
}

void TestPrinting::exportMatchesPaper()
{
    if (!test::withCups())
        QSKIP("needs the private CUPS queues");
    QFETCH(QString, page);
    QFETCH(QString, queue);
    QFETCH(bool, sameDevice);
    // The test page exported to PDF (on a machine without a printer, or for
    // the queue) and printed on a queue: the sheet the queue receives is the
    // paper. Exported for the same printer, the job is the export: the same
    // pages, paper, orientation and text, every word in the same place.
    const QString folder = QFileInfo(test::programPath()).absolutePath();
    const QString report = folder + QStringLiteral("/DEF/") + page;
    QTemporaryDir dir;
    const QString exported = dir.filePath(QStringLiteral("export.pdf"));
    const QStringList device =
        sameDevice ? QStringList{QStringLiteral("--printer"), queue} : QStringList{QStringLiteral("--no-printer")};
    int code = -1;
    QString err;
    run(test::programPath(),
        QStringList{QStringLiteral("--render"), report, QStringLiteral("--pdf"), exported, QStringLiteral("--dir"),
                    folder} +
            device,
        &code, &err);
    QVERIFY2(code == 0, qPrintable(err));
    QFile::remove(outputOf(queue));
    run(test::programPath(), {QStringLiteral("--print"), report, QStringLiteral("--printer"), queue, QStringLiteral("--dir"), folder},
        &code, &err);
    QVERIFY2(code == 0, qPrintable(err));
    QVERIFY(waitForOutput(queue));

    // Reads one pdfinfo field: everything after the field's colon and spaces, up to the end of the
    // line.
    const auto info = [](const QString &pdf, const QString &field) {
        return QRegularExpression(QStringLiteral("%1:\\s*(.*)\n").arg(field))
            .match(run(QStringLiteral("pdfinfo"), {pdf}))
            .captured(1);
    };
    QCOMPARE(info(outputOf(queue), QStringLiteral("Page size")), info(exported, QStringLiteral("Page size")));
    QCOMPARE(info(outputOf(queue), QStringLiteral("Pages")), info(exported, QStringLiteral("Pages")));
    // The pages carry their orientation: nothing asks CUPS to turn them again.
    QVERIFY(!QRegularExpression(QStringLiteral("(^|\\s)(landscape|orientation-requested=[45])(\\s|$)"))
                 .match(optionsOf(queue))
                 .hasMatch());
    // Word by word, the same places across the sheet. (Down the sheet, line
    // spacing keeps its rounding to the printer's pixels.)
    for (int p = 1; p <= info(exported, QStringLiteral("Pages")).toInt(); ++p) {
        const QList<test::PdfWord> pdf = test::pdfWords(exported, p);
        const QList<test::PdfWord> paper = test::pdfWords(outputOf(queue), p);
        QCOMPARE(pdf.size(), paper.size());
        // Page 1 must hold more than 50 words, so the word-by-word comparison is not vacuous.
        if (p == 1)
            QVERIFY(pdf.size() > 50);
        for (qsizetype i = 0; i < pdf.size(); ++i) {
            QCOMPARE(pdf[i].text, paper[i].text);
            // Half a pixel of the margin's rounding at 300 dpi, and 0.5 % of
            // the way across; none for the same printer.
            const double tolerance = sameDevice ? 0.01 : 0.13 + pdf[i].xMax * 0.005;
            // Vertical places are compared only for the same device, because line spacing is
            // rounded to the printer's pixels otherwise.
            QVERIFY2(qAbs(pdf[i].xMin - paper[i].xMin) <= tolerance && qAbs(pdf[i].xMax - paper[i].xMax) <= tolerance &&
                         (!sameDevice || qAbs(pdf[i].yMin - paper[i].yMin) <= tolerance),
                     qPrintable(QStringLiteral("%1: %2..%3 in the PDF, %4..%5 on paper")
                                    .arg(pdf[i].text)
                                    .arg(pdf[i].xMin)
                                    .arg(pdf[i].xMax)
                                    .arg(paper[i].xMin)
                                    .arg(paper[i].xMax)));
        }
    }
}

void TestPrinting::landscapeIntoPdfWithoutPrinter()
{
    // "Uložiť ako PDF" on a machine without any printer: the job goes to a
    // PDF file on the paper of the recorded pages.
    Printer printer(false);
    PagePrinter doc(printer);
    doc.setOrientation(Orientation::Landscape);
    doc.SetLineSpace(doc.Canvas().font().charHeight() + 10);
    doc.BeginDoc();
    // 110 columns of the 11-point face: 726 points, more than a portrait sheet is wide.
    doc.WriteS(QStringLiteral("Zaciatok ") + QStringLiteral("x").repeated(94) + QStringLiteral(" Koniec"));
    doc.EndDoc();
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("landscape.pdf"));
    // Print writes into this PDF file while the target is set. The target is cleared right after
    // Print.
    printer.setPdfTarget(pdf);
    QVERIFY(doc.Print());
    printer.clearPdfTarget();
    const QString info = run(QStringLiteral("pdfinfo"), {pdf});
    const QRegularExpressionMatch size = QRegularExpression(QStringLiteral("Page size:\\s*([0-9.]+) x ([0-9.]+)")).match(info);
    QVERIFY2(size.hasMatch(), qPrintable(info));
    const double width = size.captured(1).toDouble();
    // A4 landscape is 297 × 210 mm, which is about 841.9 × 595.3 pt. Each side is allowed 1 pt of
    // difference.
    QVERIFY2(qAbs(width - 297 / 25.4 * 72) < 1 && qAbs(size.captured(2).toDouble() - 210 / 25.4 * 72) < 1, qPrintable(info));
    // The last column is on the sheet, inside the right margin.
    const QList<test::PdfWord> line = test::pdfLine(test::pdfWords(pdf), QStringLiteral("Zaciatok"));
    QVERIFY(!line.isEmpty());
    QCOMPARE(line.last().text, QStringLiteral("Koniec"));
    // The right margin is 10 mm, so the last word must end at or before about 841.9 − 28.35 ≈
    // 813.5 pt.
    QVERIFY2(line.last().xMax <= width - 10 / 25.4 * 72, qPrintable(QString::number(line.last().xMax)));
}

QTEST_MAIN(TestPrinting)
#include "tst_printing.moc"
