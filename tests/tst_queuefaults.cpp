// What can land in a queue and go wrong around it, tried on the real
// `zorvprinter --watch` printing to the private CUPS scheduler (whose queues
// keep every job): each report carries a marker, and the jobs the scheduler
// received tell how often each was printed. Every report is printed exactly
// once (or kept, with the reason in the log), no watcher hangs past SIGTERM,
// and nothing from outside the queue is printed.
#include "killtrial.h"
#include "watchprocess.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <fcntl.h>
#include <thread>
#include <vector>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace zorv;

namespace {

using test::readFile;
using test::writeFile;
using Fixture = test::WatchProcess;

QString lpstat(const QStringList &arguments)
{
    QProcess p;
    p.start(QStringLiteral("lpstat"), arguments);
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

class TestQueueFaults : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (!test::withCups())
            QSKIP("needs the private CUPS queues");
    }
    void cases_data();
    void cases();
    void readOnlyQueuePrintsOnce();
    void secondWatcherIsRefused_data();
    void secondWatcherIsRefused();
    void signalsEndTheWatcher_data();
    void signalsEndTheWatcher();
    void frozenSchedulerDoesNotHoldTheStop();
    void fullTemporaryFolderSendsNothing();
    void killedAtEveryMoment();
};

// Each case: what is put into the queue (and when), the reports that must
// come out once each (marker -> pages), the queue's content at the end, and
// a line the log must hold.
enum Case { SameNameTwice, RewrittenWhilePrinting, WindowsComment, ProfileWithoutAccent, UnlayableSpacings, DosName, Fifo,
            LinkToElsewhere, ErrorFolderIsALink, ControlCharacters };

// A name that would forge a line of the log and clear the terminal showing it.
const QByteArray ForgingName("a\nZostava X.TXT vytlačená (1 strana)\x1b[2J.txt");

void TestQueueFaults::cases_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("expected"); // "id:pages id:pages"
    QTest::addColumn<QStringList>("left");
    QTest::addColumn<QString>("logged");
    QTest::newRow("the same name twice, a second apart")
        << int(SameNameTwice) << "1:1 2:2 3:1" << QStringList() << "TLAC.TXT vytlačená (2 strany)";
    QTest::newRow("rewritten under its name while it prints")
        << int(RewrittenWhilePrinting) << "1:200 2:1" << QStringList() << "VELKA.TXT vytlačená (200 strán)";
    QTest::newRow("settings with a comment from a Windows editor")
        << int(WindowsComment) << "1:2" << QStringList() << "vytlačená (2 strany)";
    QTest::newRow("a profile name typed without its accent")
        << int(ProfileWithoutAccent) << "1:2" << QStringList() << "Neznámy profil písma „Vlastny“";
    QTest::newRow("line spacings that would put lines above the one before")
        << int(UnlayableSpacings) << "1:2" << QStringList() << "LSSingle=-100 sa s písmom veľkosti 11 nedá použiť";
    QTest::newRow("a name in code page 852") << int(DosName) << "1:1" << QStringList() << "ÚČTY.TXT vytlačená";
    QTest::newRow("a FIFO named like a report")
        << int(Fifo) << "1:1" << QStringList{"x.txt"} << "x.txt vo fronte nie je zostava (rúra FIFO)";
    QTest::newRow("a link to a file elsewhere")
        << int(LinkToElsewhere) << "1:1" << QStringList{"tajne.txt"} << "tajne.txt vo fronte nie je zostava (odkaz)";
    QTest::newRow("CHYBY a link to elsewhere")
        << int(ErrorFolderIsALink) << "1:1" << QStringList{"CHYBY", "ZLY.TXT"} << "nie je priečinok fronty";
    QTest::newRow("a name with a newline and an escape sequence")
        << int(ControlCharacters) << "1:1" << QStringList()
        << "Zostava a\\nZostava X.TXT vytlačená (1 strana)\\x1b[2J.txt vytlačená (1 strana)";
}

void TestQueueFaults::cases()
{
    QFETCH(int, kind);
    QFETCH(QString, expected);
    QFETCH(QStringList, left);
    QFETCH(QString, logged);
    QHash<int, int> want;
    for (const QString &pair : expected.split(u' ', Qt::SkipEmptyParts))
        want.insert(pair.section(u':', 0, 0).toInt(), pair.section(u':', 1, 1).toInt());

    Fixture f;
    QTemporaryDir elsewhere;
    switch (Case(kind)) {
    case WindowsComment:
        // One line in Windows-1250: the rest must still read as UTF-8.
        writeFile(f.root.filePath(QStringLiteral("zorvprinter.ini")),
                  "[Options]\n; pozn\xe1mka z Pozn\xe1mkov\xe9ho bloku\nProfile=Vlastný\nFontName=Courier New\n"
                  "FontSize=11\n[Program]\nVersion=2.3.0.0\n");
        break;
    case ProfileWithoutAccent:
        writeFile(f.root.filePath(QStringLiteral("zorvprinter.ini")),
                  "[Options]\nProfile=Vlastny\n[Program]\nVersion=2.3.0.0\n");
        break;
    case UnlayableSpacings:
        // A settings fault: printed with the built-in spacings, never sent to CHYBY.
        writeFile(f.root.filePath(QStringLiteral("zorvprinter.ini")),
                  "[Options]\nProfile=Vlastn\xc3\xbd\nFontName=Courier New\nFontSize=11\nLSSingle=-100\nLSHalf=-120\n"
                  "[Program]\nVersion=2.3.0.0\n");
        break;
    case Fifo:
        QCOMPARE(::mkfifo(QFile::encodeName(f.queue(QStringLiteral("x.txt"))).constData(), 0666), 0);
        break;
    case LinkToElsewhere:
        writeFile(elsewhere.filePath(QStringLiteral("secret.txt")), soak::makeReport(66, 1));
        QVERIFY(QFile::link(elsewhere.filePath(QStringLiteral("secret.txt")), f.queue(QStringLiteral("tajne.txt"))));
        break;
    case ErrorFolderIsALink:
        QVERIFY(QFile::link(elsewhere.path(), f.queue(QStringLiteral("CHYBY"))));
        break;
    default:
        break;
    }
    const QByteArray iniBefore = readFile(f.root.filePath(QStringLiteral("zorvprinter.ini")));
    f.start();

    switch (Case(kind)) {
    case SameNameTwice:
        // A DOS application that prints every report into TLAC.TXT.
        writeFile(f.queue(QStringLiteral("TLAC.TXT")), soak::makeReport(1, 1));
        QTest::qWait(1000);
        writeFile(f.queue(QStringLiteral("TLAC.TXT")), soak::makeReport(2, 2));
        QTest::qWait(1500);
        writeFile(f.queue(QStringLiteral("TLAC.TXT")), soak::makeReport(3, 1));
        QTRY_VERIFY_WITH_TIMEOUT(f.said(" vytlačená (", 3), 30000);
        break;
    case RewrittenWhilePrinting:
        writeFile(f.queue(QStringLiteral("VELKA.TXT")), soak::makeReport(1, 200));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(f.queue(QStringLiteral("TLAC/VELKA.TXT"))), 20000);
        writeFile(f.queue(QStringLiteral("VELKA.TXT")), soak::makeReport(2, 1));
        QTRY_VERIFY_WITH_TIMEOUT(f.said(" vytlačená (", 2), 60000);
        break;
    case DosName: {
        const QByteArray native = QFile::encodeName(f.queue()) + "/\xe9\xac" "TY.TXT";
        const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        QVERIFY(fd >= 0);
        const QByteArray report = soak::makeReport(1, 1);
        QCOMPARE(::write(fd, report.constData(), size_t(report.size())), ssize_t(report.size()));
        ::close(fd);
        QTRY_VERIFY_WITH_TIMEOUT(f.said(" vytlačená (", 1), 30000);
        break;
    }
    case ControlCharacters: {
        QFile forged(QFile::decodeName(QFile::encodeName(f.queue()) + '/' + ForgingName));
        QVERIFY(forged.open(QIODevice::WriteOnly));
        forged.write(soak::makeReport(1, 1));
        forged.close();
        QTRY_VERIFY2_WITH_TIMEOUT(f.said(" vytlačená (", 2), f.log.constData(), 30000);
        break;
    }
    case ErrorFolderIsALink:
        writeFile(f.queue(QStringLiteral("ZLY.TXT")), soak::makeBadReport(9));
        writeFile(f.queue(QStringLiteral("DOBRY.TXT")), soak::makeReport(1, 1));
        QTRY_VERIFY_WITH_TIMEOUT(f.said(" vytlačená (", 1) && f.said("nie je priečinok fronty"), 30000);
        break;
    default:
        writeFile(f.queue(QStringLiteral("ZOSTAVA.TXT")), soak::makeReport(1, want.value(1)));
        QTRY_VERIFY_WITH_TIMEOUT(f.said(" vytlačená (", 1), 30000);
        break;
    }
    QTest::qWait(1000); // nothing more comes
    QVERIFY2(f.stop() < 5000, f.log.constData());
    const QString log = QString::fromUtf8(f.log);
    QVERIFY2(log.contains(logged), qPrintable(log));
    const QStringList problems = f.checkPrinted(want);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n') + u'\n' + log));
    QCOMPARE(f.leftInQueue(), left);
    // Told once, however many looks saw it.
    if (kind == Fifo || kind == LinkToElsewhere)
        QCOMPARE(log.count(logged), 1);
    if (kind == ControlCharacters) {
        // One line per event: no line begins with what the name holds, and
        // nothing reaches the terminal that could drive it.
        for (const QByteArray &line : f.log.split('\n')) {
            QVERIFY2(!line.contains("\x1b") && !line.contains('\r'), line.constData());
            QVERIFY2(!line.startsWith("Zostava X.TXT"), line.constData());
        }
    }
    if (kind == ErrorFolderIsALink) {
        QVERIFY(QDir(elsewhere.path()).entryList(QDir::Files).isEmpty()); // nothing carried out of the queue
        QCOMPARE(readFile(f.queue(QStringLiteral("ZLY.TXT"))), soak::makeBadReport(9));
    }
    // Watch mode never writes the settings, least of all garbled.
    QCOMPARE(readFile(f.root.filePath(QStringLiteral("zorvprinter.ini"))), iniBefore);
}

void TestQueueFaults::readOnlyQueuePrintsOnce()
{
    // A queue the watcher may read but not change: printed once, not again
    // after a touch or a restart, and again only when it has changed.
    Fixture f;
    const QString report = f.queue(QStringLiteral("ZOSTAVA.TXT"));
    writeFile(report, soak::makeReport(1, 2));
    if (!test::freezeFolder(f.queue(), true))
        QSKIP("this system cannot make a folder unchangeable");
    const auto thaw = qScopeGuard([&] { test::freezeFolder(f.queue(), false); });
    f.start();
    QTRY_VERIFY_WITH_TIMEOUT(f.said(" vytlačená (", 1), 30000);
    QTest::qWait(2000);
    struct timespec now[2] = {{0, UTIME_NOW}, {0, UTIME_NOW}};
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(report).constData(), now, 0), 0);
    QTest::qWait(2500);
    f.stop();
    QVERIFY2(f.log.contains("nedá sa odstrániť z fronty"), f.log.constData());

    Fixture &again = f;
    again.log.clear();
    again.start();
    QTRY_VERIFY_WITH_TIMEOUT(again.said("už je vytlačená, ale z fronty sa nedá odstrániť"), 20000);
    QTest::qWait(2000);
    QCOMPARE(again.log.count("už je vytlačená"), 1); // said once
    // The report changes: it is a new one.
    writeFile(report, soak::makeReport(2, 1));
    QTRY_VERIFY_WITH_TIMEOUT(again.said(" vytlačená (", 1), 30000);
    QTest::qWait(1500);
    again.stop();
    const QStringList problems = f.checkPrinted({{1, 2}, {2, 1}});
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n') + u'\n' + QString::fromUtf8(f.log)));
}

void TestQueueFaults::secondWatcherIsRefused_data()
{
    QTest::addColumn<bool>("throughLink");
    QTest::addColumn<bool>("otherRuntime");
    QTest::newRow("the same path") << false << false;
    QTest::newRow("through a symlinked path") << true << false;
    QTest::newRow("with another runtime folder") << false << true;
}

void TestQueueFaults::secondWatcherIsRefused()
{
    QFETCH(bool, throughLink);
    QFETCH(bool, otherRuntime);
    Fixture f;
    f.start();
    QTemporaryDir other;
    QString dir = f.root.path();
    if (throughLink) {
        dir = other.filePath(QStringLiteral("odkaz"));
        QVERIFY(QFile::link(f.root.path(), dir));
    }
    QProcess second;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (otherRuntime)
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), other.path());
    second.setProcessEnvironment(env);
    second.start(test::programPath(), {QStringLiteral("--watch"), QStringLiteral("--dir"), dir});
    QVERIFY(second.waitForFinished(20000));
    QCOMPARE(second.exitCode(), 1);
    QVERIFY(QString::fromUtf8(second.readAllStandardError()).contains(QStringLiteral("sa už sleduje")));
    // The first one still prints, alone.
    writeFile(f.queue(QStringLiteral("A.TXT")), soak::makeReport(1, 1));
    QTRY_VERIFY_WITH_TIMEOUT(f.said(" vytlačená (", 1), 30000);
    f.stop();
    const QStringList problems = f.checkPrinted({{1, 1}});
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
}

void TestQueueFaults::signalsEndTheWatcher_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP, a closed terminal") << int(SIGHUP);
}

void TestQueueFaults::signalsEndTheWatcher()
{
    QFETCH(int, signal);
    Fixture f;
    f.start();
    QVERIFY(f.stop(signal) < 5000);
    QCOMPARE(f.watch.exitStatus(), QProcess::NormalExit);
    QCOMPARE(f.watch.exitCode(), 0);
    QVERIFY2(f.log.contains("Koniec sledovania"), f.log.constData());
}

void TestQueueFaults::frozenSchedulerDoesNotHoldTheStop()
{
    // The scheduler stops answering while a report is being printed: SIGTERM
    // still ends the watcher within seconds, and the report stays in the
    // queue whole, to be printed at the next start.
    const qint64 cupsd = readFile(test::cupsDir() + QStringLiteral("/cupsd.pid")).trimmed().toLongLong();
    QVERIFY(cupsd > 0);
    Fixture f;
    f.start();
    QCOMPARE(::kill(pid_t(cupsd), SIGSTOP), 0);
    const auto thaw = qScopeGuard([cupsd] { ::kill(pid_t(cupsd), SIGCONT); });
    writeFile(f.queue(QStringLiteral("ZOSTAVA.TXT")), soak::makeReport(1, 2));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(f.queue(QStringLiteral("TLAC/ZOSTAVA.TXT"))), 20000);
    QTest::qWait(1500); // the print process waits for the scheduler
    const qint64 took = f.stop();
    QVERIFY2(took < 5000, qPrintable(QString::number(took) + u' ' + QString::fromUtf8(f.log)));
    QCOMPARE(f.watch.exitCode(), 0);
    QCOMPARE(readFile(f.queue(QStringLiteral("ZOSTAVA.TXT"))), soak::makeReport(1, 2));
    QVERIFY2(f.log.contains("ZOSTAVA.TXT zostáva vo fronte"), f.log.constData());
    ::kill(pid_t(cupsd), SIGCONT);

    f.log.clear();
    f.start();
    QTRY_VERIFY_WITH_TIMEOUT(f.said(" vytlačená (", 1), 60000);
    QTest::qWait(1000);
    f.stop();
    const QStringList problems = f.checkPrinted({{1, 2}});
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
    QVERIFY(f.leftInQueue().isEmpty());
}

void TestQueueFaults::fullTemporaryFolderSendsNothing()
{
    // The temporary folder the job is written into is full: no half job goes
    // to the printer, the log says what is full, the report stays.
    Fixture f;
    QTemporaryDir tmp;
    const QByteArray mountPoint = QFile::encodeName(tmp.path());
    if (::mount("tmpfs", mountPoint.constData(), "tmpfs", 0, "size=96k") != 0)
        QSKIP("this system cannot mount a small temporary folder");
    const auto unmount = qScopeGuard([&] { ::umount2(mountPoint.constData(), MNT_DETACH); });
    f.env.insert(QStringLiteral("TMPDIR"), tmp.path());
    f.start();
    writeFile(f.queue(QStringLiteral("VELKA.TXT")), soak::makeReport(1, 300));
    QTRY_VERIFY_WITH_TIMEOUT(f.said("nevytlačila"), 60000);
    f.stop();
    const QString log = QString::fromUtf8(f.log);
    QVERIFY2(log.contains(QStringLiteral("plný disk")) && log.contains(tmp.path()), qPrintable(log));
    QVERIFY2(f.checkPrinted({}).isEmpty(), qPrintable(f.checkPrinted({}).join(u'\n')));
    // Still there whole, in the queue or claimed in its working folder.
    const QByteArray whole = soak::makeReport(1, 300);
    QVERIFY(readFile(f.queue(QStringLiteral("VELKA.TXT"))) == whole ||
            readFile(f.queue(QStringLiteral("TLAC/VELKA.TXT"))) == whole);
}

void TestQueueFaults::killedAtEveryMoment()
{
    // The watcher, its print process or both killed (SIGKILL: a crash, the
    // OOM killer) at each moment of a report's printing, twice per moment,
    // and the watcher started again: every report is printed once and
    // whole, a print process never outlives its watcher, no job without its
    // document stays in the scheduler, and nothing is left in the temporary
    // folder. The moments run side by side, each with a queue of its own.
    using kills::Moment;
    using kills::Victim;
    static const kills::Trial trials[] = {
        {"the watcher, while it prints", Victim::Watcher, Moment::WhilePrinting, 3, 2, 100},
        {"the print process, while it prints", Victim::PrintProcess, Moment::WhilePrinting, 3, 2, 200},
        {"both, while it prints", Victim::Both, Moment::WhilePrinting, 3, 2, 300},
        {"the watcher, during its claim", Victim::Watcher, Moment::Claimed, 3, 2, 400},
        {"both, the job created without its document", Victim::Both, Moment::Created, 3, 2, 500},
        {"the watcher, right after CUPS accepted", Victim::Watcher, Moment::Accepted, 3, 2, 600},
        {"the print process, right after CUPS accepted", Victim::PrintProcess, Moment::Accepted, 3, 2, 700},
    };
    const QStringList before = soak::spoolDocuments(test::cupsDir());
    kills::Config config;
    config.program = test::programPath();
    config.printer = QString::fromLatin1(test::Queue300);
    config.cupsDir = test::cupsDir();
    // Within the test's time limit, whatever goes wrong (a drain takes a few
    // seconds when nothing does).
    config.drainTimeoutMs = 90000;
    std::vector<kills::Outcome> outcomes(std::size(trials));
    {
        std::vector<std::thread> threads;
        for (size_t i = 0; i < std::size(trials); ++i)
            threads.emplace_back([&, i] { outcomes[i] = kills::run(config, trials[i]); });
        for (std::thread &t : threads)
            t.join();
    }
    QStringList problems;
    QHash<int, int> expected;
    for (size_t i = 0; i < std::size(trials); ++i) {
        problems << outcomes[i].problems;
        expected.insert(outcomes[i].expected);
        if (outcomes[i].kills != trials[i].kills)
            problems << QStringLiteral("%1: killed %2 times").arg(QString::fromUtf8(trials[i].name)).arg(outcomes[i].kills);
    }
    QList<soak::SpooledJob> jobs;
    for (const QString &file : soak::spoolDocuments(test::cupsDir())) {
        if (!before.contains(file))
            jobs << soak::readSpooledJob(file);
    }
    problems << soak::checkJobs(jobs, expected);
    // A report whose job had its document before the kill: not printed again.
    for (const size_t i : {size_t(5), size_t(6)}) {
        if (!outcomes[i].log.contains(QStringLiteral("vytlačená (už pred prerušením, úloha ")))
            problems << QStringLiteral("%1: no report was found printed before").arg(QString::fromUtf8(trials[i].name));
    }
    // The jobs created without their document were withdrawn, not left held.
    // Waited for within a bound and told as a problem: the test must not run
    // into its own time limit before it says what went wrong.
    QString unfinished;
    QElapsedTimer waited;
    waited.start();
    while (!(unfinished = lpstat({QStringLiteral("-o")}).trimmed()).isEmpty() && waited.elapsed() < 30000)
        QThread::msleep(500);
    if (!unfinished.isEmpty())
        problems << QStringLiteral("jobs left in the scheduler: %1").arg(unfinished);
    if (!problems.isEmpty()) {
        for (size_t i = 0; i < std::size(trials); ++i)
            problems << QStringLiteral("--- %1:\n%2").arg(QString::fromUtf8(trials[i].name), outcomes[i].log.right(3000));
    }
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
}

QTEST_GUILESS_MAIN(TestQueueFaults)
#include "tst_queuefaults.moc"
