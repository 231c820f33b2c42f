// Watch mode killed at the moments of a report's printing: for each moment,
// KILLS kills (SIGKILL) over a burst of reports with markers, the watcher
// started again after each, until the queue is empty; then how many reports
// the private CUPS scheduler received twice (or more) and how many never.
// The moments are watched for from outside (a print process running, a
// report moved into TLAC, a document in the scheduler's spool), so that any
// build of the program can be measured the same way.
//
// Usage: bench_kills [KILLS]   (25 by default)
// ZORV_BENCH_PROGRAM names another build of zorvprinter to measure.
// Starts a private CUPS scheduler of its own (tests/cups/start-cups.sh).
#include "bench/benchutil.h"
#include "tests/killtrial.h"

#include <QCoreApplication>
#include <cstdio>
#include <thread>
#include <vector>

using namespace zorv;

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int killsPerMoment = argc > 1 ? qMax(1, QByteArray(argv[1]).toInt()) : 25;
    const QString source = QStringLiteral(ZORV_SOURCE_DIR);
    const QString cups = QStringLiteral("/tmp/zorvprinter-bench-kills-cups");
    const bench::PrivateCups scheduler(source, cups);
    if (!scheduler.started())
        return 1;
    kills::Config config;
    config.program = qEnvironmentVariable("ZORV_BENCH_PROGRAM", QStringLiteral(ZORV_PROGRAM));
    config.printer = QStringLiteral("ZorvPDF300");
    config.cupsDir = cups;
    config.stopPoints = false;
    config.drainTimeoutMs = 3600000;
    using kills::Moment;
    using kills::Victim;
    const int reports = killsPerMoment + 5;
    const kills::Trial trials[] = {
        {"the watcher alone, while it prints", Victim::Watcher, Moment::WhilePrinting, reports, killsPerMoment, 1000},
        {"the print process alone, while it prints", Victim::PrintProcess, Moment::WhilePrinting, reports,
         killsPerMoment, 2000},
        {"both, while it prints", Victim::Both, Moment::WhilePrinting, reports, killsPerMoment, 3000},
        {"the watcher, as a report is claimed", Victim::Watcher, Moment::Claimed, reports, killsPerMoment, 4000},
        {"both, as CUPS has the document", Victim::Both, Moment::Accepted, reports, killsPerMoment, 5000},
    };
    std::printf("program: %s\n%d kills per moment, %d reports each, side by side\n", qPrintable(config.program),
                killsPerMoment, reports);
    std::vector<kills::Outcome> outcomes(std::size(trials));
    std::vector<std::thread> threads;
    QElapsedTimer clock;
    clock.start();
    for (size_t i = 0; i < std::size(trials); ++i)
        threads.emplace_back([&, i] { outcomes[i] = kills::run(config, trials[i]); });
    for (std::thread &t : threads)
        t.join();
    QList<soak::SpooledJob> jobs;
    for (const QString &file : soak::spoolDocuments(cups))
        jobs << soak::readSpooledJob(file);
    const QHash<int, int> times = kills::timesPrinted(jobs);
    std::printf("%-44s %6s %8s %8s %8s\n", "killed", "kills", "twice+", "never", "reports");
    bool clean = true;
    for (size_t i = 0; i < std::size(trials); ++i) {
        int twice = 0, never = 0;
        for (auto it = outcomes[i].expected.constBegin(); it != outcomes[i].expected.constEnd(); ++it) {
            const int n = times.value(it.key());
            twice += n >= 2;
            never += n == 0;
        }
        clean = clean && twice == 0 && never == 0;
        std::printf("%-44s %6d %8d %8d %8d\n", trials[i].name, outcomes[i].kills, twice, never,
                    int(outcomes[i].expected.size()));
        for (const QString &problem : outcomes[i].problems)
            std::printf("  PROBLEM: %s\n", qPrintable(problem));
    }
    std::printf("took %.0f s\n", clock.elapsed() / 1000.0);
    return clean ? 0 : 1;
}
