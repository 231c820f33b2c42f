// The CUPS backend (lib/cups/backend/zorvprinter), run as the scheduler runs
// it: with the job's number, user, title, copies and options, the device URI
// in DEVICE_URI, the job's data on standard input or in a file, and as root.
// What it leaves in the queue folder is checked byte for byte and by owner.
#include "watchprocess.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using zorv::test::readFile;
using zorv::test::writeFile;

const QString Record = QStringLiteral(".zorvprinter-ulohy");

// The reports and anything else in a queue, but the backend's record of jobs.
QStringList left(const QString &folder)
{
    QStringList names =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    names.removeAll(Record);
    return names;
}

QByteArray job(char tag)
{
    QByteArray text;
    for (int i = 1; i <= 40; ++i)
        text += "Riadok " + QByteArray::number(i) + " \xe9\xac" "TY " + tag + "\r\n";
    return text;
}

struct Backend {
    QProcess process;
    QString out;
    QString err;

    void start(const QString &uri, const QStringList &arguments)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DEVICE_URI"), uri);
        env.insert(QStringLiteral("PRINTER"), QStringLiteral("DOS"));
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(ZORV_TEST_BACKEND), arguments);
        QVERIFY(process.waitForStarted());
    }
    // Runs a job to its end; returns the exit code.
    int run(const QString &uri, const QStringList &arguments, const QByteArray &input = {})
    {
        start(uri, arguments);
        process.write(input);
        process.closeWriteChannel();
        if (!process.waitForFinished(30000))
            return -1;
        out = QString::fromUtf8(process.readAllStandardOutput());
        err = QString::fromUtf8(process.readAllStandardError());
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }
};

// The arguments CUPS gives a backend: job, user, title, copies, options.
QStringList jobArguments(int id, const QString &title, const QString &options, int copies = 1)
{
    return {QString::number(id), QStringLiteral("ucto"), title, QString::number(copies), options};
}

QString uuidOption(int n)
{
    return QStringLiteral("job-uuid=urn:uuid:00000000-0000-4000-8000-%1 job-originating-host-name=localhost")
        .arg(n, 12, 10, QLatin1Char('0'));
}

// A program folder with its queue.
struct Folder {
    QTemporaryDir root;
    Folder() { QDir().mkpath(queue()); }
    QString queue() const { return root.filePath(QStringLiteral("Temp")); }
    QString uri() const { return QStringLiteral("zorvprinter:") + root.path(); }
};

} // namespace

class TestCupsBackend : public QObject {
    Q_OBJECT

private slots:
    void listsItsDevice();
    void writesTheJob_data();
    void writesTheJob();
    void retriedJobQueuedOnce_data();
    void retriedJobQueuedOnce();
    void refusals_data();
    void refusals();
    void foreignRecordIsLeftAlone_data();
    void foreignRecordIsLeftAlone();
    void writesAsTheFolderOwner_data();
    void writesAsTheFolderOwner();
    void cancelLeavesNothing();
};

void TestCupsBackend::listsItsDevice()
{
    // What cups-deviced (lpinfo -v) runs: the backend without arguments.
    Backend backend;
    QProcess &p = backend.process;
    p.start(QStringLiteral(ZORV_TEST_BACKEND), {});
    QVERIFY(p.waitForFinished(10000));
    QCOMPARE(p.exitCode(), 0);
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    QVERIFY2(out.startsWith(QStringLiteral("direct zorvprinter \"Unknown\" \"ZorvPrinter")), qPrintable(out));
}

void TestCupsBackend::writesTheJob_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("fromFile"); // a job without filters: CUPS names its file
    QTest::addColumn<int>("copies");
    QTest::addColumn<QStringList>("names"); // patterns
    QTest::newRow("a DOS name, on standard input") << "faktura.txt" << false << 1 << QStringList{"FAKTURA\\.TXT"};
    QTest::newRow("a Samba printer share's job, in a file, two copies")
        << "smbprn.00000003 ZOSTAVA.PRN" << true << 2 << QStringList{"ZOSTAVA\\.TXT", "ZOSTAV~1\\.TXT"};
    QTest::newRow("copies on standard input are the filters' (done already)")
        << "VYKAZ" << false << 3 << QStringList{"VYKAZ\\.TXT"};
    QTest::newRow("no usable name: the time and the job's number")
        << "(stdin)" << false << 1 << QStringList{"LPT-\\d{8}-\\d{6}-42\\.TXT"};
}

void TestCupsBackend::writesTheJob()
{
    QFETCH(QString, title);
    QFETCH(bool, fromFile);
    QFETCH(int, copies);
    QFETCH(QStringList, names);
    Folder folder;
    QTemporaryDir spool;
    const QByteArray data = job('A');
    QStringList arguments = jobArguments(42, title, uuidOption(1), copies);
    if (fromFile) {
        writeFile(spool.filePath(QStringLiteral("d00042-001")), data);
        arguments << spool.filePath(QStringLiteral("d00042-001"));
    }
    Backend backend;
    QCOMPARE(backend.run(folder.uri(), arguments, fromFile ? QByteArray() : data), 0);
    QVERIFY2(backend.err.contains(QStringLiteral("INFO: Zostava zapísaná do fronty")), qPrintable(backend.err));
    const QStringList written = left(folder.queue());
    QCOMPARE(written.size(), names.size());
    for (qsizetype i = 0; i < names.size(); ++i) {
        // In name order, as the copies were numbered.
        QVERIFY2(QRegularExpression(u'^' + names.at(i) + u'$').match(written.at(i)).hasMatch(),
                 qPrintable(written.join(u' ')));
        QCOMPARE(readFile(folder.queue() + u'/' + written.at(i)), data);
    }
}

void TestCupsBackend::retriedJobQueuedOnce_data()
{
    QTest::addColumn<QString>("first");  // options of the job
    QTest::addColumn<QString>("second"); // options of another job with the same number
    QTest::newRow("known by its job-uuid") << uuidOption(7) << uuidOption(8);
    // Without a uuid (not from this scheduler), the queue and the number
    // tell a job; another job then has another number.
    QTest::newRow("known by its number") << QString() << QStringLiteral("job-uuid=urn:uuid:x");
}

void TestCupsBackend::retriedJobQueuedOnce()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    Folder folder;
    Backend once, retried, another;
    QCOMPARE(once.run(folder.uri(), jobArguments(7, QStringLiteral("FAKTURA.TXT"), first), job('A')), 0);
    // CUPS runs the same job again (a retry, a restart of the job or of
    // the scheduler): its data come again, and are not queued again.
    QCOMPARE(retried.run(folder.uri(), jobArguments(7, QStringLiteral("FAKTURA.TXT"), first), job('A')), 0);
    QVERIFY2(retried.err.contains(QStringLiteral("už je vo fronte")) && retried.err.contains(QStringLiteral("FAKTURA.TXT")),
             qPrintable(retried.err));
    QCOMPARE(left(folder.queue()), QStringList{QStringLiteral("FAKTURA.TXT")});
    // Another job of the same title is a report of its own.
    QCOMPARE(another.run(folder.uri(), jobArguments(7, QStringLiteral("FAKTURA.TXT"), second), job('B')), 0);
    QCOMPARE(left(folder.queue()), (QStringList{QStringLiteral("FAKTURA.TXT"), QStringLiteral("FAKTUR~1.TXT")}));
    QCOMPARE(readFile(folder.queue() + QStringLiteral("/FAKTUR~1.TXT")), job('B'));
}

enum Refusal { BadUri, NoFolder, QueueIsALink, LinkOnTheWay, EmptyJob };

void TestCupsBackend::refusals_data()
{
    QTest::addColumn<int>("refusal");
    QTest::addColumn<int>("exitCode"); // CUPS_BACKEND_OK 0, _FAILED 1, _STOP 4
    QTest::addColumn<QString>("message");
    QTest::newRow("a URI with a host") << int(BadUri) << 4 << "ERROR: Adresa zariadenia zorvprinter://server";
    QTest::newRow("no queue folder") << int(NoFolder) << 1 << "ERROR: Priečinok fronty";
    QTest::newRow("the queue a link elsewhere") << int(QueueIsALink) << 1 << "cez odkaz";
    QTest::newRow("a link on the way to the folder") << int(LinkOnTheWay) << 1 << "cez odkaz";
    QTest::newRow("an empty job") << int(EmptyJob) << 0 << "INFO: Úloha 5 je prázdna";
}

void TestCupsBackend::refusals()
{
    QFETCH(int, refusal);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    Folder folder;
    QTemporaryDir elsewhere;
    QString uri = folder.uri();
    QByteArray data = job('A');
    switch (Refusal(refusal)) {
    case BadUri:
        uri = QStringLiteral("zorvprinter://server") + folder.root.path();
        break;
    case NoFolder:
        QVERIFY(QDir(folder.queue()).removeRecursively());
        break;
    case QueueIsALink:
        QVERIFY(QDir(folder.queue()).removeRecursively());
        QVERIFY(QFile::link(elsewhere.path(), folder.queue()));
        break;
    case LinkOnTheWay:
        QVERIFY(QDir().mkpath(elsewhere.filePath(QStringLiteral("Temp"))));
        QVERIFY(QFile::link(elsewhere.path(), folder.root.filePath(QStringLiteral("odkaz"))));
        uri = QStringLiteral("zorvprinter:") + folder.root.filePath(QStringLiteral("odkaz"));
        break;
    case EmptyJob:
        data.clear();
        break;
    }
    Backend backend;
    QCOMPARE(backend.run(uri, jobArguments(5, QStringLiteral("FAKTURA.TXT"), uuidOption(5)), data), exitCode);
    QVERIFY2(backend.err.contains(message), qPrintable(backend.err));
    if (QFileInfo(folder.queue()).isDir() && !QFileInfo(folder.queue()).isSymLink())
        QCOMPARE(left(folder.queue()), QStringList());
    QCOMPARE(left(elsewhere.path()), refusal == LinkOnTheWay ? QStringList{QStringLiteral("Temp")} : QStringList());
    QCOMPARE(left(elsewhere.filePath(QStringLiteral("Temp"))), QStringList());
}

void TestCupsBackend::foreignRecordIsLeftAlone_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("a link to a file elsewhere") << "symlink";
    QTest::newRow("a second name of a file elsewhere") << "hardlink";
    QTest::newRow("a FIFO") << "fifo";
}

void TestCupsBackend::foreignRecordIsLeftAlone()
{
    // In a queue others may write, something else can stand in the record's
    // name: the backend, maybe root, must neither write through it nor hang
    // on it; the job is still queued.
    QFETCH(QString, kind);
    Folder folder;
    const QString secret = folder.root.filePath(QStringLiteral("tajne"));
    writeFile(secret, "nepatri frontu\n");
    const QByteArray record = QFile::encodeName(folder.queue() + u'/' + Record);
    if (kind == QLatin1String("symlink"))
        QCOMPARE(::symlink(QFile::encodeName(secret).constData(), record.constData()), 0);
    else if (kind == QLatin1String("hardlink"))
        QCOMPARE(::link(QFile::encodeName(secret).constData(), record.constData()), 0);
    else
        QCOMPARE(::mkfifo(record.constData(), 0600), 0);
    Backend backend;
    QCOMPARE(backend.run(folder.uri(), jobArguments(3, QStringLiteral("A.TXT"), uuidOption(3)), job('A')), 0);
    QVERIFY2(backend.err.contains(QStringLiteral("WARNING: Záznam úloh")), qPrintable(backend.err));
    QCOMPARE(readFile(folder.queue() + QStringLiteral("/A.TXT")), job('A'));
    QCOMPARE(readFile(secret), QByteArray("nepatri frontu\n"));
}

void TestCupsBackend::writesAsTheFolderOwner_data()
{
    QTest::addColumn<QString>("owner");
    QTest::addColumn<QString>("groupName");
    QTest::addColumn<int>("folderMode");
    QTest::addColumn<int>("reportMode"); // -1: the owner may not write there, nothing is written
    QTest::newRow("a user's queue") << "nobody" << "nogroup" << 0750 << 0640;
    QTest::newRow("root's queue shared with a group") << "root" << "nogroup" << 0770 << 0660;
    QTest::newRow("everybody may write, the report stays the owner's") << "nobody" << "nogroup" << 0777 << 0664;
    QTest::newRow("a queue its owner may not write") << "nobody" << "nogroup" << 0550 << -1;
}

void TestCupsBackend::writesAsTheFolderOwner()
{
    // CUPS runs the backend as root; what it writes must be the queue
    // owner's, written with the owner's rights only.
    if (::geteuid() != 0)
        QSKIP("the backend takes the folder's owner only when it runs as root");
    QFETCH(QString, owner);
    QFETCH(QString, groupName);
    QFETCH(int, folderMode);
    QFETCH(int, reportMode);
    const passwd *user = ::getpwnam(owner.toLocal8Bit().constData());
    const struct group *grp = ::getgrnam(groupName.toLocal8Bit().constData());
    if (!user || !grp)
        QSKIP("no such user or group on this system");
    Folder folder;
    const QByteArray queue = QFile::encodeName(folder.queue());
    QCOMPARE(::chown(queue.constData(), user->pw_uid, grp->gr_gid), 0);
    QCOMPARE(::chmod(queue.constData(), mode_t(folderMode)), 0);
    Backend backend;
    const int code = backend.run(folder.uri(), jobArguments(9, QStringLiteral("A.TXT"), uuidOption(9)), job('A'));
    if (reportMode < 0) {
        QCOMPARE(code, 1);
        QVERIFY2(backend.err.contains(QStringLiteral("nedá zapisovať")), qPrintable(backend.err));
        QCOMPARE(left(folder.queue()), QStringList());
        return;
    }
    QCOMPARE(code, 0);
    QCOMPARE(left(folder.queue()), QStringList{QStringLiteral("A.TXT")});
    for (const QString &name : {QStringLiteral("A.TXT"), Record}) {
        struct stat st {};
        QCOMPARE(::lstat(QFile::encodeName(folder.queue() + u'/' + name).constData(), &st), 0);
        QCOMPARE(st.st_uid, user->pw_uid);
        QCOMPARE(st.st_gid, grp->gr_gid);
        if (name != Record)
            QCOMPARE(int(st.st_mode & 07777), reportMode);
    }
    QCOMPARE(readFile(folder.queue() + QStringLiteral("/A.TXT")), job('A'));
}

void TestCupsBackend::cancelLeavesNothing()
{
    // A job cancelled while its data still come: CUPS stops the backend
    // with SIGTERM, and nothing half written may stay.
    Folder folder;
    Backend backend;
    backend.start(folder.uri(), jobArguments(11, QStringLiteral("A.TXT"), uuidOption(11)));
    backend.process.write(job('A'));
    QVERIFY(backend.process.waitForBytesWritten(5000));
    QTRY_COMPARE_WITH_TIMEOUT(left(folder.queue()).size(), 1, 10000); // being written, under a temporary name
    QVERIFY(left(folder.queue()).first().startsWith(u'.'));
    ::kill(pid_t(backend.process.processId()), SIGTERM);
    QVERIFY(backend.process.waitForFinished(10000));
    QCOMPARE(backend.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(backend.process.exitCode(), 1);
    QCOMPARE(left(folder.queue()), QStringList());
    // The job was not queued, so CUPS running it again queues it.
    Backend again;
    QCOMPARE(again.run(folder.uri(), jobArguments(11, QStringLiteral("A.TXT"), uuidOption(11)), job('A')), 0);
    QCOMPARE(left(folder.queue()), QStringList{QStringLiteral("A.TXT")});
}

QTEST_GUILESS_MAIN(TestCupsBackend)
#include "tst_cupsbackend.moc"
