// Watch mode: reports taken from the queue, printed, deleted or set aside in
// CHYBY; first with a stand-in for the printer and an injected clock, then
// through the private CUPS scheduler, in process and as zorvprinter --watch.
#include "queue/printedmemory.h"
#include "settings/programfolder.h"
#include "queue/reportprinting.h"
#include "queue/watchmode.h"
#include "cupsjobs.h"
#include "watchprocess.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/mount.h>
#include <sys/stat.h>

using namespace zorv;

namespace {

using test::readFile;
using test::writeFile;

// A printer that answers from a script and remembers what it was given.
struct ScriptedPrinter {
    QStringList printed;
    QList<QByteArray> contents;    // what each job read
    QList<PrintRequest> requests;  // how each was asked for
    QList<qint64> times;           // when each began (ms of the monotonic clock)
    QHash<QString, QList<PrintOutcome::Status>> answers; // by report name; Printed when none is left
    QHash<QString, int> crashes;   // by report name: how many more times its print process crashes
    std::function<void()> whilePrinting;
    ReportPrinter *made = nullptr;

    std::unique_ptr<ReportPrinter> printer()
    {
        auto function = std::make_unique<FunctionPrinter>([this](const PrintRequest &request) {
            const QString name = QFileInfo(request.path).fileName();
            printed << name;
            requests << request;
            times << QDateTime::currentMSecsSinceEpoch();
            QFile read(request.path);
            contents << (read.open(QIODevice::ReadOnly) ? read.readAll() : QByteArray());
            if (whilePrinting)
                whilePrinting();
            PrintOutcome outcome;
            // As a print process does: the job of an earlier attempt had it.
            if (request.earlierJob > 0) {
                outcome.status = PrintOutcome::PrintedBefore;
                outcome.job = request.earlierJob;
                return outcome;
            }
            if (crashes.value(name) > 0) {
                --crashes[name];
                outcome.status = PrintOutcome::PrintFailed;
                outcome.crashed = true;
                outcome.reason << QStringLiteral("Tlačový proces skončil chybou.");
                return outcome;
            }
            QList<PrintOutcome::Status> &script = answers[name];
            outcome.status = script.isEmpty() ? PrintOutcome::Printed : script.takeFirst();
            if (outcome.status != PrintOutcome::Printed)
                outcome.reason << QStringLiteral("dôvod");
            outcome.pages = 1;
            return outcome;
        });
        made = function.get();
        return function;
    }
};

// What a watcher has printed or set aside so far.
int handled(const QSignalSpy &printed, const QSignalSpy &rejected, const QSignalSpy &failed)
{
    return int(printed.size() + rejected.size() + failed.size());
}

QStringList spoolNow()
{
    return soak::spoolDocuments(test::cupsDir());
}

QList<soak::SpooledJob> jobsSince(const QStringList &before)
{
    QList<soak::SpooledJob> jobs;
    for (const QString &file : spoolNow()) {
        if (!before.contains(file))
            jobs << soak::readSpooledJob(file);
    }
    return jobs;
}

QString lp(const QString &command, const QStringList &args)
{
    QProcess p;
    p.start(command, args);
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
}

} // namespace

class TestWatch : public QObject {
    Q_OBJECT

private slots:
    void init();

    // With a stand-in printer.
    void outcomes_data();
    void outcomes();
    void refusedJobIsKeptAndRetried();
    void errorFolderNeverOverwrites();
    void numberedNames_data();
    void numberedNames();
    void foldersAreNotReports();
    void emptyReportPrintsNothing();
    void reportThatCannotLeaveIsNotRetried();
    void folderOutOfReachIsToldOnce_data();
    void folderOutOfReachIsToldOnce();
    void stopFinishesTheCurrentReport();
    void unsavedPrintedListIsToldInSlovak();
    void unseenWriterIsClaimedAtOnceAndPrintedWhenSettled();
    void changedAfterPrintingIsKeptAndPrintedAgain();
    void printedButInUseIsRemovedLater();
    void crashedReportWaitsAlone_data();
    void crashedReportWaitsAlone();
    void workingFoldersTakeTheQueuesMode_data();
    void workingFoldersTakeTheQueuesMode();
    void journalOfAnEarlierRun_data();
    void journalOfAnEarlierRun();
    void jobFoldersOfEarlierRunsAreRemoved();
    void queueLock_data();
    void queueLock();
    void queueLockTakenOver();

    void programFolderFirstStart();

    // Through the private CUPS scheduler.
    void printsThroughCupsAndWaitsForAcceptance();
    void sigtermFinishesTheCurrentReport();
    void soakShort();
    void badArguments_data();
    void badArguments();
    void printCommandReportsARefusedJob();
    void printCommandNamesTheJob_data();
    void printCommandNamesTheJob();
    void oneWatcherPerQueue();

private:
    WatchMode::Options fastOptions() const
    {
        WatchMode::Options options;
        options.intervalMs = 10;
        options.retryMs = 50;
        // An hour ahead: everything in the queue has settled.
        options.queue.clock = [] { return QDateTime::currentDateTimeUtc().addSecs(3600); };
        return options;
    }
    // Runs the watcher until it is idle (nothing handled for a while).
    void runUntilIdle(WatchMode &watch, int quietMs = 300)
    {
        QSignalSpy printed(&watch, &WatchMode::reportPrinted);
        QSignalSpy rejected(&watch, &WatchMode::reportRejected);
        QSignalSpy failed(&watch, &WatchMode::printFailed);
        watch.start();
        int seen = -1;
        while (seen != handled(printed, rejected, failed)) {
            seen = handled(printed, rejected, failed);
            QTest::qWait(quietMs);
        }
    }
    QString queuePath(const QString &name = QString()) const
    {
        return name.isEmpty() ? m_queue : QDir(m_queue).filePath(name);
    }

    std::unique_ptr<QTemporaryDir> m_root;
    QString m_queue;
    QStringList m_log;
};

void TestWatch::init()
{
    m_root = std::make_unique<QTemporaryDir>();
    QVERIFY(m_root->isValid());
    m_queue = m_root->filePath(QStringLiteral("Temp"));
    QVERIFY(QDir().mkpath(m_queue));
    m_log.clear();
}

void TestWatch::outcomes_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("leftInQueue");
    QTest::addColumn<bool>("inErrorFolder");
    QTest::addColumn<QString>("logged");
    QTest::newRow("printed") << int(PrintOutcome::Printed) << false << false << QStringLiteral("vytlačená");
    QTest::newRow("failed to load") << int(PrintOutcome::LoadFailed) << false << true << QStringLiteral("presunutá do");
    QTest::newRow("printer refused") << int(PrintOutcome::PrintFailed) << true << false
                                     << QStringLiteral("zostáva vo fronte");
}

void TestWatch::outcomes()
{
    QFETCH(int, status);
    QFETCH(bool, leftInQueue);
    QFETCH(bool, inErrorFolder);
    QFETCH(QString, logged);

    const QByteArray content("Zostava\r\n");
    writeFile(queuePath(QStringLiteral("PREHLAD.TXT")), content);
    ScriptedPrinter printer;
    printer.answers[QStringLiteral("PREHLAD.TXT")] = {PrintOutcome::Status(status)};
    WatchMode::Options options = fastOptions();
    options.retryMs = 60000; // one outcome, not the retry
    WatchMode watch(m_queue, printer.printer(), options);
    watch.setLogger([this](WatchMode::LogLevel, const QString &line) { m_log << line; });
    runUntilIdle(watch);

    QCOMPARE(printer.printed, QStringList{QStringLiteral("PREHLAD.TXT")});
    // A refused job stays claimed in TLAC, to be tried first again.
    QCOMPARE(QFileInfo::exists(queuePath(QStringLiteral("TLAC/PREHLAD.TXT"))), leftInQueue);
    QVERIFY(!QFileInfo::exists(queuePath(QStringLiteral("PREHLAD.TXT"))));
    const QString rejected = queuePath(QStringLiteral("CHYBY/PREHLAD.TXT"));
    QCOMPARE(QFileInfo::exists(rejected), inErrorFolder);
    if (inErrorFolder)
        QCOMPARE(readFile(rejected), content);
    QCOMPARE(m_log.size(), 1);
    QVERIFY2(m_log.first().contains(logged), qPrintable(m_log.first()));
    QVERIFY(m_log.first().contains(QStringLiteral("PREHLAD.TXT")));
    // Once it is done with, the working folder goes.
    QCOMPARE(QFileInfo::exists(queuePath(QStringLiteral("TLAC"))), leftInQueue);
}

void TestWatch::refusedJobIsKeptAndRetried()
{
    writeFile(queuePath(QStringLiteral("a.txt")), "a\r\n");
    writeFile(queuePath(QStringLiteral("b.txt")), "b\r\n");
    ScriptedPrinter printer;
    printer.answers[QStringLiteral("a.txt")] = {PrintOutcome::PrintFailed, PrintOutcome::PrintFailed};
    WatchMode::Options options = fastOptions();
    options.retryMs = 400;
    WatchMode watch(m_queue, printer.printer(), options);
    watch.setLogger([](WatchMode::LogLevel, const QString &) {});
    QSignalSpy failed(&watch, &WatchMode::printFailed);
    QSignalSpy printed(&watch, &WatchMode::reportPrinted);
    QElapsedTimer clock;
    clock.start();
    watch.start();
    QTRY_COMPARE_WITH_TIMEOUT(printed.size(), 2, 5000);
    // A refused job waits for the retry pause, twice, and is tried first
    // again: the report behind it waits its turn. (Qt's coarse timers may
    // fire up to 5 % early.)
    QVERIFY2(clock.elapsed() >= 2 * 400 * 95 / 100, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(printer.printed, QStringList({"a.txt", "a.txt", "a.txt", "b.txt"}));
    QCOMPARE(failed.size(), 2);
    QVERIFY(QDir(m_queue).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

void TestWatch::errorFolderNeverOverwrites()
{
    QVERIFY(QDir().mkpath(queuePath(QStringLiteral("CHYBY"))));
    writeFile(queuePath(QStringLiteral("CHYBY/ZLY.TXT")), "first");
    writeFile(queuePath(QStringLiteral("CHYBY/ZLY~1.TXT")), "second");
    writeFile(queuePath(QStringLiteral("ZLY.TXT")), "third");
    ScriptedPrinter printer;
    printer.answers[QStringLiteral("ZLY.TXT")] = {PrintOutcome::LoadFailed};
    WatchMode watch(m_queue, printer.printer(), fastOptions());
    watch.setLogger([this](WatchMode::LogLevel, const QString &line) { m_log << line; });
    QSignalSpy rejected(&watch, &WatchMode::reportRejected);
    runUntilIdle(watch);

    QCOMPARE(rejected.size(), 1);
    QCOMPARE(rejected.at(0).at(1).toString(), queuePath(QStringLiteral("CHYBY/ZLY~2.TXT")));
    QCOMPARE(readFile(queuePath(QStringLiteral("CHYBY/ZLY.TXT"))), QByteArray("first"));
    QCOMPARE(readFile(queuePath(QStringLiteral("CHYBY/ZLY~1.TXT"))), QByteArray("second"));
    QCOMPARE(readFile(queuePath(QStringLiteral("CHYBY/ZLY~2.TXT"))), QByteArray("third"));
    QVERIFY(m_log.first().contains(QStringLiteral("ZLY~2.TXT")));
}

void TestWatch::numberedNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("numbered");
    QTest::newRow("first keeps its name") << "ZLY.TXT" << 0 << "ZLY.TXT";
    QTest::newRow("short DOS name") << "ZLY.TXT" << 1 << "ZLY~1.TXT";
    QTest::newRow("full DOS name stays 8.3") << "PREHLAD1.TXT" << 1 << "PREHLA~1.TXT";
    QTest::newRow("two digits") << "PREHLAD1.TXT" << 12 << "PREHL~12.TXT";
    QTest::newRow("long name keeps its stem") << "mesačný prehľad.txt" << 3 << "mesačný prehľad~3.txt";
    QTest::newRow("two dots") << "a.b.txt" << 2 << "a.b~2.txt";
}

void TestWatch::numberedNames()
{
    QFETCH(QString, name);
    QFETCH(int, n);
    QFETCH(QString, numbered);
    QCOMPARE(NumberedName(name, n), numbered);
}

void TestWatch::foldersAreNotReports()
{
    QVERIFY(QDir().mkpath(queuePath(QStringLiteral("x.txt"))));
    writeFile(queuePath(QStringLiteral("y.txt")), "y\r\n");
    ScriptedPrinter printer;
    WatchMode watch(m_queue, printer.printer(), fastOptions());
    watch.setLogger([this](WatchMode::LogLevel, const QString &line) { m_log << line; });
    runUntilIdle(watch);
    QCOMPARE(printer.printed, QStringList{QStringLiteral("y.txt")});
    QVERIFY(QFileInfo(queuePath(QStringLiteral("x.txt"))).isDir());
    QVERIFY(!QFileInfo::exists(queuePath(QStringLiteral("CHYBY"))));
    // Said once, not at every look.
    QCOMPARE(m_log.filter(QStringLiteral("x.txt")).size(), 1);
}

void TestWatch::emptyReportPrintsNothing()
{
    // Its writer has finished it without a byte: no blank sheet, the report
    // goes with a line in the log; the one behind it prints.
    writeFile(queuePath(QStringLiteral("a.txt")), QByteArray());
    writeFile(queuePath(QStringLiteral("b.txt")), "b\r\n");
    ScriptedPrinter printer;
    WatchMode watch(m_queue, printer.printer(), fastOptions());
    watch.setLogger([this](WatchMode::LogLevel, const QString &line) { m_log << line; });
    runUntilIdle(watch);
    QCOMPARE(printer.printed, QStringList{QStringLiteral("b.txt")});
    QVERIFY(!QFileInfo::exists(queuePath(QStringLiteral("a.txt"))));
    QCOMPARE(m_log.filter(QStringLiteral("a.txt je prázdna; nevytlačená, odstránená z fronty")).size(), 1);
    QVERIFY(QDir(m_queue).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

void TestWatch::reportThatCannotLeaveIsNotRetried()
{
    // A file where the error folder should be: the bad report cannot be moved.
    writeFile(queuePath(QStringLiteral("CHYBY")), "not a folder");
    writeFile(queuePath(QStringLiteral("a.txt")), "bad\r\n");
    writeFile(queuePath(QStringLiteral("b.txt")), "good\r\n");
    ScriptedPrinter printer;
    printer.answers[QStringLiteral("a.txt")] = {PrintOutcome::LoadFailed, PrintOutcome::LoadFailed};
    WatchMode watch(m_queue, printer.printer(), fastOptions());
    watch.setLogger([this](WatchMode::LogLevel, const QString &line) { m_log << line; });
    runUntilIdle(watch);
    // Tried once, back in the queue, and the report behind it was not held up.
    QCOMPARE(printer.printed, QStringList({"a.txt", "b.txt"}));
    QCOMPARE(readFile(queuePath(QStringLiteral("a.txt"))), QByteArray("bad\r\n"));
    QVERIFY(m_log.first().contains(QStringLiteral("znova sa neskúša")));

    // The DOS application writes a new report under the same name.
    writeFile(queuePath(QStringLiteral("a.txt")), "a new report\r\n");
    QTRY_COMPARE(printer.printed, QStringList({"a.txt", "b.txt", "a.txt"}));
}

void TestWatch::folderOutOfReachIsToldOnce_data()
{
    QTest::addColumn<bool>("missing");
    QTest::addColumn<QString>("told");
    QTest::newRow("missing") << true << "Sledovaný adresár neexistuje! %1";
    QTest::newRow("cannot be read") << false << "Sledovaný adresár nie je prístupný: %1 (nedá sa čítať: chýbajú práva)";
}

void TestWatch::folderOutOfReachIsToldOnce()
{
    QFETCH(bool, missing);
    QFETCH(QString, told);
    // Permissions hold this thread, where the watcher looks, also as root.
    std::optional<test::UnreadableFolder> unreadable;
    if (missing) {
        QVERIFY(QDir(m_queue).removeRecursively());
    } else {
        writeFile(queuePath(QStringLiteral("a.txt")), "a\r\n");
        unreadable.emplace(m_queue);
        QVERIFY(unreadable->locked());
    }
    ScriptedPrinter printer;
    WatchMode watch(m_queue, printer.printer(), fastOptions());
    QList<WatchMode::LogLevel> levels;
    watch.setLogger([&](WatchMode::LogLevel level, const QString &line) {
        levels << level;
        m_log << line;
    });
    watch.start();
    QTest::qWait(200); // twenty looks
    QCOMPARE(m_log, QStringList{told.arg(m_queue)});
    QCOMPARE(levels.first(), WatchMode::LogLevel::Error);
    QVERIFY(printer.printed.isEmpty());
    // A missing folder is not created: a share that is not mounted must stay visible.
    QCOMPARE(QFileInfo::exists(m_queue), !missing);

    if (missing) {
        QVERIFY(QDir().mkpath(m_queue));
        writeFile(queuePath(QStringLiteral("a.txt")), "a\r\n");
    } else {
        unreadable->release();
    }
    QTRY_COMPARE(printer.printed, QStringList{QStringLiteral("a.txt")});
    QTRY_COMPARE(m_log.size(), 3);
    QCOMPARE(m_log.at(1), QStringLiteral("Sledovaný adresár je opäť dostupný: %1").arg(m_queue));
    QCOMPARE(levels.at(1), WatchMode::LogLevel::Info);
}

void TestWatch::stopFinishesTheCurrentReport()
{
    writeFile(queuePath(QStringLiteral("a.txt")), "a\r\n");
    writeFile(queuePath(QStringLiteral("b.txt")), "b\r\n");
    ScriptedPrinter printer;
    auto function = printer.printer();
    WatchMode *watchPointer = nullptr;
    // The stop request comes while the first report is being printed.
    printer.whilePrinting = [&watchPointer] { watchPointer->stop(); };
    WatchMode watch(m_queue, std::move(function), fastOptions());
    watchPointer = &watch;
    watch.setLogger([](WatchMode::LogLevel, const QString &) {});
    QSignalSpy finished(&watch, &WatchMode::finished);
    watch.start();
    QVERIFY(finished.wait(5000));
    QTest::qWait(100);
    QCOMPARE(printer.printed, QStringList{QStringLiteral("a.txt")});
    QVERIFY(!QFileInfo::exists(queuePath(QStringLiteral("a.txt"))));
    QVERIFY(QFileInfo::exists(queuePath(QStringLiteral("b.txt"))));
    QCOMPARE(finished.size(), 1);
}

void TestWatch::unsavedPrintedListIsToldInSlovak()
{
    // The log speaks the user's language: the list of printed reports that
    // cannot be saved says so in Slovak, with the file and why.
    const QString file = m_root->filePath(QStringLiteral("chýba/zorvprinter.vytlacene"));
    PrintedMemory memory(file);
    writeFile(queuePath(QStringLiteral("a.txt")), "a\r\n");
    const QList<QueuedReport> reports = ReportQueue(m_queue).reports();
    QCOMPARE(reports.size(), 1);
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("^Zoznam vytlačených zostáv sa nedá uložiť do %1: .+")
                                                .arg(QRegularExpression::escape(file))));
    memory.remember(reports.first(), PrintedMemory::hashOf(reports.first().nativePath));
}

void TestWatch::unseenWriterIsClaimedAtOnceAndPrintedWhenSettled()
{
    // A writer the watcher cannot see (another user's process): its report
    // is moved into TLAC as soon as it looks finished, so that the writer's
    // next report under the same name is one of its own; the writer, still
    // holding the first, writes on into it there; each is printed once it
    // has stayed the same for the settle time, whole.
    writeFile(queuePath(QStringLiteral("TLAC.TXT")), "first part\r\n");
    ScriptedPrinter printer;
    WatchMode::Options options = fastOptions();
    options.queue.clock = {};
    options.queue.settleMs = 1500;
    options.queue.probeLease = [](const QByteArray &, const FileIdentity &) { return LeaseAnswer::Unknown; };
    options.queue.findWriters = [](const QList<FileIdentity> &files) {
        return WriterLook{QList<std::optional<OpenWriter>>(files.size()), false};
    };
    // Looked at often: the claim must not wait for the settle time.
    options.intervalMs = 50;
    WatchMode watch(m_queue, printer.printer(), options);
    watch.setLogger([this](WatchMode::LogLevel, const QString &line) { m_log << line; });
    QFile writer(queuePath(QStringLiteral("TLAC.TXT")));
    QVERIFY(writer.open(QIODevice::Append)); // the writer holds it open
    watch.start();
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(queuePath(QStringLiteral("TLAC/TLAC.TXT"))), 5000);
    QVERIFY(printer.printed.isEmpty());
    // The same name again, and the first written on by its writer.
    writeFile(queuePath(QStringLiteral("TLAC.TXT")), "second report\r\n");
    QTest::qWait(500);
    writer.write("second part\r\n");
    writer.close();
    QTRY_COMPARE_WITH_TIMEOUT(printer.printed.size(), 2, 10000);
    QTest::qWait(500);
    QCOMPARE(printer.printed.size(), 2);
    QCOMPARE(QSet<QByteArray>(printer.contents.begin(), printer.contents.end()),
             QSet<QByteArray>({"first part\r\nsecond part\r\n", "second report\r\n"}));
    QVERIFY(QDir(m_queue).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

void TestWatch::changedAfterPrintingIsKeptAndPrintedAgain()
{
    // Only the watcher puts files into TLAC: a claimed report that changes
    // while it prints had a writer the watcher could not see. It is not
    // deleted, but printed again, whole.
    writeFile(queuePath(QStringLiteral("a.txt")), "start\r\n");
    ScriptedPrinter printer;
    printer.whilePrinting = [this, &printer] {
        if (printer.printed.size() == 1) {
            QFile claimed(queuePath(QStringLiteral("TLAC/a.txt")));
            QVERIFY(claimed.open(QIODevice::Append));
            claimed.write("end\r\n");
        }
    };
    WatchMode watch(m_queue, printer.printer(), fastOptions());
    watch.setLogger([this](WatchMode::LogLevel, const QString &line) { m_log << line; });
    runUntilIdle(watch);
    QCOMPARE(printer.printed, QStringList({"a.txt", "a.txt"}));
    QCOMPARE(printer.contents.last(), QByteArray("start\r\nend\r\n"));
    QCOMPARE(m_log.filter(QStringLiteral("ešte zmenila")).size(), 1);
    QVERIFY(QDir(m_queue).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

void TestWatch::printedButInUseIsRemovedLater()
{
    // A printed report whose removal is refused because it is in use (a
    // file server's sharing violation; here a file with a mount on it, which
    // the kernel refuses to remove with EBUSY): never printed again, removed
    // at a later look once it is free.
    if (::geteuid() != 0)
        QSKIP("needs root to mount over a file");
    writeFile(queuePath(QStringLiteral("a.txt")), "a\r\n");
    const QByteArray claimed = QFile::encodeName(queuePath(QStringLiteral("TLAC/a.txt")));
    bool mounted = false;
    ScriptedPrinter printer;
    printer.whilePrinting = [&] {
        mounted = ::mount(claimed.constData(), claimed.constData(), nullptr, MS_BIND, nullptr) == 0;
    };
    const auto unmount = qScopeGuard([&] {
        if (mounted)
            ::umount2(claimed.constData(), MNT_DETACH);
    });
    WatchMode watch(m_queue, printer.printer(), fastOptions());
    watch.setLogger([this](WatchMode::LogLevel, const QString &line) { m_log << line; });
    runUntilIdle(watch);
    if (!mounted)
        QSKIP("this system cannot mount over a file");
    QCOMPARE(printer.printed, QStringList{QStringLiteral("a.txt")});
    QTRY_COMPARE(m_log.filter(QStringLiteral("odstráni sa, až ju prestane niekto používať")).size(), 1);
    QTest::qWait(300); // looks go on; the report is not printed again
    QCOMPARE(printer.printed.size(), 1);
    QVERIFY(QFileInfo::exists(QFile::decodeName(claimed)));
    QCOMPARE(::umount2(claimed.constData(), MNT_DETACH), 0);
    mounted = false;
    QTRY_VERIFY(!QFileInfo::exists(QFile::decodeName(claimed)));
    QCOMPARE(m_log.filter(QStringLiteral("a.txt sa už dala odstrániť")).size(), 1);
    QCOMPARE(printer.printed.size(), 1);
}

void TestWatch::crashedReportWaitsAlone_data()
{
    QTest::addColumn<int>("crashes");
    QTest::newRow("crashes once: tried again after its pause") << 1;
    QTest::newRow("crashes three times: set aside in CHYBY") << 3;
}

void TestWatch::crashedReportWaitsAlone()
{
    // A report whose print process crashes waits the retry pause alone: the
    // reports behind it print meanwhile.
    QFETCH(int, crashes);
    for (const char *name : {"a.txt", "b.txt", "c.txt"})
        writeFile(queuePath(QString::fromLatin1(name)), QByteArray(name) + "\r\n");
    ScriptedPrinter printer;
    printer.crashes[QStringLiteral("a.txt")] = crashes;
    WatchMode::Options options = fastOptions();
    options.retryMs = 1000;
    WatchMode watch(m_queue, printer.printer(), options);
    watch.setLogger([this](WatchMode::LogLevel, const QString &line) { m_log << line; });
    watch.start();
    const bool setAside = crashes >= 3;
    QTRY_VERIFY_WITH_TIMEOUT(setAside ? QFileInfo::exists(queuePath(QStringLiteral("CHYBY/a.txt")))
                                      : printer.printed.count(QStringLiteral("a.txt")) == 2,
                             20000);
    QStringList expected{"a.txt", "b.txt", "c.txt", "a.txt"};
    if (setAside)
        expected << "a.txt";
    QCOMPARE(printer.printed, expected);
    // Each try of the crashed report came after its pause.
    QList<qint64> tries;
    for (qsizetype i = 0; i < printer.printed.size(); ++i) {
        if (printer.printed.at(i) == QLatin1String("a.txt"))
            tries << printer.times.at(i);
    }
    for (qsizetype i = 1; i < tries.size(); ++i)
        QVERIFY2(tries.at(i) - tries.at(i - 1) >= options.retryMs, qPrintable(QString::number(tries.at(i) - tries.at(i - 1))));
    QCOMPARE(m_log.filter(QStringLiteral("a.txt sa nevytlačila")).size(), setAside ? 2 : 1);
    QCOMPARE(readFile(queuePath(setAside ? QStringLiteral("CHYBY/a.txt") : QStringLiteral("a.txt"))),
             setAside ? QByteArray("a.txt\r\n") : QByteArray());
    QCOMPARE(QDir(m_queue).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             setAside ? QStringList{"CHYBY"} : QStringList());
}

void TestWatch::workingFoldersTakeTheQueuesMode_data()
{
    QTest::addColumn<uint>("queueMode");
    QTest::addColumn<uint>("folderMode"); // of TLAC and CHYBY
    QTest::addColumn<uint>("journalMode");
    QTest::newRow("world-writable queue") << 0777u << 0770u << 0660u;
    QTest::newRow("readable by all") << 0755u << 0750u << 0640u;
    QTest::newRow("a group's, set-group-ID") << 02775u << 02770u << 0660u;
    QTest::newRow("the owner's alone") << 0700u << 0700u << 0600u;
}

void TestWatch::workingFoldersTakeTheQueuesMode()
{
    // Under umask 0 (a service started so) the working folders are made
    // with the queue's own permissions, never open to others for writing.
    QFETCH(uint, queueMode);
    QFETCH(uint, folderMode);
    QFETCH(uint, journalMode);
    const mode_t umaskBefore = ::umask(0);
    const auto restore = qScopeGuard([umaskBefore] { ::umask(umaskBefore); });
    QCOMPARE(::chmod(QFile::encodeName(m_queue).constData(), mode_t(queueMode)), 0);
    writeFile(queuePath(QStringLiteral("a.txt")), "a\r\n");
    writeFile(queuePath(QStringLiteral("zla.txt")), "bad\r\n");
    ScriptedPrinter printer;
    printer.answers[QStringLiteral("zla.txt")] = {PrintOutcome::LoadFailed};
    auto modeOf = [](const QString &path) {
        struct stat st {};
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? uint(st.st_mode & 07777) : 0u;
    };
    uint workMode = 0;
    uint journal = 0;
    printer.whilePrinting = [&] {
        workMode = modeOf(queuePath(QStringLiteral("TLAC")));
        journal = modeOf(queuePath(QStringLiteral("TLAC/.zorvprinter.dennik")));
    };
    WatchMode watch(m_queue, printer.printer(), fastOptions());
    watch.setLogger([this](WatchMode::LogLevel, const QString &line) { m_log << line; });
    runUntilIdle(watch);
    QCOMPARE(printer.printed, QStringList({"a.txt", "zla.txt"}));
    QCOMPARE(workMode, folderMode);
    QCOMPARE(journal, journalMode);
    QCOMPARE(modeOf(queuePath(QStringLiteral("CHYBY"))), folderMode);
}

void TestWatch::journalOfAnEarlierRun_data()
{
    // A watcher ended (killed) while it printed a.txt from TLAC; its journal
    // says how far that came. "$" stands for a.txt's size, modification
    // time and name as the journal writes them.
    QTest::addColumn<QByteArray>("journal"); // empty: none
    QTest::addColumn<int>("earlierJob");     // what the print process is told
    QTest::addColumn<bool>("sameTag");
    QTest::newRow("no journal") << QByteArray() << -1 << false;
    QTest::newRow("the attempt began, no job yet") << QByteArray("T 00000000000000aa $\n") << 0 << true;
    QTest::newRow("the job was created")
        << QByteArray("T 00000000000000aa $\nJ 00000000000000aa 42\n") << 42 << true;
    QTest::newRow("the job's line cut short by the crash")
        << QByteArray("T 00000000000000aa $\nJ 00000000000000aa 4") << 0 << true;
    QTest::newRow("another report's entry, done")
        << QByteArray("T 00000000000000bb 5 7 78\nJ 00000000000000bb 9\nD 00000000000000bb\n") << -1 << false;
    QTest::newRow("a.txt was written anew since") << QByteArray("T 00000000000000aa 1 1 612e747874\n") << -1 << false;
}

void TestWatch::journalOfAnEarlierRun()
{
    QFETCH(QByteArray, journal);
    QFETCH(int, earlierJob);
    QFETCH(bool, sameTag);
    QVERIFY(QDir().mkpath(queuePath(QStringLiteral("TLAC"))));
    const QString claimed = queuePath(QStringLiteral("TLAC/a.txt"));
    writeFile(claimed, "a\r\n");
    const FileIdentity identity = IdentityOf(QFile::encodeName(claimed));
    const QString journalPath = queuePath(QStringLiteral("TLAC/.zorvprinter.dennik"));
    if (!journal.isEmpty())
        writeFile(journalPath, journal.replace("$", QByteArray::number(identity.size) + ' ' +
                                                         QByteArray::number(identity.modifiedNs) + " 612e747874"));
    writeFile(queuePath(QStringLiteral("b.txt")), "b\r\n");

    ScriptedPrinter printer;
    QByteArray duringPrint;
    printer.whilePrinting = [&] {
        // The job is created: its id goes into the journal.
        if (printer.requests.last().earlierJob < 0)
            emit printer.made->jobCreated(77);
        if (printer.printed.size() == 1)
            duringPrint = readFile(journalPath);
    };
    WatchMode watch(m_queue, printer.printer(), fastOptions());
    watch.setLogger([this](WatchMode::LogLevel, const QString &line) { m_log << line; });
    runUntilIdle(watch);

    QCOMPARE(printer.printed, QStringList({"a.txt", "b.txt"}));
    const PrintRequest first = printer.requests.first();
    QCOMPARE(first.earlierJob, earlierJob);
    QCOMPARE(first.tag == "00000000000000aa", sameTag);
    // Written down before its print process began, and its job once created.
    QVERIFY2(duringPrint.contains("T " + first.tag + ' ' + QByteArray::number(identity.size)), duringPrint.constData());
    if (earlierJob < 0)
        QVERIFY2(duringPrint.contains("J " + first.tag + " 77\n"), duringPrint.constData());
    if (earlierJob > 0)
        QVERIFY2(!m_log.filter(QStringLiteral("a.txt vytlačená (už pred prerušením, úloha 42)")).isEmpty(),
                 qPrintable(m_log.join(u'\n')));
    // Nothing left: the reports, the journal and the working folder are gone.
    QCOMPARE(QDir(m_queue).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

void TestWatch::jobFoldersOfEarlierRunsAreRemoved()
{
    // A watcher killed with its print processes leaves their job files in
    // the temporary folder; the next watcher of the same queue removes them,
    // and nothing of others'.
    QTemporaryDir tmp;
    QTemporaryDir elsewhere;
    const QByteArray tmpBefore = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(tmp.path()));
    const auto restore = qScopeGuard([&] {
        if (tmpBefore.isEmpty())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", tmpBefore);
    });
    const QDir t(tmp.path());
    const QString ours = JobFolderPrefix(m_queue) + QStringLiteral("Ab12Cd");
    QVERIFY(t.mkpath(ours + QStringLiteral("/3")));
    writeFile(t.filePath(ours + QStringLiteral("/3/uloha.pdf")), "%PDF-1.4 half a job");
    const QString another = JobFolderPrefix(m_root->filePath(QStringLiteral("other"))) + QStringLiteral("Xy12Zw");
    QVERIFY(t.mkpath(another));
    writeFile(elsewhere.filePath(QStringLiteral("keep.txt")), "keep");
    const QString link = JobFolderPrefix(m_queue) + QStringLiteral("link00");
    QVERIFY(QFile::link(elsewhere.path(), t.filePath(link)));
    writeFile(queuePath(QStringLiteral("a.txt")), "a\r\n");

    ScriptedPrinter printer;
    QString jobFolder;
    printer.whilePrinting = [&] { jobFolder = printer.requests.last().tempFolder; };
    {
        WatchMode watch(m_queue, printer.printer(), fastOptions());
        watch.setLogger([this](WatchMode::LogLevel, const QString &line) { m_log << line; });
        runUntilIdle(watch);
        QCOMPARE(printer.printed, QStringList{QStringLiteral("a.txt")});
        // The print process wrote into a folder of this run, gone with its report.
        QVERIFY2(jobFolder.startsWith(t.filePath(JobFolderPrefix(m_queue))), qPrintable(jobFolder));
        QVERIFY(!QFileInfo::exists(jobFolder));
        QVERIFY(!QFileInfo::exists(t.filePath(ours)));
    }
    // The run's own folder goes with the watcher; the rest stays.
    QStringList kept{another, link};
    kept.sort();
    QCOMPARE(t.entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name), kept);
    QCOMPARE(readFile(elsewhere.filePath(QStringLiteral("keep.txt"))), QByteArray("keep"));
}

void TestWatch::queueLock_data()
{
    // A lock file found in the queue: whether it keeps this watcher out.
    QTest::addColumn<QString>("host");        // empty: this machine
    QTest::addColumn<qint64>("pid");          // 0: a process of this machine that runs
    QTest::addColumn<int>("heartbeatAgeS");   // how old its heartbeat is; negative: ahead of this clock
    QTest::addColumn<bool>("garbage");        // not a lock file's text
    QTest::addColumn<int>("modifiedAgeS");    // its modification time's age
    QTest::addColumn<bool>("held");
    const QString other = QStringLiteral("kancelaria-pc");
    QTest::newRow("another machine, alive") << other << qint64(4242) << 20 << false << 20 << true;
    QTest::newRow("another machine, its clock ahead") << other << qint64(4242) << -600 << false << 0 << true;
    QTest::newRow("another machine, silent for three minutes") << other << qint64(4242) << 180 << false << 180 << false;
    QTest::newRow("this machine, its process runs") << QString() << qint64(0) << 20 << false << 20 << true;
    QTest::newRow("this machine, its process is gone") << QString() << qint64(999999999) << 20 << false << 20 << false;
    QTest::newRow("unreadable, just written") << other << qint64(1) << 0 << true << 5 << true;
    QTest::newRow("unreadable, three minutes old") << other << qint64(1) << 0 << true << 180 << false;
}

void TestWatch::queueLock()
{
    QFETCH(QString, host);
    QFETCH(qint64, pid);
    QFETCH(int, heartbeatAgeS);
    QFETCH(bool, garbage);
    QFETCH(int, modifiedAgeS);
    QFETCH(bool, held);
    // A process of this machine that runs, and is not this one.
    QProcess alive;
    const auto end = qScopeGuard([&alive] {
        alive.kill();
        alive.waitForFinished();
    });
    if (pid == 0) {
        alive.start(QStringLiteral("sleep"), {QStringLiteral("30")});
        QVERIFY(alive.waitForStarted());
        pid = alive.processId();
    }
    const QString lockPath = queuePath(QueueLock::FileName);
    const QDateTime heartbeat = QDateTime::currentDateTimeUtc().addSecs(-heartbeatAgeS);
    writeFile(lockPath, garbage ? QByteArray("ZorvPr") // cut short while it was written
                                : "ZorvPrinter\nhost=" + (host.isEmpty() ? QSysInfo::machineHostName() : host).toUtf8() +
                                      "\npid=" + QByteArray::number(pid) + "\nuser=zorvprinter\nheartbeat=" +
                                      heartbeat.toString(Qt::ISODate).toLatin1() + "\ntoken=abc\n");
    const QDateTime modified = QDateTime::currentDateTime().addSecs(-modifiedAgeS);
    QFile f(lockPath);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.setFileTime(modified, QFileDevice::FileModificationTime));
    f.close();

    QueueLock lock;
    QCOMPARE(lock.tryAcquire(m_queue), held ? QueueLock::State::HeldByOther : QueueLock::State::Acquired);
    if (held) {
        // Left as it was, and said who holds the queue.
        if (!garbage)
            QVERIFY2(lock.holder().startsWith(QStringLiteral("ZorvPrinter na počítači %1 (proces %2, používateľ "
                                                             "zorvprinter), naposledy sa ozval ")
                                                  .arg(host.isEmpty() ? QSysInfo::machineHostName() : host)
                                                  .arg(pid)),
                     qPrintable(lock.holder()));
        QVERIFY(readFile(lockPath).startsWith(garbage ? "ZorvPr" : "ZorvPrinter\nhost="));
        QVERIFY(!readFile(lockPath).contains(QByteArray::number(QCoreApplication::applicationPid())));
        return;
    }
    // Taken over: the file now names this process; released, it is gone.
    const QByteArray text = readFile(lockPath);
    QVERIFY2(text.contains("\npid=" + QByteArray::number(QCoreApplication::applicationPid()) + "\n"), text.constData());
    QVERIFY(text.contains("\nhost=" + QSysInfo::machineHostName().toUtf8() + "\n"));
    QCOMPARE(lock.tryAcquire(m_queue), QueueLock::State::Acquired);
    lock.release();
    QVERIFY(!QFileInfo::exists(lockPath));
}

void TestWatch::queueLockTakenOver()
{
    // A watcher whose lock file a successor took over (it was frozen for
    // minutes) learns so at its next look and stops; its release leaves the
    // successor's file alone. A second watcher of this machine is kept out
    // by the folder's own lock, also without any lock file.
    QueueLock first;
    QCOMPARE(first.tryAcquire(m_queue), QueueLock::State::Acquired);
    const QString lockPath = queuePath(QueueLock::FileName);
    QVERIFY(readFile(lockPath).contains("\ntoken="));
    QueueLock second;
    QCOMPARE(second.tryAcquire(m_queue), QueueLock::State::HeldByOther);
    QVERIFY2(second.holder().contains(QStringLiteral("proces %1").arg(QCoreApplication::applicationPid())),
             qPrintable(second.holder()));

    const QByteArray successor = "ZorvPrinter\nhost=druhy-server\npid=77\nuser=zorvprinter\nheartbeat=" +
                                 QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toLatin1() + "\ntoken=xyz\n";
    QVERIFY(QFile::remove(lockPath));
    writeFile(lockPath, successor);
    QCOMPARE(first.tryAcquire(m_queue), QueueLock::State::HeldByOther);
    QVERIFY(first.holder().contains(QStringLiteral("druhy-server")));
    first.release();
    QCOMPARE(readFile(lockPath), successor);
}

void TestWatch::programFolderFirstStart()
{
    // What an installed copy ships: share/zorvprinter with DEF/ and bmp/.
    const QDir data(m_root->filePath(QStringLiteral("share/zorvprinter")));
    QVERIFY(QDir().mkpath(data.filePath(QStringLiteral("DEF"))));
    QVERIFY(QDir().mkpath(data.filePath(QStringLiteral("bmp/loga"))));
    writeFile(data.filePath(QStringLiteral("DEF/_TEST.TXT")), "portrait");
    writeFile(data.filePath(QStringLiteral("DEF/_TESTU.TXT")), "landscape");
    writeFile(data.filePath(QStringLiteral("DEF/README")), "not a test page");
    writeFile(data.filePath(QStringLiteral("bmp/zorv.bmp")), "picture");
    writeFile(data.filePath(QStringLiteral("bmp/loga/firma.bmp")), "logo");
    for (const QString &file : {QStringLiteral("DEF/_TEST.TXT"), QStringLiteral("bmp/zorv.bmp")})
        QFile::setPermissions(data.filePath(file), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);

    // First start: the folder does not exist yet.
    const QDir user(m_root->filePath(QStringLiteral("home/.local/share/ZorvPrinter")));
    QString error;
    QVERIFY2(PrepareProgramFolder(user.path(), data.path(), &error), qPrintable(error));
    QVERIFY(QFileInfo(user.filePath(QStringLiteral("Temp"))).isDir());
    QCOMPARE(readFile(user.filePath(QStringLiteral("DEF/_TEST.TXT"))), QByteArray("portrait"));
    QCOMPARE(readFile(user.filePath(QStringLiteral("DEF/_TESTU.TXT"))), QByteArray("landscape"));
    QCOMPARE(readFile(user.filePath(QStringLiteral("bmp/loga/firma.bmp"))), QByteArray("logo"));
    QVERIFY(!QFileInfo::exists(user.filePath(QStringLiteral("DEF/README"))));
    // The user's copies can be edited even though the installed files cannot.
    QVERIFY(QFileInfo(user.filePath(QStringLiteral("DEF/_TEST.TXT"))).permissions() & QFile::WriteOwner);

    // Later starts: the user's own files stay, missing ones come back.
    writeFile(user.filePath(QStringLiteral("DEF/_TEST.TXT")), "edited by the user");
    QVERIFY(QFile::remove(user.filePath(QStringLiteral("bmp/zorv.bmp"))));
    writeFile(user.filePath(QStringLiteral("Temp/WAITING.TXT")), "a report");
    QVERIFY2(PrepareProgramFolder(user.path(), data.path(), &error), qPrintable(error));
    QCOMPARE(readFile(user.filePath(QStringLiteral("DEF/_TEST.TXT"))), QByteArray("edited by the user"));
    QCOMPARE(readFile(user.filePath(QStringLiteral("bmp/zorv.bmp"))), QByteArray("picture"));
    QCOMPARE(readFile(user.filePath(QStringLiteral("Temp/WAITING.TXT"))), QByteArray("a report"));

    // A program folder that cannot be made says why.
    writeFile(m_root->filePath(QStringLiteral("blocked")), "a file, not a folder");
    QVERIFY(!PrepareProgramFolder(m_root->filePath(QStringLiteral("blocked")), data.path(), &error));
    QVERIFY(error.contains(QStringLiteral("blocked")));
}

void TestWatch::printsThroughCupsAndWaitsForAcceptance()
{
    if (!test::withCups())
        QSKIP("needs the private CUPS queues");
    const QString queue = QString::fromLatin1(test::Queue300);
    const QStringList before = spoolNow();
    writeFile(queuePath(QStringLiteral("R0001.TXT")), soak::makeReport(1, 3));
    writeFile(queuePath(QStringLiteral("R0002.TXT")), soak::makeReport(2, 1));
    writeFile(queuePath(QStringLiteral("R0003.TXT")), soak::makeBadReport(3));
    const QString dir = m_root->path();
    // Printed by processes of the program, as the watcher of --watch does.
    WatchMode::Options options = fastOptions();
    options.retryMs = 500;
    WatchMode watch(m_queue,
                    std::make_unique<ProcessPrinter>(
                        test::programPath(), QStringList{QStringLiteral("--dir"), dir, QStringLiteral("--printer"), queue}),
                    options);
    watch.setLogger([this](WatchMode::LogLevel, const QString &line) { m_log << line; });
    QSignalSpy failed(&watch, &WatchMode::printFailed);
    QSignalSpy printed(&watch, &WatchMode::reportPrinted);
    QSignalSpy rejected(&watch, &WatchMode::reportRejected);

    // A queue that does not accept jobs: Qt says nothing, CUPS does.
    lp(QStringLiteral("cupsreject"), {queue});
    watch.start();
    QVERIFY(failed.wait(30000));
    lp(QStringLiteral("cupsaccept"), {queue});
    QVERIFY2(m_log.last().contains(QStringLiteral("nevytlačila")), qPrintable(m_log.last()));
    QCOMPARE(jobsSince(before).size(), 0);

    QTRY_VERIFY_WITH_TIMEOUT(printed.size() == 2 && rejected.size() == 1, 60000);
    QCOMPARE(QDir(m_queue).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"CHYBY"});
    QCOMPARE(readFile(queuePath(QStringLiteral("CHYBY/R0003.TXT"))), soak::makeBadReport(3));
    const QStringList problems = soak::checkJobs(jobsSince(before), {{1, 3}, {2, 1}});
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
    // Each job is named after its report, though it was printed from TLAC.
    const QStringList titles = test::jobTitles(test::Queue300);
    QCOMPARE(titles.mid(titles.size() - 2), (QStringList{QStringLiteral("R0001.TXT"), QStringLiteral("R0002.TXT")}));
}

void TestWatch::printCommandNamesTheJob_data()
{
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<QString>("title");
    QTest::newRow("the report's name") << QStringList() << "FAKTURA.TXT";
    QTest::newRow("--title") << QStringList{"--title", "Faktúra 7/2024"} << "Faktúra 7/2024";
}

void TestWatch::printCommandNamesTheJob()
{
    QFETCH(QStringList, extra);
    QFETCH(QString, title);
    if (!test::withCups())
        QSKIP("needs the private CUPS queues");
    writeFile(queuePath(QStringLiteral("FAKTURA.TXT")), soak::makeReport(1, 1));
    QProcess p;
    p.start(test::programPath(), QStringList{QStringLiteral("--print"), queuePath(QStringLiteral("FAKTURA.TXT")),
                                             QStringLiteral("--printer"), QString::fromLatin1(test::Queue300),
                                             QStringLiteral("--dir"), m_root->path()} +
                                     extra);
    QVERIFY(p.waitForFinished(60000));
    QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
    QCOMPARE(test::lastJobTitle(test::Queue300), title);
}

using soak::cpuTicks;

void TestWatch::sigtermFinishesTheCurrentReport()
{
    if (!test::withCups())
        QSKIP("needs the private CUPS queues");
    const QStringList before = spoolNow();
    QProcess watch;
    watch.start(test::programPath(), {QStringLiteral("--watch"), QStringLiteral("--dir"), m_root->path(),
                                      QStringLiteral("--printer"), QString::fromLatin1(test::Queue300)});
    QVERIFY(watch.waitForStarted());
    QByteArray log;
    QTRY_VERIFY_WITH_TIMEOUT((log += watch.readAllStandardError()).contains("Sledovanie fronty"), 20000);
    const QString report = queuePath(QStringLiteral("VELKA.TXT"));
    writeFile(report, soak::makeReport(7, 300));
    // SIGTERM once the report is being printed (claimed into TLAC).
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(queuePath(QStringLiteral("TLAC/VELKA.TXT"))), 20000);
    QElapsedTimer clock;
    clock.start();
    watch.terminate();
    QVERIFY(watch.waitForFinished(20000));
    // Within the grace the report is finished; it is never cut short.
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    log += watch.readAllStandardError();
    QCOMPARE(watch.exitStatus(), QProcess::NormalExit);
    QCOMPARE(watch.exitCode(), 0);
    const QString text = QString::fromUtf8(log);
    QVERIFY2(text.contains(QStringLiteral("Zostava VELKA.TXT vytlačená (300 strán)")), qPrintable(text));
    // Stopped after the report, not before: the stop is the last thing said.
    QVERIFY2(text.indexOf(QStringLiteral("vytlačená")) > text.indexOf(QStringLiteral("Koniec sledovania")),
             qPrintable(text));
    QVERIFY(!QFileInfo::exists(report));
    const QStringList problems = soak::checkJobs(jobsSince(before), {{7, 300}});
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
}

void TestWatch::oneWatcherPerQueue()
{
    // A second watcher of the same queue would print every report twice: it
    // refuses to start. Another queue can be watched beside it.
    QProcess first;
    first.start(test::programPath(), {QStringLiteral("--watch"), QStringLiteral("--dir"), m_root->path()});
    QVERIFY(first.waitForStarted());
    QByteArray log;
    QTRY_VERIFY_WITH_TIMEOUT((log += first.readAllStandardError()).contains("Sledovanie fronty"), 20000);
    QProcess second;
    second.start(test::programPath(), {QStringLiteral("--watch"), QStringLiteral("--dir"), m_root->path()});
    QVERIFY(second.waitForFinished(20000));
    QCOMPARE(second.exitCode(), 1);
    QVERIFY(QString::fromUtf8(second.readAllStandardError()).contains(QStringLiteral("sa už sleduje")));

    QTemporaryDir other;
    QVERIFY(QDir().mkpath(other.filePath(QStringLiteral("Temp"))));
    QProcess beside;
    beside.start(test::programPath(), {QStringLiteral("--watch"), QStringLiteral("--dir"), other.path()});
    QByteArray besideLog;
    QTRY_VERIFY_WITH_TIMEOUT((besideLog += beside.readAllStandardError()).contains("Sledovanie fronty"), 20000);
    for (QProcess *p : {&first, &beside}) {
        p->terminate();
        QVERIFY(p->waitForFinished(20000));
        QCOMPARE(p->exitCode(), 0);
    }
}

void TestWatch::soakShort()
{
    if (!test::withCups())
        QSKIP("needs the private CUPS queues");
    soak::Config config;
    config.program = test::programPath();
    config.printer = QString::fromLatin1(test::Queue300);
    config.cupsDir = test::cupsDir();
    const soak::Result result = soak::run(config);
    QVERIFY2(result.problems.isEmpty(),
             qPrintable(result.problems.join(u'\n') + QStringLiteral("\n…") + result.log.right(1500)));
    QCOMPARE(result.printed, config.goodReports + config.slowReports);
    QCOMPARE(result.rejected, config.badReports);
    QCOMPARE(result.exitCode, 0);
}

void TestWatch::badArguments_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("with --print") << QStringList{"--watch", "--print", "x.txt"};
    QTest::newRow("with --render") << QStringList{"--watch", "--render", "x.txt", "--pdf", "x.pdf"};
    QTest::newRow("with --copies") << QStringList{"--watch", "--copies", "2"};
    QTest::newRow("with --no-printer") << QStringList{"--watch", "--no-printer"};
    QTest::newRow("unknown printer") << QStringList{"--watch", "--printer", "No Such Printer"};
    QTest::newRow("stray argument") << QStringList{"--watch", "Temp"};
    QTest::newRow("settle of 0 s") << QStringList{"--watch", "--settle", "0"};
    QTest::newRow("settle of an hour and more") << QStringList{"--watch", "--settle", "3601"};
    QTest::newRow("settle not a number") << QStringList{"--watch", "--settle", "dlho"};
    QTest::newRow("settle without --watch") << QStringList{"--settle", "5"};
}

void TestWatch::badArguments()
{
    QFETCH(QStringList, args);
    QProcess p;
    p.start(test::programPath(), args << QStringLiteral("--dir") << m_root->path());
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 2);
    // The reason, and where the options are listed: not the whole usage.
    const QStringList lines = QString::fromUtf8(p.readAllStandardError()).trimmed().split(u'\n');
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.last(), QStringLiteral("Zoznam volieb vypíše zorvprinter --help."));
    // Nothing was watched, so nothing was set up either.
    QVERIFY(!QFileInfo::exists(queuePath(QStringLiteral("CHYBY"))));
}

void TestWatch::printCommandReportsARefusedJob()
{
    if (!test::withCups())
        QSKIP("needs the private CUPS queues");
    const QString queue = QString::fromLatin1(test::Queue300);
    writeFile(queuePath(QStringLiteral("R0001.TXT")), soak::makeReport(1, 1));
    lp(QStringLiteral("cupsreject"), {queue});
    QProcess p;
    p.start(test::programPath(), {QStringLiteral("--print"), queuePath(QStringLiteral("R0001.TXT")),
                                  QStringLiteral("--printer"), queue, QStringLiteral("--dir"), m_root->path()});
    const bool finished = p.waitForFinished(60000);
    lp(QStringLiteral("cupsaccept"), {queue});
    QVERIFY(finished);
    const QString err = QString::fromUtf8(p.readAllStandardError());
    QCOMPARE(p.exitCode(), 1);
    QVERIFY2(err.contains(QStringLiteral("neprijala úlohu")), qPrintable(err));
}

QTEST_MAIN(TestWatch)
#include "tst_watch.moc"
