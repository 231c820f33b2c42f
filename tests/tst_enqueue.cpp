// Reports that come in as a stream (a DOS emulator's printer port piped into
// `zorvprinter --enqueue`): the real program, fed through a pipe, watched
// with inotify on the queue as a watcher sees it. The report's name appears
// once, by a rename, with all its bytes; nothing half written ever stays.
#include "enqueue/reportnames.h"
#include "watchprocess.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <unistd.h>

using namespace zorv;

namespace {

using zorv::test::readFile;

// Everything in a folder, hidden files included.
QStringList entries(const QString &folder)
{
    // The listing includes hidden and system entries, so a dot-named temporary file left in the
    // queue also shows up and fails any comparison with an exact list.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// The file events of a folder, as a watcher gets them; a report's content is
// read the moment its name appears.
struct FolderEvents {
    struct Event {
        quint32 mask;
        QString name;
        QByteArray content; // for a name that appeared: the file as it was then
    };
    QString folder;
    // The inotify descriptor; it stays -1 until the constructor sets it and is closed in the
    // destructor, which also drops the watch.
    int fd = -1;
    QList<Event> events;

    explicit FolderEvents(const QString &path) : folder(path)
    {
        // IN_NONBLOCK makes read() fail instead of block once every queued event is taken, which
        // is how the loop in take() ends.
        fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        // IN_CREATE and IN_MOVED_TO are where a name appears in the folder; IN_MODIFY and
        // IN_CLOSE_WRITE show which name the bytes were written under.
        inotify_add_watch(fd, QFile::encodeName(path).constData(),
                          IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE);
    }
    ~FolderEvents() { ::close(fd); }
    // Takes the events that came, waiting up to ms for the first.
    void take(int ms = 0)
    {
        pollfd p{fd, POLLIN, 0};
        // A timeout or error leaves the events as they were; with ms at 0 this only collects what
        // is already queued.
        if (::poll(&p, 1, ms) <= 0)
            return;
        // Aligned for inotify_event so the records can be read in place by the cast below.
        alignas(inotify_event) char buffer[16384];
        for (;;) {
            // Reads again and again until the non-blocking descriptor is empty, so events that
            // arrive while reading are taken in the same call.
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got <= 0)
                return;
            for (ssize_t at = 0; at < got;) {
                const auto *e = reinterpret_cast<const inotify_event *>(buffer + at);
                // A zero len marks an event about the watched folder itself, which carries no
                // name.
                Event event{e->mask, e->len ? QFile::decodeName(e->name) : QString(), {}};
                // The file is read at once, so a name that appeared by rename carries whatever the
                // file held at that moment, which is what a watcher would have seen.
                if (e->mask & (IN_MOVED_TO | IN_CREATE))
                    event.content = readFile(folder + u'/' + event.name);
                events << event;
                // Records are variable in length: the fixed header plus len bytes of NUL-padded
                // name.
                at += ssize_t(sizeof(inotify_event) + e->len);
            }
        }
    }
    // All events for that exact name, in arrival order.
    QList<Event> about(const QString &name) const
    {
        QList<Event> found;
        for (const Event &e : events) {
            if (e.name == name)
                found << e;
        }
        return found;
    }
};

// Runs the real program with --enqueue and feeds it a report on standard input.
struct Enqueue {
    QProcess process;
    void start(const QString &dir, const QStringList &more = {})
    {
        // The extra options come after --dir, such as --name with the report's name.
        process.start(test::programPath(), QStringList{QStringLiteral("--enqueue"), QStringLiteral("--dir"), dir} + more);
        QVERIFY(process.waitForStarted());
    }
    // Feeds the whole input at once and waits for the end.
    void run(const QString &dir, const QByteArray &input, const QStringList &more = {})
    {
        start(dir, more);
        process.write(input);
        // Closing standard input is the end of the report; without it the program would keep
        // waiting and the wait below would run out.
        process.closeWriteChannel();
        QVERIFY(process.waitForFinished(30000));
    }
    // Takes all of standard error, so a second call returns only what came after the first.
    QString said() { return QString::fromUtf8(process.readAllStandardError()); }
};

// Lines are numbered from 1 and carry the tag, so two reports of the same length still differ;
// each line also holds bytes above 127 and ends in CR LF. For example, report(2, 'A') is two such
// lines.
QByteArray report(int lines, char tag)
{
    QByteArray text;
    for (int i = 1; i <= lines; ++i)
        text += "Riadok " + QByteArray::number(i) + " zostavy " + tag + "  \x8a\xa7\xd8\r\n";
    return text;
}

} // namespace

class TestEnqueue : public QObject {
    Q_OBJECT

private slots:
    void namesFromJobTitles_data();
    void namesFromJobTitles();
    void slowProducerAppearsOnceWhole();
    void sameNameTwiceKeepsBoth_data();
    void sameNameTwiceKeepsBoth();
    void emptyInputQueuesNothing();
    void failuresLeaveNothing_data();
    void failuresLeaveNothing();
    void stopSignalLeavesNothing();
};

void TestEnqueue::namesFromJobTitles_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("name"); // empty: not a usable name
    QTest::newRow("a DOS name") << "FAKTURA.TXT" << "FAKTURA.TXT";
    QTest::newRow("lower case, as lp names a file") << "faktura.txt" << "FAKTURA.TXT";
    QTest::newRow("no extension") << "zostava" << "ZOSTAVA.TXT";
    QTest::newRow("another extension") << "VYKAZ.PRN" << "VYKAZ.TXT";
    QTest::newRow("a DOS short name") << "ZOSTAV~1.TXT" << "ZOSTAV~1.TXT";
    QTest::newRow("a Samba printer share's job") << "smbprn.00000012 FAKTURA.TXT" << "FAKTURA.TXT";
    QTest::newRow("a file printed to a Samba printer share")
        << "smbprn.00000001 Remote Downlevel Document FAKTURA.TXT" << "FAKTURA.TXT";
    QTest::newRow("a Samba printer share's job without a name")
        << "smbprn.00000002 Remote Downlevel Document" << "";
    QTest::newRow("a Windows path") << "C:\\DOS\\UCTO\\FAKTURA.TXT" << "FAKTURA.TXT";
    QTest::newRow("a path") << "/home/ucto/faktura.txt" << "FAKTURA.TXT";
    QTest::newRow("standard input") << "(stdin)" << "";
    QTest::newRow("a Windows document") << "smbprn.00000013 Remote Downlevel Document" << "";
    QTest::newRow("stem too long") << "MESACNYVYKAZ.TXT" << "";
    QTest::newRow("extension too long") << "VYKAZ.TEXT" << "";
    QTest::newRow("two dots") << "A.B.TXT" << "";
    QTest::newRow("diacritics") << "Výkaz.txt" << "";
    QTest::newRow("a space") << "MOJ VYKAZ.TXT" << "";
    QTest::newRow("a DOS device") << "PRN.TXT" << "";
    QTest::newRow("another DOS device") << "lpt1" << "";
    QTest::newRow("hidden") << ".TXT" << "";
    QTest::newRow("a drive") << "C:ZOSTAVA.TXT" << "";
    QTest::newRow("empty") << "" << "";
}

void TestEnqueue::namesFromJobTitles()
{
    QFETCH(QString, title);
    QFETCH(QString, name);
    QCOMPARE(ReportNameFromTitle(title), name);
}

void TestEnqueue::slowProducerAppearsOnceWhole()
{
    // A DOS emulator prints into the pipe in pieces with pauses, as its
    // program computes the report; the queue must show nothing named like a
    // report until all of it is there.
    QTemporaryDir root;
    // --dir is given the root, and the program writes into its Temp folder.
    const QString queue = root.filePath(QStringLiteral("Temp"));
    QVERIFY(QDir().mkpath(queue));
    // Watched before the program starts, so no event of it is missed.
    FolderEvents events(queue);
    const QByteArray whole = report(300, 'A');
    Enqueue enqueue;
    enqueue.start(root.path(), {QStringLiteral("--name"), QStringLiteral("ZOSTAVA.TXT")});
    // Three writes cover the whole report: its 7992 bytes give pieces of 2665, at offsets 0, 2665
    // and 5330, the last 2662 long.
    const qsizetype piece = whole.size() / 3 + 1;
    for (qsizetype at = 0; at < whole.size(); at += piece) {
        enqueue.process.write(whole.mid(at, piece));
        QVERIFY(enqueue.process.waitForBytesWritten(5000));
        // Up to 400 ms for the program to act on the piece before the queue is looked at.
        events.take(400);
        // Without QDir::CaseSensitive the filter matches regardless of case, so ZOSTAVA.TXT counts
        // too.
        QVERIFY2(QDir(queue).entryList({QStringLiteral("*.txt")}, QDir::Files).isEmpty(),
                 "a report was visible before its writer finished");
    }
    enqueue.process.closeWriteChannel();
    QVERIFY(enqueue.process.waitForFinished(30000));
    QCOMPARE(enqueue.process.exitCode(), 0);
    QVERIFY(enqueue.said().contains(QStringLiteral("ZOSTAVA.TXT")));
    // Picks up the final rename and whatever followed it.
    events.take(100);

    const QList<FolderEvents::Event> named = events.about(QStringLiteral("ZOSTAVA.TXT"));
    QCOMPARE(named.size(), 1);
    // Of the four bits only IN_MOVED_TO may be set: the name was neither created nor written to,
    // it appeared by rename.
    QCOMPARE(named.first().mask & (IN_MOVED_TO | IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE), quint32(IN_MOVED_TO));
    // What the rename exposed was already the whole input.
    QCOMPARE(named.first().content, whole);
    // Written under another name, one that is not a report's.
    bool temporary = false;
    for (const FolderEvents::Event &e : events.events) {
        if (e.mask & IN_MODIFY) {
            // Every write went to a dot-named file that a watcher would not take for a report.
            QVERIFY2(e.name.startsWith(u'.') && !e.name.endsWith(QLatin1String(".txt"), Qt::CaseInsensitive),
                     qPrintable(e.name));
            temporary = true;
        }
    }
    // At least one write was seen, so the temporary file was really used.
    QVERIFY(temporary);
    // Afterwards the temporary name is gone and only the report remains.
    QCOMPARE(entries(queue), QStringList{QStringLiteral("ZOSTAVA.TXT")});
}

void TestEnqueue::sameNameTwiceKeepsBoth_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("pattern"); // the names both reports get
    // The second report under a taken name gets the "~1" form; the default name is built from
    // digits with a trailing number, matched by the pattern only.
    QTest::newRow("--name") << QStringList{"--name", "FAKTURA.TXT"} << "FAKTURA\\.TXT|FAKTUR~1\\.TXT";
    QTest::newRow("--name without .txt") << QStringList{"--name", "faktura"} << "faktura\\.TXT|faktur~1\\.TXT";
    QTest::newRow("the default name") << QStringList() << "LPT-\\d{8}-\\d{6}-\\d+\\.TXT";
}

void TestEnqueue::sameNameTwiceKeepsBoth()
{
    QFETCH(QStringList, options);
    QFETCH(QString, pattern);
    QTemporaryDir root;
    const QString queue = root.filePath(QStringLiteral("Temp"));
    QVERIFY(QDir().mkpath(queue));
    // Two separate runs with the same options, told apart by their tags.
    for (char tag : {'A', 'B'}) {
        Enqueue enqueue;
        enqueue.run(root.path(), report(5, tag), options);
        QCOMPARE(enqueue.process.exitCode(), 0);
    }
    const QStringList names = entries(queue);
    QCOMPARE(names.size(), 2);
    QSet<QByteArray> contents;
    for (const QString &name : names) {
        // The alternation is wrapped in ^( )$ so the whole name must match one of its branches.
        QVERIFY2(QRegularExpression(QStringLiteral("^(%1)$").arg(pattern)).match(name).hasMatch(), qPrintable(name));
        contents << readFile(queue + u'/' + name);
    }
    // Compared as a set: both reports are kept, whichever name each one got.
    QCOMPARE(contents, (QSet<QByteArray>{report(5, 'A'), report(5, 'B')}));
}

void TestEnqueue::emptyInputQueuesNothing()
{
    QTemporaryDir root;
    const QString queue = root.filePath(QStringLiteral("Temp"));
    QVERIFY(QDir().mkpath(queue));
    Enqueue enqueue;
    enqueue.run(root.path(), QByteArray());
    QCOMPARE(enqueue.process.exitCode(), 0);
    // Empty input exits with 0, says so on standard error and leaves no file.
    QVERIFY(enqueue.said().contains(QStringLiteral("nič nezapísalo")));
    QCOMPARE(entries(queue), QStringList());
}

// Passed through the data columns as int and turned back with Failure(...) below.
enum Failure { MissingQueue, UnwritableQueue, FullQueue, NameWithFolder, NameWithoutEnqueue };

void TestEnqueue::failuresLeaveNothing_data()
{
    QTest::addColumn<int>("failure");
    // 1 for a queue that cannot take the report, 2 for options that are rejected.
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    QTest::newRow("no queue folder") << int(MissingQueue) << 1 << "neexistuje";
    QTest::newRow("a queue that cannot be written") << int(UnwritableQueue) << 1 << "nedá zapisovať";
    QTest::newRow("a full disk") << int(FullQueue) << 1 << "plný disk";
    QTest::newRow("--name with a folder") << int(NameWithFolder) << 2 << "bez priečinka";
    QTest::newRow("--name without --enqueue") << int(NameWithoutEnqueue) << 2 << "patrí k voľbe --enqueue";
}

void TestEnqueue::failuresLeaveNothing()
{
    QFETCH(int, failure);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    QTemporaryDir root;
    const QString queue = root.filePath(QStringLiteral("Temp"));
    if (failure != MissingQueue)
        QVERIFY(QDir().mkpath(queue));
    QByteArray input = report(10, 'A');
    QStringList options;
    // A no-op unless a case changes the system; the scope guard below runs it on every way out,
    // including a failed QVERIFY.
    std::function<void()> cleanup = [] {};
    switch (Failure(failure)) {
    case UnwritableQueue:
        if (!test::freezeFolder(queue, true))
            QSKIP("this system cannot make a folder unchangeable");
        cleanup = [queue] { test::freezeFolder(queue, false); };
        break;
    case FullQueue:
        // A 64 KiB tmpfs mounted over the queue, far smaller than the input set below, so writing
        // runs out of space.
        if (::mount("tmpfs", QFile::encodeName(queue).constData(), "tmpfs", 0, "size=64k") != 0)
            QSKIP("this system cannot mount a small folder (needs root)");
        // MNT_DETACH unmounts even if something still holds the folder open.
        cleanup = [queue] { ::umount2(QFile::encodeName(queue).constData(), MNT_DETACH); };
        input = report(8000, 'A'); // about 300 KB
        break;
    case NameWithFolder:
        options << QStringLiteral("--name") << QStringLiteral("../FAKTURA.TXT");
        break;
    default:
        break;
    }
    // Made after the switch so it calls whatever cleanup the case has set.
    const auto undo = qScopeGuard([&] { cleanup(); });
    Enqueue enqueue;
    if (failure == NameWithoutEnqueue) {
        // Without --enqueue the option check alone is tested, so no input is written.
        enqueue.process.start(test::programPath(), {QStringLiteral("--name"), QStringLiteral("A.TXT")});
        QVERIFY(enqueue.process.waitForFinished(30000));
    } else {
        enqueue.run(root.path(), input, options);
    }
    QCOMPARE(enqueue.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(enqueue.process.exitCode(), exitCode);
    const QString said = enqueue.said();
    QVERIFY2(said.contains(message), qPrintable(said));
    if (exitCode == 1)
        QVERIFY2(said.contains(queue), qPrintable(said)); // says which folder
    // Nothing half written left behind, under any name.
    QCOMPARE(entries(queue), QStringList());
    // Nothing is created beside the queue either: the root holds only Temp, or nothing when it was
    // never made.
    QCOMPARE(entries(root.path()), failure == MissingQueue ? QStringList() : QStringList{QStringLiteral("Temp")});
}

void TestEnqueue::stopSignalLeavesNothing()
{
    // The DOS emulator (or the user with Ctrl+C) stops the writer halfway.
    QTemporaryDir root;
    const QString queue = root.filePath(QStringLiteral("Temp"));
    QVERIFY(QDir().mkpath(queue));
    Enqueue enqueue;
    enqueue.start(root.path());
    enqueue.process.write(report(50, 'A'));
    QVERIFY(enqueue.process.waitForBytesWritten(5000));
    // Waiting for the temporary file makes sure the signal comes in the middle of writing, not
    // before the program has opened anything.
    QTRY_COMPARE_WITH_TIMEOUT(entries(queue).size(), 1, 10000); // the temporary file
    ::kill(pid_t(enqueue.process.processId()), SIGTERM);
    QVERIFY(enqueue.process.waitForFinished(10000));
    // A normal exit with code 1 means the program handled SIGTERM and removed its file itself,
    // rather than being ended by the signal.
    QCOMPARE(enqueue.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(enqueue.process.exitCode(), 1);
    QVERIFY(enqueue.said().contains(QStringLiteral("prerušený")));
    QCOMPARE(entries(queue), QStringList());
}

// GUI-less main: the tests run under a QCoreApplication.
QTEST_GUILESS_MAIN(TestEnqueue)
#include "tst_enqueue.moc"
