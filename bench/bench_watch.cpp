// Watch mode under load: a burst of reports of 1 to 3 pages (with some that
// are written slowly, some that fail to load and a folder named like a
// report) dropped into the queue of a running `zorvprinter --watch` that
// prints to a CUPS PDF queue. Prints how long after the last report the
// watcher had handed everything to CUPS, and how its resident memory moved
// after the first ten reports; checks that every good report was printed
// once and complete and every bad one set aside.
//
// Usage: bench_watch [GOOD_REPORTS]   (300 by default)
// Starts a private CUPS scheduler of its own (tests/cups/start-cups.sh).
#include "bench/benchutil.h"
#include "tests/watchsoak.h"

#include <QCoreApplication>
#include <QProcess>
#include <cstdio>

using namespace zorv;

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QString source = QStringLiteral(ZORV_SOURCE_DIR);
    const QString cups = QStringLiteral("/tmp/zorvprinter-bench-watch-cups");
    const bench::PrivateCups scheduler(source, cups);
    if (!scheduler.started())
        return 1;

    soak::Config config;
    config.program = QStringLiteral(ZORV_PROGRAM);
    config.printer = QStringLiteral("ZorvPDF600");
    config.cupsDir = cups;
    config.goodReports = argc > 1 ? QByteArray(argv[1]).toInt() : 300;
    config.badReports = 10;
    config.slowReports = 5;
    config.burstSize = 1000000; // one burst
    config.slowWriteMs = 5000;
    config.timeoutMs = 600000;
    const soak::Result result = soak::run(config);

    std::printf("Burst: %d reports of 1 to 3 pages, %d written over %d s, %d that fail to load, a folder x.txt,\n"
                "printed by zorvprinter --watch on %s (600 dpi) of a private CUPS scheduler\n",
                config.goodReports, config.slowReports, config.slowWriteMs / 1000, config.badReports,
                qPrintable(config.printer));
    std::printf("%-52s %10d\n", "reports received by CUPS, each once and complete", result.printed);
    std::printf("%-52s %10d\n", "reports set aside in CHYBY", result.rejected);
    std::printf("%-52s %10.3f s\n", "whole run, first report written to queue empty", result.totalSeconds);
    bench::figure("all handed to CUPS, after the last report written", result.drainSeconds, "s", 120);
    std::printf("%-52s %10.1f MB\n", "resident memory after the first ten reports", result.rssAfterTenKb / 1024.0);
    bench::figure("resident memory growth after the first ten reports",
                  (result.rssPeakAfterTenKb - result.rssAfterTenKb) / 1024.0, "MB", 20);
    std::printf("%-52s %10.1f MB\n", "resident memory at the end", result.rssEndKb / 1024.0);
    for (const QString &problem : result.problems)
        std::printf("PROBLEM: %s\n", qPrintable(problem));
    if (!result.problems.isEmpty())
        std::printf("watch log:\n%s\n", qPrintable(result.log));
    return result.problems.isEmpty() ? 0 : 1;
}
