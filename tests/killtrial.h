#pragma once
// Watch mode killed at chosen moments, shared by the test suite (two kills
// per moment, the moments reached exactly) and the benchmark (25 kills per
// moment, against any build of the program). A burst of reports with
// markers goes into the queue of `zorvprinter --watch`; the watcher, its
// print process or both are killed with SIGKILL at a moment of a report's
// printing and the watcher is started again, until every report has left
// the queue. What the private CUPS scheduler received then tells how often
// each report was printed.
//
// Each trial is blocking and uses no event loop: trials run side by side in
// threads of their own.

#include "watchsoak.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <optional>

namespace zorv::kills {

enum class Victim { Watcher, PrintProcess, Both };

enum class Moment {
    WhilePrinting, // any moment while a print process runs
    Claimed,       // the watcher has just moved a report into TLAC
    Created,       // the print process's job exists in CUPS, without its document
    Accepted,      // CUPS has accepted the print process's job
};

struct Trial {
    const char *name;
    Victim victim;
    Moment moment;
    int reports = 3;
    int kills = 2;
    int firstId = 100; // the reports' markers: firstId, firstId + 1, ...
};

struct Config {
    QString program;
    QString printer;
    QString cupsDir;
    // Reach the moments exactly: the program stops itself there
    // (ZORVPRINTER_TEST_STOP). Without, they are watched for from outside
    // (a report in TLAC, a document in the scheduler's spool), as a build
    // without that aid must be; Created cannot be reached so.
    bool stopPoints = true;
    int drainTimeoutMs = 150000;
};

struct Outcome {
    QStringList problems;
    QHash<int, int> expected; // marker -> pages
    int kills = 0;            // kills done
    QString log;
};

// The processes whose parent is pid.
inline QList<qint64> childrenOf(qint64 pid)
{
    QList<qint64> children;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 candidate = entry.toLongLong(&number);
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(candidate));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields.at(1).toLongLong() == pid)
            children << candidate;
    }
    return children;
}

// The state letter of a process (R, S, T for stopped, Z); 0 when it is gone.
inline char stateOf(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    const qsizetype at = text.lastIndexOf(')') + 2;
    return at > 1 && at < text.size() ? text.at(at) : 0;
}

inline bool gone(qint64 pid)
{
    const char state = stateOf(pid);
    return state == 0 || state == 'Z';
}

inline const char *stopPointOf(Moment moment)
{
    switch (moment) {
    case Moment::Claimed:
        return "claimed";
    case Moment::Created:
        return "created";
    case Moment::Accepted:
        return "accepted";
    case Moment::WhilePrinting:
        break;
    }
    return nullptr;
}

inline Outcome run(const Config &config, const Trial &trial)
{
    Outcome outcome;
    auto problem = [&](const QString &text) { outcome.problems << QStringLiteral("%1: %2").arg(QString::fromUtf8(trial.name), text); };
    QTemporaryDir root;
    const QDir queue(root.filePath(QStringLiteral("Temp")));
    const QString tmp = root.filePath(QStringLiteral("tmp"));
    const QString runtime = root.filePath(QStringLiteral("run"));
    QDir().mkpath(queue.path());
    QDir().mkpath(tmp);
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    for (int i = 0; i < trial.reports; ++i) {
        const int id = trial.firstId + i;
        const int pages = 1 + i % 2;
        outcome.expected.insert(id, pages);
        QFile f(queue.filePath(QStringLiteral("R%1.TXT").arg(id)));
        f.open(QIODevice::WriteOnly);
        f.write(soak::makeReport(id, pages));
    }
    const QString logFile = root.filePath(QStringLiteral("watch.log"));
    const char *stopPoint = config.stopPoints ? stopPointOf(trial.moment) : nullptr;

    QProcess watcher;
    bool withStops = false;
    // Without an event loop, only a wait tells that it ended.
    auto running = [&] { return watcher.state() == QProcess::Running && !watcher.waitForFinished(0); };
    auto startWatcher = [&](bool stops) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The print processes' job files land in the watcher's temporary
        // folder: whatever is left there at the end was left behind.
        env.insert(QStringLiteral("TMPDIR"), tmp);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        if (stops && stopPoint)
            env.insert(QStringLiteral("ZORVPRINTER_TEST_STOP"), QString::fromLatin1(stopPoint));
        else
            env.remove(QStringLiteral("ZORVPRINTER_TEST_STOP"));
        watcher.setProcessEnvironment(env);
        watcher.setProcessChannelMode(QProcess::MergedChannels);
        watcher.setStandardOutputFile(logFile, QIODevice::Append);
        watcher.start(config.program, {QStringLiteral("--watch"), QStringLiteral("--dir"), root.path(),
                                       QStringLiteral("--printer"), config.printer});
        withStops = stops;
        return watcher.waitForStarted(20000);
    };
    auto queueEmpty = [&] {
        QStringList left = queue.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        left.removeAll(QStringLiteral(".zorvprinter.lock"));
        return left.isEmpty();
    };
    const QDir spool(config.cupsDir + QStringLiteral("/spool"));
    auto documents = [&] { return spool.entryList({QStringLiteral("d*")}, QDir::Files).size(); };

    // The moment: the process to kill first (the watcher, or the print
    // process at that moment), or nothing when the queue ran dry first.
    auto awaitMoment = [&]() -> std::optional<qint64> {
        QElapsedTimer clock;
        clock.start();
        const qsizetype documentsBefore = documents();
        while (clock.elapsed() < 120000) {
            if (!running())
                return std::nullopt;
            const qint64 pid = watcher.processId();
            const QList<qint64> children = childrenOf(pid);
            if (stopPoint) {
                if (trial.moment == Moment::Claimed && stateOf(pid) == 'T')
                    return pid;
                for (const qint64 child : children) {
                    if (stateOf(child) == 'T')
                        return child;
                }
            } else if (trial.moment == Moment::WhilePrinting) {
                if (!children.isEmpty()) {
                    QThread::msleep(QRandomGenerator::global()->bounded(400));
                    if (!gone(children.first()))
                        return children.first();
                }
            } else if (trial.moment == Moment::Claimed) {
                if (QDir(queue.filePath(QStringLiteral("TLAC"))).entryList({QStringLiteral("*.TXT")}, QDir::Files).size() > 0)
                    return children.isEmpty() ? pid : children.first();
            } else if (trial.moment == Moment::Accepted) {
                if (documents() > documentsBefore)
                    return children.isEmpty() ? pid : children.first();
            }
            if (queueEmpty())
                return std::nullopt;
            QThread::msleep(stopPoint ? 20 : 2);
        }
        problem(QStringLiteral("the moment did not come within 120 s"));
        return std::nullopt;
    };

    while (outcome.kills < trial.kills && !queueEmpty()) {
        if (!running() && !startWatcher(true)) {
            problem(QStringLiteral("zorvprinter --watch did not start"));
            return outcome;
        }
        const std::optional<qint64> at = awaitMoment();
        if (!at)
            break;
        const qint64 watcherPid = watcher.processId();
        const QList<qint64> children = childrenOf(watcherPid);
        const qint64 printProcess = *at != watcherPid ? *at : (children.isEmpty() ? 0 : children.first());
        if (trial.victim != Victim::Watcher && printProcess > 0)
            ::kill(pid_t(printProcess), SIGKILL);
        if (trial.victim != Victim::PrintProcess) {
            ::kill(pid_t(watcherPid), SIGKILL);
            watcher.waitForFinished(20000);
            // Its print process goes with it, stopped or not.
            QElapsedTimer clock;
            clock.start();
            while (printProcess > 0 && !gone(printProcess) && clock.elapsed() < 5000)
                QThread::msleep(20);
            if (printProcess > 0 && !gone(printProcess)) {
                problem(QStringLiteral("the print process outlived its watcher"));
                ::kill(pid_t(printProcess), SIGKILL);
            }
        }
        ++outcome.kills;
    }

    // The rest is printed without further kills. A watcher that still runs
    // with its stop point (its print process was killed) has each of its
    // print processes that stops go on.
    QElapsedTimer clock;
    clock.start();
    bool shouldRun = running();
    while (clock.elapsed() < config.drainTimeoutMs) {
        if (!running()) {
            if (shouldRun)
                problem(QStringLiteral("zorvprinter --watch ended by itself"));
            if (!startWatcher(false)) {
                problem(QStringLiteral("zorvprinter --watch did not start"));
                return outcome;
            }
            shouldRun = true;
        }
        if (withStops) {
            const qint64 pid = watcher.processId();
            if (stateOf(pid) == 'T')
                ::kill(pid_t(pid), SIGCONT);
            for (const qint64 child : childrenOf(pid)) {
                if (stateOf(child) == 'T')
                    ::kill(pid_t(child), SIGCONT);
            }
        }
        if (queueEmpty())
            break;
        QThread::msleep(100);
    }
    if (!queueEmpty())
        problem(QStringLiteral("the queue was not emptied: %1 (TLAC: %2)")
                    .arg(queue.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).join(u' '),
                         QDir(queue.filePath(QStringLiteral("TLAC")))
                             .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                             .join(u' ')));
    ::kill(pid_t(watcher.processId()), SIGTERM);
    if (!watcher.waitForFinished(20000)) {
        problem(QStringLiteral("zorvprinter --watch did not end on SIGTERM"));
        watcher.kill();
        watcher.waitForFinished();
    }
    const QStringList leftovers = QDir(tmp).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    if (!leftovers.isEmpty())
        problem(QStringLiteral("left in the temporary folder: %1").arg(leftovers.join(u' ')));
    QFile log(logFile);
    if (log.open(QIODevice::ReadOnly))
        outcome.log = QString::fromUtf8(log.readAll());
    return outcome;
}

// How often each report was printed, from what the scheduler received.
inline QHash<int, int> timesPrinted(const QList<soak::SpooledJob> &jobs)
{
    QHash<int, int> times;
    for (const soak::SpooledJob &job : jobs)
        ++times[job.ids.value(0, -1)];
    return times;
}

} // namespace zorv::kills
