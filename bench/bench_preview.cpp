// The preview: painting a page of the test report at 100 % (recorded at
// 600 dpi), painting the visible part of a page at 300 %, and paging through a
// 1,000-page report with the time of every paint and the resident memory.
//
//   bench_preview [--shots DIR]     (DIR: PNG pictures of what was painted)
//
// Starts a private CUPS scheduler of its own (tests/cups/start-cups.sh) for
// its 600-dpi queue ZorvPDF600.
#include "bench/benchutil.h"
#include "ui/previewview.h"
#include "languages/registry.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>
#include <ctime>


using namespace zorv;

namespace {

constexpr const char *Queue600 = "ZorvPDF600";

// The report of the other benchmarks, with lines of 78 characters in code
// page 852; 67,000 of them make over 1,000 pages at 600 dpi with the default
// settings (61,000 make 1,000 at the 300-dpi fallback).
void writeBigReport(const QString &path, int lines)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    const QByteArray line =
        QByteArray("Fakt\xa3ra \x9f. 2026/0815  Odberate\x96: \xa6ilinsk\xa0 a.s.  Mno\xa7stvo  Cena  Spolu EUR  ")
            .leftJustified(78, '.');
    for (int i = 0; i < lines; ++i)
        f.write(line + "\r\n");
}

struct Timings {
    double median = 0;
    double p99 = 0;
    double max = 0;
};

Timings summarise(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    Timings t;
    t.median = times[times.size() / 2];
    t.p99 = times[std::min(times.size() - 1, size_t(times.size() * 0.99))];
    t.max = times.back();
    return t;
}

double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

double msOf(const std::function<void()> &fn, double *cpuMs = nullptr)
{
    QElapsedTimer t;
    const double cpu = threadCpuMs();
    t.start();
    fn();
    const double wall = t.nsecsElapsed() / 1e6;
    if (cpuMs)
        *cpuMs = threadCpuMs() - cpu;
    return wall;
}

} // namespace

int main(int argc, char *argv[])
{
    bench::tuneAllocatorAsTheProgram();
    const QString source = QStringLiteral(ZORV_SOURCE_DIR);
    const QString cups = QStringLiteral("/tmp/zorvprinter-bench-preview-cups");
    const bench::PrivateCups scheduler(source, cups);
    if (!scheduler.started())
        return 1;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int rc = 0;
    {
        QApplication app(argc, argv);
        QString shots;
        if (argc > 2 && qstrcmp(argv[1], "--shots") == 0) {
            shots = QString::fromLocal8Bit(argv[2]);
            QDir().mkpath(shots);
        }
        auto keep = [&](QWidget *w, const char *name) {
            if (!shots.isEmpty())
                w->grab().save(shots + u'/' + QLatin1String(name) + QStringLiteral(".png"));
        };
        QTemporaryDir dir;

        Printer printer;
        if (const int index = printer.indexOf(QString::fromLatin1(Queue600)); index >= 0)
            printer.setPrinterIndex(index);
        TParamRec params;
        ParamsContext context;
        context.iniPath = dir.filePath(QStringLiteral("zorvprinter.ini"));
        context.printers = printer.printers();
        context.currentPrinter = printer.printerIndex();
        context.allowRewrite = false;
        LoadParams(params, context);
        params.Printer = printer.printerName();

        PagePrinter doc(printer);
        doc.setMargins(params.LineTop, params.LineLeft);
        PreviewView view(doc);
        view.setShowMargins(true);
        view.setPreviewDpi(96, 96);
        // Large enough to show a whole A4 sheet at 100 %.
        view.resize(1000, 1250);
        view.show();
        ReportHost host;
        PictureContext pictures;
        pictures.programFolder = source + QStringLiteral("/app");
        if (!LoadReport(source + QStringLiteral("/app/DEF/_TEST.TXT"), doc, params, host, pictures)) {
            std::fprintf(stderr, "the test report did not load\n");
            rc = 1;
        }
        const int dpi = printer.hasPrinter() ? printer.deviceCaps(DeviceCap::LogPixelsX) : 300;
        std::printf("Test report DEF/_TEST.TXT: %u page(s) on %s (%d dpi), preview at 96 dpi\n", doc.PageCount(),
                    printer.hasPrinter() ? qPrintable(printer.printerName()) : "no printer", dpi);
        if (dpi != 600)
            std::printf("  (no 600-dpi queue: the figures below are for %d dpi)\n", dpi);

        QWidget *port = view.viewport();
        QCoreApplication::processEvents();
        port->repaint(); // fonts resolved once, as in a running program
        std::vector<double> pagePaints;
        for (quint32 page = doc.PageCount(); page >= 1; --page) {
            view.setPageNumber(page);
            for (int i = 0; i < 50; ++i)
                pagePaints.push_back(msOf([&] { port->repaint(); }));
        }
        keep(port, "test-report-100");
        const Timings test = summarise(pagePaints);
        bench::figure("paint a page at 100 % (median of 50 per page)", test.median, "ms", 5);
        std::printf("%-52s %10.3f ms\n", "  slowest of them", test.max);

        // At 300 % the window shows a part of the sheet; only that part is replayed.
        view.setPageNumber(1);
        view.setZoomPercent(300);
        view.horizontalScrollBar()->setValue(200);
        view.verticalScrollBar()->setValue(300);
        QCoreApplication::processEvents();
        const double zoomed = bench::medianMs(50, [&] { port->repaint(); });
        keep(port, "test-report-300");
        bench::figure("paint the visible part at 300 % (median of 50)", zoomed, "ms", 16);
        // The same window's worth replayed without leaving out what is hidden.
        {
            const PageDrawing *drawing = doc.GetPageDrawing(1);
            QImage image(port->size(), QImage::Format_RGB32);
            const QRectF target(-200, -300, view.GetPreviewPageWidth(), view.GetPreviewPageHeight());
            const double all = bench::medianMs(50, [&] {
                image.fill(Qt::white);
                QPainter painter(&image);
                painter.setRenderHint(QPainter::Antialiasing);
                drawing->replay(painter, target);
            });
            const double visible = bench::medianMs(50, [&] {
                image.fill(Qt::white);
                QPainter painter(&image);
                painter.setRenderHint(QPainter::Antialiasing);
                drawing->replay(painter, target, QRectF(image.rect()));
            });
            std::printf("%-52s %10.3f ms\n", "  replay of the whole page clipped to the window", all);
            std::printf("%-52s %10.3f ms\n", "  replay of only what meets the window", visible);
        }

        // Paging through 1,000 pages at 100 %, as the page buttons do.
        view.setZoomPercent(100);
        const QString big = dir.filePath(QStringLiteral("BIG.TXT"));
        const int lines = 67000;
        writeBigReport(big, lines);
        const long rssBefore = bench::residentKb();
        QElapsedTimer loadTimer;
        loadTimer.start();
        LoadReport(big, doc, params, host, pictures);
        const double loadS = loadTimer.nsecsElapsed() / 1e9;
        qsizetype displayLists = 0;
        for (quint32 page = 1; page <= doc.PageCount(); ++page)
            displayLists += doc.GetPageDrawing(page)->memoryUsage();
        std::printf("\nReport: %d lines of 78 characters, %u pages, composed in %.3f s\n", lines, doc.PageCount(),
                    loadS);
        std::printf("%-52s %10.1f MB\n", "  display lists of all pages", displayLists / 1048576.0);
        std::printf("%-52s %10.1f MB\n", "  resident memory grew by", (bench::residentKb() - rssBefore) / 1024.0);

        std::vector<double> paging, pagingCpu, painting;
        const long rssBeforePaging = bench::residentKb();
        for (quint32 page = 1; page <= doc.PageCount(); ++page) {
            double cpu = 0;
            paging.push_back(msOf(
                [&] {
                    view.setPageNumber(page);
                    port->repaint();
                },
                &cpu));
            pagingCpu.push_back(cpu);
            QCoreApplication::processEvents();
            // The page once more, now without the page change.
            painting.push_back(msOf([&] { port->repaint(); }));
        }
        keep(port, "big-report-last-page");
        const Timings turn = summarise(paging);
        std::printf("%-52s %10.3f ms\n", "page change and paint, median", turn.median);
        std::printf("%-52s %10.3f ms\n", "page change and paint, 99th percentile", turn.p99);
        bench::figure("page change and paint, slowest of all pages", turn.max, "ms", 16);
        // On a busy machine the wall time of the slowest page includes time
        // the scheduler gave to other processes; the thread's own CPU time does not.
        bench::figure("  the same in CPU time of the thread", summarise(pagingCpu).max, "ms", 16);
        const Timings again = summarise(painting);
        std::printf("%-52s %10.3f ms\n", "paint alone, median", again.median);
        std::printf("%-52s %10.3f ms\n", "paint alone, slowest", again.max);
        std::printf("%-52s %10.1f MB\n", "resident memory grew while paging by",
                    (bench::residentKb() - rssBeforePaging) / 1024.0);
        bench::figure("resident memory after paging", bench::residentKb() / 1024.0, "MB", 150);
        bench::figure("peak resident memory of the whole run", bench::residentKb("VmHWM:") / 1024.0, "MB", 150);
        if (doc.PageCount() < 1000)
            rc = 1;
    }
    return rc;
}
