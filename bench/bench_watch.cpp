// Watch mode under load: a burst of reports of 1 to 3 pages (with some that
// are written slowly, some that fail to load and a folder named like a
// report) dropped into the queue of a running `zorvprinter --watch` that
// prints to a CUPS PDF queue. Prints how long after the last report the
// watcher had handed everything to CUPS, and how its resident memory moved
// after the first ten reports; checks that every good report was printed
// once and complete and every bad one set aside.
//
// Before the burst: from the moment a report's writer closes it to its job
// handed to CUPS (the scheduler's spool holds it), over 20 reports one after
// another; and the watcher's resident memory after a 60-MB report.
//
// Usage: bench_watch [GOOD_REPORTS]   (300 by default)
// Starts a private CUPS scheduler of its own (tests/cups/start-cups.sh).
#include "bench/benchutil.h"
#include "tests/watchsoak.h"

#include <QCoreApplication>
#include <QProcess>
#include <QThread>
#include <cstdio>

using namespace zorv;

namespace {

// A watcher of its own program folder, for the figures of single reports.
struct Watcher {
    QTemporaryDir root;
    QProcess process;
    Watcher(const QString &printer)
    {
        QDir().mkpath(root.filePath(QStringLiteral("Temp")));
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral(ZORV_PROGRAM), {QStringLiteral("--watch"), QStringLiteral("--dir"), root.path(),
                                                     QStringLiteral("--printer"), printer});
        process.waitForStarted();
        QThread::msleep(1500);
    }
    ~Watcher()
    {
        process.terminate();
        process.waitForFinished(20000);
    }
    QString queue(const QString &name) const { return root.filePath(QStringLiteral("Temp/") + name); }
};

// Milliseconds from a writer's close to the job in the scheduler's spool.
bool closeToSpool(const Watcher &watcher, const QString &cups, const QByteArray &report, double *ms,
                  int timeoutMs = 20000)
{
    const qsizetype before = soak::spoolDocuments(cups).size();
    QFile f(watcher.queue(QStringLiteral("ZOSTAVA.TXT")));
    f.open(QIODevice::WriteOnly);
    f.write(report);
    QElapsedTimer t;
    t.start();
    f.close();
    while (soak::spoolDocuments(cups).size() == before) {
        if (t.elapsed() > timeoutMs)
            return false;
        QThread::usleep(2000);
    }
    *ms = t.nsecsElapsed() / 1e6;
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QString source = QStringLiteral(ZORV_SOURCE_DIR);
    const QString cups = QStringLiteral("/tmp/zorvprinter-bench-watch-cups");
    const bench::PrivateCups scheduler(source, cups);
    if (!scheduler.started())
        return 1;

    {
        Watcher watcher(QStringLiteral("ZorvPDF600"));
        std::vector<double> latencies;
        for (int i = 0; i < 20; ++i) {
            double ms = 0;
            if (!closeToSpool(watcher, cups, soak::makeReport(i + 1, 2), &ms)) {
                std::printf("PROBLEM: report %d not handed to CUPS within 20 s\n", i + 1);
                return 1;
            }
            latencies.push_back(ms);
            QThread::msleep(300);
        }
        std::sort(latencies.begin(), latencies.end());
        std::printf("writer closes a 2-page report -> its job in the CUPS spool, 20 reports:\n");
        bench::figure("  median", latencies[latencies.size() / 2], "ms", 500);
        bench::figure("  slowest", latencies.back(), "ms", 1000);

        // A large report: the watcher itself never holds it (its print
        // process does, and gives the memory back when it ends).
        QByteArray big;
        for (int id = 1; big.size() < 60 * 1024 * 1024; ++id)
            big += soak::makeReport(100000 + id % 9000, 50);
        const long before = soak::residentKb(watcher.process.processId());
        double ms = 0;
        if (!closeToSpool(watcher, cups, big, &ms, 600000)) {
            std::printf("PROBLEM: the 60-MB report was not handed to CUPS\n");
            return 1;
        }
        QThread::msleep(1000);
        std::printf("a %.0f-MB report (%d pages) handed to CUPS after %.1f s; the watcher's resident memory:\n",
                    big.size() / 1048576.0, int(big.count('\f')) + 1, ms / 1000);
        std::printf("  before %.1f MB\n", before / 1024.0);
        bench::figure("  after", soak::residentKb(watcher.process.processId()) / 1024.0, "MB", 64);
    }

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
