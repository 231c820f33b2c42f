// Printing the 1,000-page report to a CUPS PDF queue: the time until Print
// returns (the job handed to CUPS) and the peak resident memory.
//
// Starts a private CUPS scheduler of its own (tests/cups/start-cups.sh).
#include "bench/benchutil.h"
#include "pageprinter/pageprinter.h"
#include "languages/registry.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <sys/resource.h>


using namespace zorv;

int main(int argc, char *argv[])
{
    bench::tuneAllocatorAsTheProgram();
    const QString source = QStringLiteral(ZORV_SOURCE_DIR);
    const QString cups = QStringLiteral("/tmp/zorvprinter-bench-cups");
    const bench::PrivateCups scheduler(source, cups);
    if (!scheduler.started())
        return 1;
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
            const QByteArray line = QByteArray("Fakt\xa3ra \x9f. 2026/0815  Odberate\x96: \xa6ilinsk\xa0 a.s.  Mno\xa7stvo  Cena  Spolu EUR  ").leftJustified(78, '.');
            for (int i = 0; i < 61000; ++i)
                f.write(line + "\r\n");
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
        QElapsedTimer t;
        t.start();
        LoadReport(report, doc, params, host, pictures);
        const double composeS = t.nsecsElapsed() / 1e9;
        t.restart();
        doc.Print();
        const double printS = t.nsecsElapsed() / 1e9;
        struct rusage usage {};
        getrusage(RUSAGE_SELF, &usage);
        std::printf("Report: 61,000 lines of 78 characters, %u pages, on %s (%d dpi)\n", doc.PageCount(),
                    qPrintable(printer.printerName()), printer.deviceCaps(DeviceCap::LogPixelsX));
        std::printf("%-52s %10.3f s\n", "compose the document", composeS);
        bench::figure("Print until the job is handed to CUPS", printS, "s", 2);
        bench::figure("peak resident memory of the whole run", usage.ru_maxrss / 1024.0, "MB", 150);
        rc = doc.PageCount() > 0 ? 0 : 1;
    }
    return rc;
}
