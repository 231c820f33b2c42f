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
// Then many reports waiting: 200 and 5,000 reports already in the queue when
// the watcher starts; how fast it hands the first 150 of them to CUPS, and
// the watcher's own CPU time per report meanwhile (its print processes not
// counted). And the CPU time of a watcher with nothing to print, in an empty
// queue and in one with 5,000 other files.
//
// Usage: bench_watch [GOOD_REPORTS] [--latency] [--burst] [--waiting] [--idle]
//   (300 reports by default; without a section named, all of them)
// ZORV_BENCH_PROGRAM names another build of zorvprinter to measure.
// Starts a private CUPS scheduler of its own (tests/cups/start-cups.sh).
#include "bench/benchutil.h"
#include "tests/watchsoak.h"

#include <QCoreApplication>
#include <QProcess>
#include <QThread>
#include <cstdio>
#include <unistd.h>

using namespace zorv;

namespace {

QString program()
{
    const QString other = qEnvironmentVariable("ZORV_BENCH_PROGRAM");
    return other.isEmpty() ? QStringLiteral(ZORV_PROGRAM) : other;
}

// CPU time (user and system) of one process, in ms.
double cpuMs(qint64 pid)
{
    return double(soak::cpuTicks(pid)) * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

// A watcher of its own program folder, for the figures of single reports.
struct Watcher {
    QTemporaryDir root;
    QProcess process;
    Watcher(const QString &printer)
    {
        QDir().mkpath(root.filePath(QStringLiteral("Temp")));
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program(), {QStringLiteral("--watch"), QStringLiteral("--dir"), root.path(),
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

// The watcher started on a queue that already holds `waiting` finished
// reports: reports per second and the watcher's CPU ms per report while it
// hands the first `measured` of them to CUPS (from the first one on).
struct WaitingFigures {
    double rate = 0;
    double cpuPerReport = 0;
    bool ok = false;
};

WaitingFigures measureWaiting(int waiting, int measured)
{
    WaitingFigures figures;
    QTemporaryDir root;
    const QDir queue(root.filePath(QStringLiteral("Temp")));
    QDir().mkpath(queue.path());
    for (int i = 0; i < waiting; ++i) {
        QFile f(queue.filePath(QStringLiteral("Z%1.TXT").arg(i, 5, 10, QLatin1Char('0'))));
        f.open(QIODevice::WriteOnly);
        f.write(soak::makeReport(i % 10000, 1));
    }
    QThread::msleep(1500); // all of them finished by the settle rule
    QProcess watcher;
    watcher.setProcessChannelMode(QProcess::MergedChannels);
    const QString log = root.filePath(QStringLiteral("watch.log"));
    watcher.setStandardOutputFile(log);
    watcher.start(program(), {QStringLiteral("--watch"), QStringLiteral("--dir"), root.path(),
                              QStringLiteral("--printer"), QStringLiteral("ZorvPDF600")});
    if (!watcher.waitForStarted())
        return figures;
    auto printed = [&] {
        QFile f(log);
        f.open(QIODevice::ReadOnly);
        return int(f.readAll().count(QByteArrayLiteral(" vytlačená (")));
    };
    QElapsedTimer clock;
    clock.start();
    qint64 firstAt = -1;
    double firstCpu = 0;
    while (clock.elapsed() < 600000) {
        const int n = printed();
        if (firstAt < 0 && n >= 1) {
            firstAt = clock.elapsed();
            firstCpu = cpuMs(watcher.processId());
        }
        if (n >= measured + 1) {
            const double seconds = (clock.elapsed() - firstAt) / 1000.0;
            figures.rate = measured / seconds;
            figures.cpuPerReport = (cpuMs(watcher.processId()) - firstCpu) / measured;
            figures.ok = true;
            break;
        }
        QThread::msleep(20);
    }
    watcher.terminate();
    watcher.waitForFinished(30000);
    return figures;
}

// CPU ms per minute of a watcher with nothing to print, over `seconds`.
double idleCpuPerMinute(int otherFiles, int seconds)
{
    QTemporaryDir root;
    const QDir queue(root.filePath(QStringLiteral("Temp")));
    QDir().mkpath(queue.path());
    for (int i = 0; i < otherFiles; ++i) {
        QFile f(queue.filePath(QStringLiteral("DATA%1.DBF").arg(i)));
        f.open(QIODevice::WriteOnly);
        f.write("x");
    }
    QProcess watcher;
    watcher.setProcessChannelMode(QProcess::MergedChannels);
    watcher.setStandardOutputFile(QProcess::nullDevice());
    watcher.start(program(), {QStringLiteral("--watch"), QStringLiteral("--dir"), root.path(),
                              QStringLiteral("--printer"), QStringLiteral("ZorvPDF600")});
    watcher.waitForStarted();
    QThread::msleep(3000); // started and settled
    const double before = cpuMs(watcher.processId());
    QThread::msleep(qulonglong(seconds) * 1000);
    const double used = cpuMs(watcher.processId()) - before;
    watcher.terminate();
    watcher.waitForFinished(30000);
    return used * 60.0 / seconds;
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
    const QStringList args = QCoreApplication::arguments().mid(1);
    const bool all = !args.contains(QStringLiteral("--latency")) && !args.contains(QStringLiteral("--burst")) &&
                     !args.contains(QStringLiteral("--waiting")) && !args.contains(QStringLiteral("--idle"));
    auto wanted = [&](const char *section) { return all || args.contains(QLatin1String(section)); };
    std::printf("program: %s\n", qPrintable(program()));

    if (wanted("--waiting")) {
        std::printf("reports waiting when the watcher starts, the first 150 handed to CUPS (ZorvPDF600):\n");
        const WaitingFigures few = measureWaiting(200, 150);
        const WaitingFigures many = measureWaiting(5000, 150);
        if (!few.ok || !many.ok) {
            std::printf("PROBLEM: the waiting reports were not printed\n");
            return 1;
        }
        std::printf("  %-50s %10.2f reports/s, watcher %6.2f ms CPU per report\n", "200 waiting", few.rate,
                    few.cpuPerReport);
        std::printf("  %-50s %10.2f reports/s, watcher %6.2f ms CPU per report\n", "5,000 waiting", many.rate,
                    many.cpuPerReport);
        bench::figure("  rate with 5,000 waiting / rate with 200", many.rate / few.rate, "", 0.8, false);
    }
    if (wanted("--idle")) {
        std::printf("a watcher with nothing to print, its CPU time over 30 s:\n");
        std::printf("  %-50s %10.1f ms per minute\n", "empty queue", idleCpuPerMinute(0, 30));
        std::printf("  %-50s %10.1f ms per minute\n", "5,000 other files in the queue", idleCpuPerMinute(5000, 30));
    }
    if (!wanted("--latency") && !wanted("--burst"))
        return 0;

    if (wanted("--latency")) {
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
    if (!wanted("--burst"))
        return 0;

    soak::Config config;
    config.program = program();
    config.printer = QStringLiteral("ZorvPDF600");
    config.cupsDir = cups;
    config.goodReports = 300;
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]).toInt() > 0)
            config.goodReports = QByteArray(argv[i]).toInt();
    }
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
