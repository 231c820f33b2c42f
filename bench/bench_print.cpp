// Printing the 1,000-page report (the one of bench_render) to a CUPS PDF
// queue: the time until Print returns (the job accepted by CUPS, in its
// spool), the CPU time of that, the size of the job and the peak resident
// memory.
//
// Starts a private CUPS scheduler of its own (tests/cups/start-cups.sh).
#include "bench/benchutil.h"
#include "pageprinter/pageprinter.h"
#include "languages/registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <sys/resource.h>

using namespace zorv;

int main(int argc, char *argv[])
{
    // Called first, before the application object and the report allocate anything.
    bench::tuneAllocatorAsTheProgram();
    const QString source = QStringLiteral(ZORV_SOURCE_DIR);
    const QString cups = QStringLiteral("/tmp/zorvprinter-bench-cups");
    // The scheduler outlives the inner block below, so CUPS is still running while the job is
    // printed and while its output is awaited.
    const bench::PrivateCups scheduler(source, cups);
    if (!scheduler.started())
        return 1;
    // Set before QGuiApplication is built, and only when no platform was chosen in the
    // environment.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int rc = 0;
    {
        QGuiApplication app(argc, argv);
        QTemporaryDir dir;
        const QString report = dir.filePath(QStringLiteral("BIG.TXT"));
        {
            QFile f(report);
            f.open(QIODevice::WriteOnly);
            f.write(bench::slovakReport());
        }
        Printer printer;
        TParamRec params;
        ParamsContext context;
        context.iniPath = dir.filePath(QStringLiteral("zorvprinter.ini"));
        context.printers = printer.printers();
        context.currentPrinter = printer.printerIndex();
        context.allowRewrite = false;
        LoadParams(params, context);
        PagePrinter doc(printer);
        doc.setMargins(params.LineTop, params.LineLeft);
        ReportHost host;
        PictureContext pictures;
        // User plus system CPU seconds of the whole process, so threads started by Print are
        // counted too.
        auto cpu = [] {
            struct rusage usage {};
            getrusage(RUSAGE_SELF, &usage);
            return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
                   usage.ru_stime.tv_usec / 1e6;
        };
        QElapsedTimer t;
        t.start();
        // Composing is timed on its own; the restart below makes the timer measure Print alone.
        LoadReport(report, doc, params, host, pictures);
        const double composeS = t.nsecsElapsed() / 1e9;
        t.restart();
        const double cpuBefore = cpu();
        doc.Print();
        const double printS = t.nsecsElapsed() / 1e9;
        const double printCpu = cpu() - cpuBefore;
        // On Linux ru_maxrss is in kB, so dividing by 1024 gives MB.
        struct rusage usage {};
        getrusage(RUSAGE_SELF, &usage);
        std::printf("Report: 61,000 lines of 78 characters, %u pages, on %s (%d dpi)\n", doc.PageCount(),
                    qPrintable(printer.printerName()), printer.deviceCaps(DeviceCap::LogPixelsX));
        std::printf("%-52s %10.3f s\n", "compose the document", composeS);
        bench::figure("Print until the job is in the CUPS spool", printS, "s", 2);
        std::printf("%-52s %10.3f s\n", "  its CPU time", printCpu);
        bench::figure("peak resident memory of the whole run", usage.ru_maxrss / 1024.0, "MB", 150);
        // The test queue keeps the job as CUPS handed it on.
        const QString job =
            scheduler.folder() + QStringLiteral("/out/") + printer.printerName() + QStringLiteral(".pdf.job.pdf");
        QElapsedTimer wait;
        wait.start();
        // Polls every 100 ms for up to 60 s; if the file never appears, its size prints as 0.000
        // MB.
        while (!QFileInfo::exists(job) && wait.elapsed() < 60000)
            QThread::msleep(100);
        // A further half second passes before the size of the found file is read.
        QThread::msleep(500);
        std::printf("%-52s %10.3f MB\n", "size of the job", QFileInfo(job).size() / 1e6);
        // The exit status depends only on the page count, not on whether the job file appeared.
        rc = doc.PageCount() > 0 ? 0 : 1;
    }
    return rc;
}
