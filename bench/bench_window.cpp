// The main window's figures: from the moment a report's writer closes it to
// its first page on screen, with the real tick, file events and process
// list; and what waiting in the tray costs with a few hundred processes
// running, idle and while a writer holds a report open. Runs on the
// offscreen platform without any printer unless told otherwise (CUPS_SERVER).
//   bench_window [RUNS] [IDLE_SECONDS] [PROCESSES]     defaults 20, 30 and 300
#include "ui/mainwindow.h"
#include "benchutil.h"
#include "ui/previewview.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <sys/resource.h>

using namespace zorv;

namespace {

// CPU time of this process, user and system, in milliseconds.
double cpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// Runs the event loop until done() or the timeout; done() is asked every
// 5 ms, and in between the loop sleeps as the program would.
bool spin(const std::function<bool()> &done, int timeoutMs)
{
    QEventLoop loop;
    QElapsedTimer t;
    t.start();
    bool ok = done();
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            ok = true;
        if (ok || t.elapsed() > timeoutMs)
            loop.quit();
    });
    if (!ok) {
        poll.start();
        loop.exec();
    }
    return ok;
}

// Lets the program run undisturbed for ms.
void idle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Counts paints of the preview's surface.
class PaintCounter final : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("CUPS_SERVER"))
        qputenv("CUPS_SERVER", "/nonexistent/cups.sock");
    QApplication app(argc, argv);
    const int runs = argc > 1 ? atoi(argv[1]) : 20;
    const int idleSeconds = argc > 2 ? atoi(argv[2]) : 30;
    const int processes = argc > 3 ? atoi(argv[3]) : 300;

    QTemporaryDir folder;
    QDir().mkpath(folder.filePath(QStringLiteral("Temp")));
    QFile ini(folder.filePath(QStringLiteral("zorvprinter.ini")));
    ini.open(QIODevice::WriteOnly);
    ini.write("[Options]\nMaximize=0\nwLeft=0\nwTop=0\nwWidth=1000\nwHeight=800\n");
    ini.close();
    QFile source(QStringLiteral(ZORV_SOURCE_DIR "/app/DEF/_TEST.TXT"));
    source.open(QIODevice::ReadOnly);
    const QByteArray report = source.readAll();

    MainWindowOptions options;
    options.programFolder = folder.path();
    options.trayAvailable = true;
    TMainForm window(std::move(options));
    PaintCounter counter;
    window.preview().viewport()->installEventFilter(&counter);
    window.start();

    // From a moment of the tick chosen at random: the clock runs from act()
    // until the report's page is painted.
    std::vector<double> latencies;
    auto measure = [&](const char *what, const std::function<void()> &prepare, const std::function<void()> &act) {
        latencies.clear();
        for (int i = 0; i < runs; ++i) {
            idle(int(QRandomGenerator::global()->bounded(1500)));
            prepare();
            QElapsedTimer t;
            t.start();
            act();
            const int paintsBefore = counter.paints;
            if (!spin(
                    [&] {
                        return window.isVisible() && window.Prn().PageCount() > 0 && !window.Prn().Printing() &&
                               counter.paints > paintsBefore;
                    },
                    10000)) {
                std::printf("run %d: %s: not shown within 10 s\n", i + 1, what);
                return false;
            }
            latencies.push_back(t.nsecsElapsed() / 1e6);
            window.close();
        }
        std::sort(latencies.begin(), latencies.end());
        std::printf("%s -> first page on screen, %d runs (file events %s):\n", what, runs,
                    window.session().queue().fileEventsActive() ? "on" : "off");
        bench::figure("  median", latencies[latencies.size() / 2], "ms", 500);
        bench::figure("  slowest", latencies.back(), "ms", 1000);
        std::printf("  fastest %.0f ms\n", latencies.front());
        return true;
    };

    // A report written by its writer, which then closes it.
    QFile written(folder.filePath(QStringLiteral("Temp/ZOSTAVA.TXT")));
    if (!measure(
            "writer closes the report",
            [&] {
                written.open(QIODevice::WriteOnly);
                written.write(report);
            },
            [&] { written.close(); }))
        return 1;
    // The test page from the tray menu ("Skúšobná strana", "Na výšku").
    QDir().mkpath(window.testPageFolder());
    QFile::copy(source.fileName(), window.testPageFolder() + QStringLiteral("_TEST.TXT"));
    if (!measure(
            "test page from the tray menu", [] {}, [&] { window.runCommand(TMainForm::Command::TestPortrait); }))
        return 1;

    // Waiting in the tray among a few hundred processes (an office desktop):
    // one listing of the queue per tick; the process list is read only for a
    // report that would otherwise be taken.
    std::vector<std::unique_ptr<QProcess>> others;
    for (int i = 0; i < processes; ++i) {
        others.push_back(std::make_unique<QProcess>());
        others.back()->start(QStringLiteral("sleep"), {QString::number(idleSeconds * 3 + 60)});
    }
    for (auto &p : others)
        p->waitForStarted();
    auto waitFor = [&](const char *what) {
        idle(2000);
        const double cpuBefore = cpuMs();
        QElapsedTimer wall;
        wall.start();
        idle(idleSeconds * 1000);
        const double cpu = cpuMs() - cpuBefore;
        std::printf("waiting in the tray for %d s with %d other processes, %s:\n", idleSeconds, processes, what);
        bench::figure("  CPU time, share of one core", cpu / double(wall.elapsed()) * 100.0, "%", 1.0);
        std::printf("  CPU time per hour %.1f s\n", cpu / double(wall.elapsed()) * 3600.0);
    };
    waitFor("nothing in the queue");
    // A DOS application writing slowly: its report sits there, held open, and
    // is looked at (and the process list read) at every tick.
    QFile held(folder.filePath(QStringLiteral("Temp/POMALY.TXT")));
    held.open(QIODevice::WriteOnly);
    waitFor("a report held open by its writer");
    held.close();
    std::printf("  resident memory %ld kB\n", bench::residentKb());
    for (auto &p : others)
        p->kill();
    for (auto &p : others)
        p->waitForFinished();
    return 0;
}
