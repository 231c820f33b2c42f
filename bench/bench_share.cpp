// A print server's shared queue: DOS seats write reports into a Samba share
// (a private smbd with the README recipe's share, tests/samba/), a watcher
// prints them to a CUPS PDF queue. For each kind of writer, how long from
// the client's close to the job in the CUPS spool (median and slowest):
// - seen: the watcher runs as root and sees every process and every file;
// - lease: the watcher runs as an ordinary user, the share's force user is
//   that user, and the kernel's lease tells whether a client still writes;
// - not seen: the share's force user is another user; the watcher waits
//   until a report has stayed the same for SettleSeconds (10 s).
// Then the CPU time the waiting watcher spends, with an empty queue and
// with a report a client holds open at 0 bytes.
//
// Usage: bench_share [REPORTS]   (10 of each kind by default; as root)
// Starts a private CUPS scheduler and a private smbd of its own.
#include "bench/benchutil.h"
#include "tests/sambaclient.h"
#include "tests/testusers.h"
#include "tests/watchsoak.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QProcess>
#include <QThread>
#include <cstdio>
#include <QDir>
#include <unistd.h>

using namespace zorv;

namespace {

const QString Printer = QStringLiteral("ZorvPDF600");

// Nanoseconds a process has run on a CPU, all its threads together
// (/proc/PID/task/*/schedstat; finer than the clock ticks of /proc/PID/stat).
qint64 cpuNs(qint64 pid)
{
    qint64 total = 0;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(tasks.filePath(task + QStringLiteral("/schedstat")));
        if (f.open(QIODevice::ReadOnly))
            total += f.readAll().split(' ').value(0).toLongLong();
    }
    return total;
}

struct Kind {
    const char *name;
    bool ownFiles;   // the share's force user is the watcher's user
    bool asRoot;     // the watcher runs as root
};

// A watcher of the share's program folder, as root or as the tests' watcher user.
class Watcher {
public:
    Watcher(const test::SambaServer &server, const Kind &kind)
    {
        m_folder = server.dir() + (kind.ownFiles ? QStringLiteral("/server") : QStringLiteral("/other"));
        QDir(m_folder).removeRecursively();
        QDir().mkpath(m_folder + QStringLiteral("/Temp"));
        QDir().mkpath(m_home.path() + QStringLiteral("/run"));
        QFile::setPermissions(m_home.path() + QStringLiteral("/run"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        test::giveTo(m_folder, test::WatcherUser);
        test::giveTo(m_folder + QStringLiteral("/Temp"), kind.ownFiles ? test::WatcherUser : test::OtherUser);
        QFile::setPermissions(m_folder + QStringLiteral("/Temp"), QFile::Permissions(0x7777));
        const QStringList arguments{QStringLiteral("--watch"), QStringLiteral("--dir"), m_folder,
                                    QStringLiteral("--printer"), Printer};
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        if (kind.asRoot) {
            m_process.start(test::programForUsers(), arguments);
        } else {
            test::giveTo(m_home.path(), test::WatcherUser);
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("HOME"), m_home.path());
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home.path() + QStringLiteral("/run"));
            m_process.setProcessEnvironment(env);
            test::runAs(m_process, test::WatcherUser, test::programForUsers(), arguments);
            m_process.start();
        }
        m_process.waitForStarted();
        for (int i = 0; i < 200 && !m_log.contains("Sledovanie fronty"); ++i) {
            m_process.waitForReadyRead(100);
            m_log += m_process.readAll();
        }
        QThread::msleep(1000);
    }
    ~Watcher()
    {
        m_process.terminate();
        m_process.waitForFinished(20000);
    }
    qint64 pid() const { return m_process.processId(); }
    QByteArray log()
    {
        m_log += m_process.readAll();
        return m_log;
    }

private:
    QTemporaryDir m_home;
    QString m_folder;
    QProcess m_process;
    QByteArray m_log;
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int reports = argc > 1 ? qMax(1, QByteArray(argv[1]).toInt()) : 10;
    if (::geteuid() != 0) {
        std::printf("bench_share runs as root: it starts smbd and runs the watcher as another user\n");
        return 1;
    }
    const QString source = QStringLiteral(ZORV_SOURCE_DIR);
    const QString base = QStringLiteral("/tmp/zorvprinter-bench-share");
    const QString cups = base + QStringLiteral("-cups");
    const bench::PrivateCups scheduler(source, cups);
    if (!scheduler.started())
        return 1;
    qputenv("ZORV_USERS_DIR", (base + QStringLiteral("-users")).toLocal8Bit());
    qputenv("ZORV_SAMBA_DIR", (base + QStringLiteral("-samba")).toLocal8Bit());
    if (QProcess::execute(QStringLiteral("bash"), {source + QStringLiteral("/tests/testusers.sh"), test::usersDir(),
                                                   QStringLiteral(ZORV_PROGRAM)}) != 0 ||
        QProcess::execute(QStringLiteral("bash"), {source + QStringLiteral("/tests/samba/start-samba.sh"),
                                                   base + QStringLiteral("-samba"),
                                                   QStringLiteral(ZORV_SAMBA_SHARES)}) != 0) {
        std::printf("the users or the private smbd could not be set up\n");
        return 1;
    }
    const auto stopSamba = qScopeGuard([&] {
        QProcess::execute(QStringLiteral("bash"),
                          {source + QStringLiteral("/tests/samba/stop-samba.sh"), base + QStringLiteral("-samba")});
    });
    const test::SambaServer server;
    if (const QString why = server.unavailable(); !why.isEmpty()) {
        std::printf("no Samba server: %s\n", qPrintable(why));
        return 1;
    }

    std::printf("Reports of 2 pages written through Samba (libsmbclient, 2 pieces 0.5 s apart), printed by\n"
                "zorvprinter --watch on %s of a private CUPS scheduler; %d of each kind, one after another.\n"
                "From the client's close to the job in the CUPS spool:\n",
                qPrintable(Printer), reports);
    const Kind kinds[] = {{"seen (watcher as root)", true, true},
                          {"lease (force user = the watcher's user)", true, false},
                          {"not seen (force user = another user)", false, false}};
    int problems = 0;
    for (const Kind &kind : kinds) {
        Watcher watcher(server, kind);
        const QString share = kind.ownFiles ? QStringLiteral("zostavy") : QStringLiteral("cudzie");
        std::vector<double> latencies;
        for (int i = 0; i < reports; ++i) {
            const qsizetype before = soak::spoolDocuments(cups).size();
            test::SmbWriter writer;
            writer.start(server, share, QStringLiteral("ZOSTAVA.TXT"), soak::makeReport(i + 1, 2), 2, 500);
            if (!writer.finish(60000)) {
                std::printf("PROBLEM: the client did not write its report: %s\n", qPrintable(writer.errors()));
                ++problems;
                break;
            }
            const qint64 closed = writer.closedAtMs();
            QElapsedTimer waited;
            waited.start();
            while (soak::spoolDocuments(cups).size() == before && waited.elapsed() < 60000)
                QThread::usleep(2000);
            if (soak::spoolDocuments(cups).size() == before) {
                std::printf("PROBLEM: report %d of kind %s not handed to CUPS within a minute\n%s\n", i + 1,
                            kind.name, watcher.log().constData());
                ++problems;
                break;
            }
            latencies.push_back(double(QDateTime::currentMSecsSinceEpoch() - closed));
            QThread::msleep(300);
        }
        if (latencies.empty())
            continue;
        std::sort(latencies.begin(), latencies.end());
        std::printf("  %s\n", kind.name);
        std::printf("%-52s %10.0f ms\n", "    median", latencies[latencies.size() / 2]);
        std::printf("%-52s %10.0f ms\n", "    slowest", latencies.back());

        // The waiting watcher: an empty queue, then a report a client holds
        // open at 0 bytes (looked at every 1.5 s).
        auto cpuOver = [&](int seconds) {
            const qint64 before = cpuNs(watcher.pid());
            QThread::sleep(seconds);
            return (cpuNs(watcher.pid()) - before) / 1e6 / seconds * 60.0; // ms a minute
        };
        const double idle = cpuOver(20);
        test::SmbWriter holder;
        holder.start(server, share, QStringLiteral("DRZANA.TXT"), soak::makeReport(999, 1), 1, 0, 27000);
        QThread::msleep(1000);
        const double held = cpuOver(20);
        holder.kill();
        std::printf("%-52s %10.1f ms a minute\n", "    CPU of the waiting watcher, queue empty", idle);
        std::printf("%-52s %10.1f ms a minute\n", "    CPU of the waiting watcher, a report held open", held);
    }
    return problems == 0 ? 0 : 1;
}
