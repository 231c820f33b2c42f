// The report queue: which entries are reports, and when a report that its
// writer is still writing becomes finished. The settle rule runs on an
// injected clock with modification times set by hand; the writer rule runs
// with real processes that hold a report open, and with the folder's file
// events.
#include "queue/reportqueue.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace zorv;

namespace {

// Writes (or appends) bytes and gives the file the modification time `when`.
void writeFile(const QString &path, const QByteArray &bytes, const QDateTime &when, bool append = false)
{
    QFile f(path);
    QVERIFY(f.open(append ? QIODevice::Append : QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
    f.flush();
    QVERIFY(f.setFileTime(when, QFileDevice::FileModificationTime));
}

std::optional<QString> takenName(ReportQueue &queue,
                                 const std::function<bool(const QueuedReport &)> &skip = {})
{
    const std::optional<QueuedReport> report = queue.takeReady(skip);
    return report ? std::optional<QString>(report->name) : std::nullopt;
}

// A process of this machine that holds a file open while the test looks:
// "w" opens it for appending (a writer), "r" for reading (a file manager, a
// virus scanner). It writes its pieces with pauses, as a DOS application
// writes while it reads its data, and ends after `seconds`.
struct Holder {
    QProcess process;
    void start(const QString &path, const char *mode, int seconds)
    {
        const QString redirect = QString::fromLatin1(mode) == QLatin1String("w") ? QStringLiteral("3>>") : QStringLiteral("3<");
        const QString body = QString::fromLatin1(mode) == QLatin1String("w")
                                 ? QStringLiteral("for i in $(seq %1); do printf 'piece %s\\r\\n' $i >&3; sleep 1; done")
                                       .arg(seconds)
                                 : QStringLiteral("sleep %1").arg(seconds);
        process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"),
                                                  QStringLiteral("exec %1'%2'; echo open; %3")
                                                      .arg(redirect, path, body)});
        QVERIFY(process.waitForStarted());
        QVERIFY(process.waitForReadyRead(5000));
    }
    ~Holder()
    {
        process.kill();
        process.waitForFinished();
    }
};

} // namespace

class TestReportQueue : public QObject {
    Q_OBJECT

private slots:
    void init();
    void settleRule_data();
    void settleRule();
    void whichEntriesAreReports();
    void namesOfADosApplication();
    void takesTheFirstReadyInNameOrder();
    void skippedReportsDoNotBlockTheOthers();
    void missingFolder();
    void writerAndReaderProcesses();
    void closedByItsWriterIsTakenAtOnce();
    void closeThenRecreate();
    void writerEvidence_data();
    void writerEvidence();
    void leaseProbe();
    void listingFollowsTheFolder_data();
    void listingFollowsTheFolder();
    void walkGoesOnBehindTheLastTaken();
    void writerHeldReportIsAskedAgainOnlyAfterAnEvent_data();
    void writerHeldReportIsAskedAgainOnlyAfterAnEvent();
    void leaseProbeNeverHoldsUpAWriter();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QDateTime m_start;
    qint64 m_offsetMs = 0;
    QDateTime now() const { return m_start.addMSecs(m_offsetMs); }
    QString path(const QString &name) const { return QDir(m_dir->path()).filePath(name); }
    // The settle rule alone: no file events, no process list.
    std::unique_ptr<ReportQueue> settleQueue()
    {
        ReportQueue::Options options;
        options.clock = [this] { return now(); };
        options.findWriters = [](const QList<FileIdentity> &files) {
            return WriterLook{QList<std::optional<OpenWriter>>(files.size()), true};
        };
        options.probeLease = [](const QByteArray &, const FileIdentity &) { return LeaseAnswer::Unknown; };
        options.fileEvents = false;
        options.network = false;
        return std::make_unique<ReportQueue>(m_dir->path(), options);
    }
};

void TestReportQueue::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Whole seconds: some file systems keep no finer modification times.
    m_start = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() - 3600, Qt::UTC);
    m_offsetMs = 0;
}

void TestReportQueue::settleRule_data()
{
    // A report is written at `modified` (ms from the start of the test) and
    // then looked at several times. Each look: the clock advances by
    // `advance` ms; with `grow` > 0 that many bytes are appended first, and
    // the modification time moves to `modifiedAfterGrow` (relative to the
    // clock at that look; a share may keep an old or a future time).
    QTest::addColumn<qint64>("modified");
    QTest::addColumn<QList<int>>("advance");
    QTest::addColumn<QList<int>>("grow");
    QTest::addColumn<int>("modifiedAfterGrow");
    QTest::addColumn<QList<bool>>("ready");

    QTest::newRow("left alone for two seconds")
        << qint64(-2000) << QList<int>{0} << QList<int>{0} << 0 << QList<bool>{true};
    QTest::newRow("exactly one second old")
        << qint64(-1000) << QList<int>{0} << QList<int>{0} << 0 << QList<bool>{true};
    QTest::newRow("written just now, taken a tick later")
        << qint64(-300) << QList<int>{0, 1500} << QList<int>{0, 0} << 0 << QList<bool>{false, true};
    QTest::newRow("still growing with an old time stamp")
        << qint64(-5000) << QList<int>{0, 1500, 1500, 1500} << QList<int>{0, 10, 0, 0} << -5000
        << QList<bool>{true, false, true, true};
    QTest::newRow("growing, stamped at each write")
        << qint64(-300) << QList<int>{0, 1500, 1500, 1500} << QList<int>{0, 10, 10, 0} << 0
        << QList<bool>{false, false, false, true};
    QTest::newRow("time stamp in the future, size steady")
        << qint64(3600 * 1000) << QList<int>{0, 1500} << QList<int>{0, 0} << 0 << QList<bool>{false, true};
    // Looks in quick succession (watch mode looks again at once after each
    // report): a size seen twice within a few milliseconds proves nothing.
    QTest::newRow("time stamp in the future, quick looks")
        << qint64(3600 * 1000) << QList<int>{0, 10, 10, 10, 1000} << QList<int>{0, 0, 0, 0, 0} << 0
        << QList<bool>{false, false, false, false, true};
    QTest::newRow("time stamp in the future, growing")
        << qint64(3600 * 1000) << QList<int>{0, 1500, 1500, 1500} << QList<int>{0, 10, 10, 10} << 3600 * 1000
        << QList<bool>{false, false, false, false};
}

void TestReportQueue::settleRule()
{
    QFETCH(qint64, modified);
    QFETCH(QList<int>, advance);
    QFETCH(QList<int>, grow);
    QFETCH(int, modifiedAfterGrow);
    QFETCH(QList<bool>, ready);

    const QString report = path(QStringLiteral("ZOSTAVA.TXT"));
    writeFile(report, QByteArray(100, 'x'), m_start.addMSecs(modified));
    const auto queue = settleQueue();
    for (int i = 0; i < ready.size(); ++i) {
        m_offsetMs += advance.at(i);
        if (grow.at(i) > 0)
            writeFile(report, QByteArray(grow.at(i), 'y'), now().addMSecs(modifiedAfterGrow), true);
        const std::optional<QString> taken = takenName(*queue);
        QVERIFY2(taken.has_value() == ready.at(i), qPrintable(QStringLiteral("look %1").arg(i + 1)));
        if (taken)
            QCOMPARE(*taken, QStringLiteral("ZOSTAVA.TXT"));
    }
}

void TestReportQueue::whichEntriesAreReports()
{
    // Only regular files are reports: a folder fails every read, a link would
    // print a file from outside the queue, a FIFO would hang whoever opens it.
    const QDir dir(m_dir->path());
    const QDateTime old = m_start.addSecs(-60);
    for (const char *name : {"A.TXT", "b.Txt", "c.txt", ".hidden.txt", "d.txt.bak", "e.text", "txt"})
        writeFile(dir.filePath(QString::fromLatin1(name)), "x", old);
    QVERIFY(dir.mkdir(QStringLiteral("folder.txt")));
    QVERIFY(dir.mkdir(QStringLiteral("CHYBY")));
    QVERIFY(QFile::link(QStringLiteral("/etc/hostname"), dir.filePath(QStringLiteral("link.txt"))));
    QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("pipe.txt"))).constData(), 0600), 0);
    QFile::setPermissions(dir.filePath(QStringLiteral("c.txt")), QFile::ReadOwner);

    const auto queue = settleQueue();
    QSignalSpy notices(queue.get(), &ReportQueue::notice);
    QStringList names;
    for (int look = 0; look < 2; ++look) {
        names.clear();
        for (const QueuedReport &report : queue->reports())
            names << report.name;
    }
    QCOMPARE(names, QStringList({".hidden.txt", "A.TXT", "b.Txt", "c.txt"}));
    // Each of the others is told once, not at every look.
    QCOMPARE(notices.size(), 3);
    QString told;
    for (const QList<QVariant> &n : notices)
        told += n.at(0).toString() + u'\n';
    for (const char *expected : {"folder.txt vo fronte nie je zostava (priečinok)",
                                 "link.txt vo fronte nie je zostava (odkaz)",
                                 "pipe.txt vo fronte nie je zostava (rúra FIFO)"})
        QVERIFY2(told.contains(QString::fromUtf8(expected)), qPrintable(told));
    // The FIFO is never taken, and looking at it never blocks.
    m_offsetMs += 5000;
    QCOMPARE(takenName(*queue), std::optional<QString>(QStringLiteral(".hidden.txt")));
}

void TestReportQueue::namesOfADosApplication()
{
    // DOS writes names in its own code page: "ÚČTY.TXT" in 852 is not UTF-8.
    const QByteArray raw("\xE9\xAC" "TY.TXT");
    const QByteArray native = QFile::encodeName(m_dir->path()) + '/' + raw;
    {
        QFile f;
        const int fd = ::open(native.constData(), O_WRONLY | O_CREAT, 0644);
        QVERIFY(fd >= 0);
        QVERIFY(f.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle));
        f.write("report\r\n");
    }
    struct timespec times[2] = {{0, UTIME_OMIT}, {m_start.toSecsSinceEpoch() - 60, 0}};
    QCOMPARE(::utimensat(AT_FDCWD, native.constData(), times, 0), 0);
    writeFile(path(QStringLiteral("Žltý kôň.txt")), "utf-8 name", m_start.addSecs(-60));

    const auto queue = settleQueue();
    const std::optional<QueuedReport> first = queue->takeReady();
    QVERIFY(first);
    QCOMPARE(first->name, QStringLiteral("ÚČTY.TXT"));
    QCOMPARE(first->rawName, raw);
    QCOMPARE(first->nativePath, native);
    QVERIFY(first->identity.isValid());
    QCOMPARE(first->identity.size, qint64(8));
    QCOMPARE(::unlink(native.constData()), 0);
    QCOMPARE(takenName(*queue), std::optional<QString>(QStringLiteral("Žltý kôň.txt")));
}

void TestReportQueue::takesTheFirstReadyInNameOrder()
{
    writeFile(path(QStringLiteral("a.txt")), "fresh", now());
    writeFile(path(QStringLiteral("B.TXT")), "old", now().addSecs(-10));
    writeFile(path(QStringLiteral("c.txt")), "old", now().addSecs(-10));
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("0.txt")));

    const auto queue = settleQueue();
    QCOMPARE(takenName(*queue), std::optional<QString>(QStringLiteral("B.TXT")));
    QVERIFY(QFile::remove(path(QStringLiteral("B.TXT"))));
    QCOMPARE(takenName(*queue), std::optional<QString>(QStringLiteral("c.txt")));
    m_offsetMs += 1500;
    QCOMPARE(takenName(*queue), std::optional<QString>(QStringLiteral("a.txt")));
}

void TestReportQueue::skippedReportsDoNotBlockTheOthers()
{
    for (const char *name : {"a.txt", "b.txt", "c.txt"})
        writeFile(path(QString::fromLatin1(name)), "x", now().addSecs(-10));
    const auto queue = settleQueue();
    const QSet<QString> skipped{QStringLiteral("a.txt"), QStringLiteral("b.txt")};
    const auto skip = [&skipped](const QueuedReport &report) { return skipped.contains(report.name); };
    QCOMPARE(takenName(*queue, skip), std::optional<QString>(QStringLiteral("c.txt")));
    QVERIFY(QFile::remove(path(QStringLiteral("c.txt"))));
    QCOMPARE(takenName(*queue, skip), std::nullopt);
}

void TestReportQueue::missingFolder()
{
    const QString gone = path(QStringLiteral("Temp"));
    ReportQueue queue(gone);
    QVERIFY(!queue.folderExists());
    QVERIFY(queue.reports().isEmpty());
    QCOMPARE(queue.takeReady(), std::nullopt);
    QVERIFY(QDir().mkdir(gone));
    QVERIFY(queue.folderExists());
    // Made after the queue was: its writers' closes are heard all the same.
    writeFile(QDir(gone).filePath(QStringLiteral("a.txt")), "x", QDateTime::currentDateTimeUtc());
    QVERIFY(queue.reports().size() == 1);
    QSignalSpy woken(&queue, &ReportQueue::writerFinished);
    writeFile(QDir(gone).filePath(QStringLiteral("b.txt")), "y", QDateTime::currentDateTimeUtc());
    QVERIFY(woken.wait(2000));
}

void TestReportQueue::writerAndReaderProcesses()
{
    // A report written over a while by another process, as a DOS emulator
    // writes it: open the whole time, the modification time old (the emulator
    // keeps the bytes in its own buffer). It is not taken however long the
    // writer pauses; a reader holding it open does not hold it back.
    const QString report = path(QStringLiteral("POMALY.TXT"));
    const QString read = path(QStringLiteral("CITANY.TXT"));
    writeFile(report, QByteArray(), QDateTime::currentDateTimeUtc().addSecs(-60));
    writeFile(read, "finished\r\n", QDateTime::currentDateTimeUtc().addSecs(-60));
    ReportQueue::Options options;
    options.clock = [] { return QDateTime::currentDateTimeUtc().addSecs(3600); };
    ReportQueue queue(m_dir->path(), options);
    Holder writer, reader;
    writer.start(report, "w", 4);
    reader.start(read, "r", 4);
    QCOMPARE(takenName(queue), std::optional<QString>(QStringLiteral("CITANY.TXT")));
    QVERIFY(QFile::remove(read));
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(takenName(queue), std::nullopt);
        QTest::qWait(700);
    }
    QVERIFY(writer.process.waitForFinished(10000));
    // Its close is heard from the event loop.
    std::optional<QueuedReport> taken;
    QTRY_VERIFY_WITH_TIMEOUT((taken = queue.takeReady()).has_value(), 2000);
    QCOMPARE(taken->name, QStringLiteral("POMALY.TXT"));
    QCOMPARE(taken->identity.size, QFileInfo(report).size());
    QVERIFY(taken->identity.size >= 4 * 9);
}

void TestReportQueue::closedByItsWriterIsTakenAtOnce()
{
    // Written just now: the settle rule would wait a second. The writer's
    // close says it is finished, and wakes the owner to look now.
    ReportQueue::Options options;
    options.clock = [this] { return now(); };
    ReportQueue queue(m_dir->path(), options);
    QVERIFY(queue.fileEventsActive());
    QSignalSpy woken(&queue, &ReportQueue::writerFinished);
    writeFile(path(QStringLiteral("RYCHLY.TXT")), "done\r\n", now());
    QVERIFY(woken.wait(2000));
    QCOMPARE(woken.size(), 1);
    QCOMPARE(takenName(queue), std::optional<QString>(QStringLiteral("RYCHLY.TXT")));
    // A file of another name (no report) wakes nobody.
    writeFile(path(QStringLiteral("notes.dat")), "x", now());
    QVERIFY(!woken.wait(300));
}

void TestReportQueue::closeThenRecreate()
{
    // A DOS emulator re-creating a report that exists: it opens and closes
    // the old file (a close while the old content is there), then empties
    // it and writes the new one, closing it only at the end. The old content
    // was taken already (and is shown); the close must not make it a new
    // report, and the new one is taken only when its writer is done.
    const QString report = path(QStringLiteral("TLAC.TXT"));
    writeFile(report, "old report\r\n", QDateTime::currentDateTimeUtc().addSecs(-60));
    ReportQueue::Options options;
    options.clock = [] { return QDateTime::currentDateTimeUtc(); };
    ReportQueue queue(m_dir->path(), options);
    const std::optional<QueuedReport> old = queue.takeReady();
    QVERIFY(old);
    const auto shown = [&old](const QueuedReport &r) { return r.identity == old->identity; };

    QSignalSpy woken(&queue, &ReportQueue::writerFinished);
    {
        QFile touchOnly(report); // opened for writing and closed without a byte
        QVERIFY(touchOnly.open(QIODevice::ReadWrite));
    }
    QVERIFY(woken.wait(2000));
    QCOMPARE(takenName(queue, shown), std::nullopt);

    Holder writer;
    QVERIFY(QFile::resize(report, 0));
    writer.start(report, "w", 3);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(takenName(queue, shown), std::nullopt);
        QTest::qWait(500);
    }
    QVERIFY(writer.process.waitForFinished(10000));
    QTRY_VERIFY_WITH_TIMEOUT(woken.size() >= 2, 2000);
    const std::optional<QueuedReport> fresh = queue.takeReady(shown);
    QVERIFY(fresh);
    QVERIFY(fresh->identity != old->identity);
    QCOMPARE(fresh->identity.size, QFileInfo(report).size());
}

void TestReportQueue::writerEvidence_data()
{
    // A report finished by the old rule (its modification time an hour old)
    // is looked at at the given seconds; what the kernel's lease and the
    // process list say decides whether each look takes it. The settle time
    // for writers that cannot be seen is 10 s.
    QTest::addColumn<int>("lease"); // LeaseAnswer
    QTest::addColumn<bool>("processWriter");
    QTest::addColumn<bool>("everyProcessSeen");
    QTest::addColumn<bool>("network");
    QTest::addColumn<int>("size");
    QTest::addColumn<QList<int>>("looks"); // seconds from the first look
    QTest::addColumn<int>("growsAt");      // the report grows just before the look at this second; -1 never
    QTest::addColumn<bool>("takeEarly");
    QTest::addColumn<QList<bool>>("taken");

    const int no = int(LeaseAnswer::NoWriter), yes = int(LeaseAnswer::Writer), unknown = int(LeaseAnswer::Unknown);
    QTest::newRow("lease granted: no writer, taken at once")
        << no << false << false << false << 100 << QList<int>{0} << -1 << false << QList<bool>{true};
    QTest::newRow("lease refused: written, never taken")
        << yes << false << false << false << 100 << QList<int>{0, 10, 70} << -1 << false
        << QList<bool>{false, false, false};
    QTest::newRow("lease refused though every process was read")
        << yes << false << true << false << 100 << QList<int>{0, 70} << -1 << false << QList<bool>{false, false};
    QTest::newRow("no lease, a process of this user writes")
        << unknown << true << false << false << 100 << QList<int>{0, 70} << -1 << false << QList<bool>{false, false};
    QTest::newRow("no lease, every process read, none writes")
        << unknown << false << true << false << 100 << QList<int>{0} << -1 << false << QList<bool>{true};
    QTest::newRow("writer cannot be seen: taken after 10 s unchanged")
        << unknown << false << false << false << 100 << QList<int>{0, 5, 9, 10} << -1 << false
        << QList<bool>{false, false, false, true};
    QTest::newRow("writer cannot be seen, grows: 10 s from the change")
        << unknown << false << false << false << 100 << QList<int>{0, 6, 12, 15, 16} << 6 << false
        << QList<bool>{false, false, false, false, true};
    QTest::newRow("writer cannot be seen, 0 bytes: a minute")
        << unknown << false << false << false << 0 << QList<int>{0, 10, 30, 59, 60} << -1 << false
        << QList<bool>{false, false, false, false, true};
    QTest::newRow("network folder: a granted lease says nothing")
        << no << false << true << true << 100 << QList<int>{0, 9, 10} << -1 << false << QList<bool>{false, false, true};
    QTest::newRow("network folder, a writer of this machine")
        << no << true << true << true << 100 << QList<int>{0, 70} << -1 << false << QList<bool>{false, false};
    QTest::newRow("taken early to be claimed: writer cannot be seen")
        << unknown << false << false << false << 0 << QList<int>{0} << -1 << true << QList<bool>{true};
    QTest::newRow("taken early to be claimed: never while the lease is refused")
        << yes << false << false << false << 100 << QList<int>{0, 70} << -1 << true << QList<bool>{false, false};
}

void TestReportQueue::writerEvidence()
{
    QFETCH(int, lease);
    QFETCH(bool, processWriter);
    QFETCH(bool, everyProcessSeen);
    QFETCH(bool, network);
    QFETCH(int, size);
    QFETCH(QList<int>, looks);
    QFETCH(int, growsAt);
    QFETCH(bool, takeEarly);
    QFETCH(QList<bool>, taken);

    const QString report = path(QStringLiteral("ZDIEL.TXT"));
    writeFile(report, QByteArray(size, 'x'), m_start.addSecs(-3600));
    ReportQueue::Options options;
    options.clock = [this] { return now(); };
    options.fileEvents = false;
    options.network = network;
    options.settleMs = 10000;
    int probes = 0;
    options.probeLease = [&](const QByteArray &nativePath, const FileIdentity &identity) {
        ++probes;
        // Asked about the file as it is now.
        if (IdentityOf(nativePath) != identity)
            qWarning("probed a stale identity");
        return LeaseAnswer(lease);
    };
    options.findWriters = [&](const QList<FileIdentity> &files) {
        WriterLook look{QList<std::optional<OpenWriter>>(files.size()), everyProcessSeen};
        if (processWriter)
            look.writers[0] = OpenWriter{4711, QStringLiteral("dosbox")};
        return look;
    };
    ReportQueue queue(m_dir->path(), options);
    for (int i = 0; i < looks.size(); ++i) {
        m_offsetMs = qint64(looks.at(i)) * 1000;
        if (looks.at(i) == growsAt)
            writeFile(report, "more\r\n", m_start.addSecs(-3600), true);
        const std::optional<QueuedReport> got =
            queue.takeReady({}, takeEarly ? ReportQueue::Unseen::TakeEarly : ReportQueue::Unseen::Wait);
        QVERIFY2(got.has_value() == taken.at(i), qPrintable(QStringLiteral("look at %1 s").arg(looks.at(i))));
        if (got) {
            // Taken early only when the writer could not be ruled out.
            const bool ruledOut = lease == int(LeaseAnswer::NoWriter) && !network;
            QCOMPARE(got->writerRuledOut, !takeEarly || ruledOut || everyProcessSeen);
        }
    }
    // A network folder's lease is never asked.
    if (network)
        QCOMPARE(probes, 0);
}

void TestReportQueue::leaseProbe()
{
    // The kernel's own answer: a file of this user that a process holds open
    // for writing is refused a read lease; one held open for reading is not;
    // the answer is about the file that was decided on, not a new one under
    // its name.
    const QString written = path(QStringLiteral("PISE.TXT"));
    const QString read = path(QStringLiteral("CITA.TXT"));
    writeFile(written, "a\r\n", QDateTime::currentDateTimeUtc());
    writeFile(read, "b\r\n", QDateTime::currentDateTimeUtc());
    const FileIdentity writtenId = IdentityOf(QFile::encodeName(written));
    QCOMPARE(ProbeLease(QFile::encodeName(written), writtenId), LeaseAnswer::NoWriter);
    {
        Holder writer, reader;
        writer.start(written, "w", 3);
        reader.start(read, "r", 3);
        QCOMPARE(ProbeLease(QFile::encodeName(written), IdentityOf(QFile::encodeName(written))), LeaseAnswer::Writer);
        QCOMPARE(ProbeLease(QFile::encodeName(read), IdentityOf(QFile::encodeName(read))), LeaseAnswer::NoWriter);
    }
    // Written anew under the same name: the old identity is not this file.
    // (The old one is kept aside: a removed file's inode may be given to the
    // next one at once.)
    QVERIFY(QFile::rename(written, path(QStringLiteral("STARY.TXT"))));
    writeFile(written, "new\r\n", QDateTime::currentDateTimeUtc());
    QCOMPARE(ProbeLease(QFile::encodeName(written), writtenId), LeaseAnswer::Unknown);
    QCOMPARE(ProbeLease(QFile::encodeName(path(QStringLiteral("ZIADNY.TXT"))), writtenId), LeaseAnswer::Unknown);
    // The folder of the tests is a local one.
    QCOMPARE(NetworkFileSystemOf(m_dir->path()), QString());
}

void TestReportQueue::listingFollowsTheFolder_data()
{
    // What happens to a queue of A.TXT, b.txt and c.txt between two looks.
    QTest::addColumn<QString>("change");
    QTest::newRow("a report written") << "write new.txt";
    QTest::newRow("a report removed") << "remove b.txt";
    QTest::newRow("renamed in the queue") << "rename A.TXT z.txt";
    QTest::newRow("moved out of the queue") << "rename A.TXT ../out.txt";
    QTest::newRow("moved into the queue") << "movein IN.TXT";
    QTest::newRow("written on") << "append b.txt";
    QTest::newRow("touched") << "touch b.txt";
    QTest::newRow("written anew under its name") << "replace c.txt";
    QTest::newRow("replaced by a folder") << "folder c.txt";
    QTest::newRow("a link named like a report") << "link l.txt";
    QTest::newRow("a second name for a report") << "hardlink b.txt h.txt";
    QTest::newRow("a file that is no report") << "write notes.dat";
    QTest::newRow("many at once") << "write d.txt;remove A.TXT;append c.txt;rename b.txt B2.TXT;write e.txt";
}

void TestReportQueue::listingFollowsTheFolder()
{
    // A queue told by the folder's file events keeps its listing between
    // looks: after any change it holds what a full listing finds, without
    // listing the folder again.
    QFETCH(QString, change);
    const QDir dir(m_dir->path());
    QVERIFY(dir.mkdir(QStringLiteral("q")));
    const QDir q(dir.filePath(QStringLiteral("q")));
    for (const char *name : {"A.TXT", "b.txt", "c.txt"})
        writeFile(q.filePath(QString::fromLatin1(name)), QByteArray(name) + "\r\n", m_start);
    writeFile(dir.filePath(QStringLiteral("in.txt")), "in\r\n", m_start);

    ReportQueue::Options told;
    told.clock = [this] { return now(); };
    ReportQueue queue(q.path(), told);
    QVERIFY(queue.fileEventsActive());
    ReportQueue::Options listed = told;
    listed.fileEvents = false;
    ReportQueue reference(q.path(), listed);
    QSignalSpy notices(&queue, &ReportQueue::notice);

    auto described = [](const QList<QueuedReport> &reports) {
        QStringList lines;
        for (const QueuedReport &r : reports)
            lines << QStringLiteral("%1 %2 %3 %4 %5")
                         .arg(r.name, QString::fromUtf8(r.nativePath))
                         .arg(r.identity.size)
                         .arg(r.identity.inode)
                         .arg(r.identity.modifiedNs);
        return lines;
    };
    QCOMPARE(described(queue.reports()), described(reference.reports()));
    QCOMPARE(queue.fullListings(), quint64(1));

    for (const QString &step : change.split(u';')) {
        const QStringList w = step.split(u' ');
        const QString a = q.filePath(w.at(1));
        if (w.at(0) == QLatin1String("write")) {
            writeFile(a, "new\r\n", m_start);
        } else if (w.at(0) == QLatin1String("remove")) {
            QVERIFY(QFile::remove(a));
        } else if (w.at(0) == QLatin1String("rename")) {
            QVERIFY(QFile::rename(a, q.filePath(w.at(2))));
        } else if (w.at(0) == QLatin1String("movein")) {
            QVERIFY(QFile::rename(dir.filePath(QStringLiteral("in.txt")), a));
        } else if (w.at(0) == QLatin1String("append")) {
            writeFile(a, "more\r\n", m_start, true);
        } else if (w.at(0) == QLatin1String("touch")) {
            QFile f(a);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.setFileTime(m_start.addSecs(5), QFileDevice::FileModificationTime));
        } else if (w.at(0) == QLatin1String("replace")) {
            QVERIFY(QFile::remove(a));
            writeFile(a, "another report\r\n", m_start);
        } else if (w.at(0) == QLatin1String("folder")) {
            QVERIFY(QFile::remove(a));
            QVERIFY(q.mkdir(w.at(1)));
        } else if (w.at(0) == QLatin1String("link")) {
            QVERIFY(QFile::link(q.filePath(QStringLiteral("b.txt")), a));
        } else if (w.at(0) == QLatin1String("hardlink")) {
            QCOMPARE(::link(QFile::encodeName(a).constData(), QFile::encodeName(q.filePath(w.at(2))).constData()), 0);
        }
    }
    // Looked at at once: the events that came before are all read.
    QCOMPARE(described(queue.reports()), described(reference.reports()));
    QCOMPARE(queue.fullListings(), quint64(1));
    if (change.startsWith(QLatin1String("folder")) || change.startsWith(QLatin1String("link"))) {
        QCOMPARE(notices.size(), 1);
        QVERIFY(notices.first().first().toString().contains(QStringLiteral("nie je zostava")));
    }

    // The folder made anew: listed whole once more.
    QVERIFY(QDir(q.path()).removeRecursively());
    QVERIFY(dir.mkdir(QStringLiteral("q")));
    writeFile(q.filePath(QStringLiteral("NOVY.TXT")), "x", m_start);
    QCOMPARE(described(queue.reports()), described(reference.reports()));
    QCOMPARE(queue.fullListings(), quint64(2));
}

void TestReportQueue::walkGoesOnBehindTheLastTaken()
{
    // Taking several in one look walks the folder once: each call goes on
    // behind the report taken before.
    for (const char *name : {"a.txt", "B.TXT", "c.txt", "d.txt"})
        writeFile(path(QString::fromLatin1(name)), "x", now().addSecs(-10));
    const auto queue = settleQueue();
    QStringList walk;
    std::optional<QueuedReport> taken;
    while ((taken = queue->takeReady({}, ReportQueue::Unseen::Wait, taken ? &*taken : nullptr))) {
        walk << taken->name;
        if (walk.size() == 2)
            writeFile(path(QStringLiteral("0.txt")), "x", now().addSecs(-10)); // ahead of the walk
    }
    QCOMPARE(walk, QStringList({"a.txt", "B.TXT", "c.txt", "d.txt"}));
    QCOMPARE(takenName(*queue), std::optional<QString>(QStringLiteral("0.txt")));
}

void TestReportQueue::writerHeldReportIsAskedAgainOnlyAfterAnEvent_data()
{
    QTest::addColumn<bool>("fileEvents");
    QTest::newRow("told by file events") << true;
    QTest::newRow("without file events") << false;
}

void TestReportQueue::writerHeldReportIsAskedAgainOnlyAfterAnEvent()
{
    // Thousands of reports may wait for their writers: one whose writer held
    // it at the last look is not asked again until an event says that
    // something happened to it. Without events it is asked at every look.
    QFETCH(bool, fileEvents);
    const QString report = path(QStringLiteral("DRZANY.TXT"));
    writeFile(report, "x\r\n", m_start.addSecs(-60));
    bool held = true;
    int probes = 0;
    ReportQueue::Options options;
    options.clock = [this] { return now(); };
    options.fileEvents = fileEvents;
    options.probeLease = [&](const QByteArray &, const FileIdentity &) {
        ++probes;
        return held ? LeaseAnswer::Writer : LeaseAnswer::NoWriter;
    };
    ReportQueue queue(m_dir->path(), options);
    for (int look = 1; look <= 4; ++look) {
        m_offsetMs += 1500;
        QCOMPARE(takenName(queue), std::nullopt);
        QCOMPARE(probes, fileEvents ? 1 : look);
    }
    // Its writer writes on and closes it (an event), and has let it go.
    writeFile(report, "more\r\n", m_start.addSecs(-60), true);
    held = false;
    if (!fileEvents) {
        // Without its close heard, a size that changed waits a look.
        m_offsetMs += 1500;
        QCOMPARE(takenName(queue), std::nullopt);
    }
    m_offsetMs += 1500;
    QCOMPARE(takenName(queue), std::optional<QString>(QStringLiteral("DRZANY.TXT")));
    QCOMPARE(probes, fileEvents ? 2 : 5);
}

void TestReportQueue::leaseProbeNeverHoldsUpAWriter()
{
    // A writer that opens the report while a probe holds its lease waits
    // for the probe to drop it, and the probe's process is told by a signal
    // whose default would end it. Probes as fast as they come against a
    // writer that opens and closes the file as fast as it can: the writer is
    // done in about the time it takes alone, and this process lives on.
    const QString report = path(QStringLiteral("CASTO.TXT"));
    writeFile(report, "x\r\n", QDateTime::currentDateTimeUtc());
    QProcess writer;
    writer.start(QStringLiteral("/bin/sh"),
                 {QStringLiteral("-c"), QStringLiteral("i=0; while [ $i -lt 3000 ]; do echo $i >> '%1'; i=$((i+1)); done")
                                            .arg(report)});
    QVERIFY(writer.waitForStarted());
    QElapsedTimer clock;
    clock.start();
    int probes = 0;
    while (writer.state() != QProcess::NotRunning && clock.elapsed() < 60000) {
        ProbeLease(QFile::encodeName(report), IdentityOf(QFile::encodeName(report)));
        ++probes;
        if (probes % 200 == 0)
            QCoreApplication::processEvents();
    }
    // Already over when the event loop saw it end: waitForFinished() then says false.
    QVERIFY(writer.state() == QProcess::NotRunning || writer.waitForFinished(60000));
    QCOMPARE(writer.exitCode(), 0);
    QVERIFY(probes > 100);
    // Every line arrived: no open of the writer failed or was lost.
    QFile f(report);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll().count('\n'), 3001);
    // The lease-break time is 45 s by default: a writer held up even once
    // would have taken that long.
    QVERIFY2(clock.elapsed() < 40000, qPrintable(QString::number(clock.elapsed())));
}

QTEST_GUILESS_MAIN(TestReportQueue)
#include "tst_reportqueue.moc"
