// A report sent to a printer: a raw queue DOS of the tests' private CUPS
// scheduler on ZorvPrinter's backend, set up and printed to with the
// commands the README gives, and `zorvprinter --watch` on the program folder
// the queue names, printing to a PDF queue of the same scheduler. Each job
// is printed once and whole, named after the job, also when CUPS runs the
// job again; also a file printed to the recipe's Samba printer share, as a
// Windows PC prints to \\server\DOS.
#include "cupsjobs.h"
#include "sambaclient.h"
#include "watchprocess.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace zorv;

namespace {

using test::writeFile;

struct Run {
    int exitCode = -1;
    QString output;
};

Run run(const QStringList &command, const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(command.first(), command.mid(1));
    Run result;
    if (p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit)
        result.exitCode = p.exitCode();
    result.output = QString::fromUtf8(p.readAll());
    return result;
}

// The README's command that holds text, as a command line: "sudo" left out
// (the tests' scheduler is theirs), the README's folder and file replaced by
// the test's.
QStringList readmeCommand(const QString &holding, const QHash<QString, QString> &replace)
{
    QFile readme(test::sourceDir() + QStringLiteral("/README.md"));
    if (!readme.open(QIODevice::ReadOnly))
        return {};
    for (const QString &line : QString::fromUtf8(readme.readAll()).split(u'\n')) {
        if (!line.startsWith(QLatin1String("    ")) || !line.contains(holding))
            continue;
        QStringList words = line.trimmed().split(u' ', Qt::SkipEmptyParts);
        if (words.first() == QLatin1String("sudo"))
            words.removeFirst();
        for (QString &word : words) {
            for (auto it = replace.begin(); it != replace.end(); ++it)
                word.replace(it.key(), it.value());
        }
        return words;
    }
    return {};
}

const QString ReadmeFolder = QStringLiteral("/home/ucto/.local/share/ZorvPrinter");

// The spool file of a job of the scheduler (DOS-12 -> d00012-001).
QString spoolDocument(int job)
{
    return test::cupsDir() + QStringLiteral("/spool/d%1-001").arg(job, 5, 10, QLatin1Char('0'));
}

// The spool files of the jobs the queue DOS has completed: the raw jobs, not
// ones the watcher printed.
QStringList dosSpoolDocuments()
{
    QStringList documents;
    const QString listed = run({QStringLiteral("lpstat"), QStringLiteral("-W"), QStringLiteral("completed"),
                                QStringLiteral("-o"), QStringLiteral("DOS")})
                               .output;
    auto it = QRegularExpression(QStringLiteral("^DOS-(\\d+)"), QRegularExpression::MultilineOption).globalMatch(listed);
    while (it.hasNext())
        documents << spoolDocument(it.next().captured(1).toInt());
    return documents;
}

} // namespace

class TestPrinterPort : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void listedByLpinfo();
    void jobPrintedOnceWhole_data();
    void jobPrintedOnceWhole();
    void sambaPrinterShare();
};

void TestPrinterPort::initTestCase()
{
    if (!test::withCups())
        QSKIP("needs the private CUPS scheduler");
}

void TestPrinterPort::cleanup()
{
    run({QStringLiteral("lpadmin"), QStringLiteral("-x"), QStringLiteral("DOS")});
}

void TestPrinterPort::listedByLpinfo()
{
    // As CUPS backends do: run without arguments, it names its scheme.
    const Run lpinfo = run({QStringLiteral("lpinfo"), QStringLiteral("--include-schemes"), QStringLiteral("zorvprinter"),
                            QStringLiteral("-v")});
    QCOMPARE(lpinfo.exitCode, 0);
    QVERIFY2(lpinfo.output.contains(QStringLiteral("direct zorvprinter")), qPrintable(lpinfo.output));
}

void TestPrinterPort::jobPrintedOnceWhole_data()
{
    QTest::addColumn<QString>("sender"); // the README's command that sends the job
    QTest::addColumn<bool>("shared");    // the queue shared as the README says, for other machines
    QTest::newRow("lp on the server") << "lp -d DOS" << false;
    // The scheduler's IPP port on the loopback stands for server:631.
    QTest::newRow("IPP from another machine") << "lp -h server:631 -d DOS" << true;
}

void TestPrinterPort::jobPrintedOnceWhole()
{
    QFETCH(QString, sender);
    QFETCH(bool, shared);
    test::WatchProcess f;
    const QStringList lpadmin = readmeCommand(QStringLiteral("lpadmin -p DOS -E"), {{ReadmeFolder, f.root.path()}});
    QVERIFY2(!lpadmin.isEmpty(), "the README has no lpadmin line for the queue DOS");
    const Run added = run(lpadmin);
    QVERIFY2(added.exitCode == 0, qPrintable(added.output));
    if (shared) {
        const QStringList share = readmeCommand(QStringLiteral("printer-is-shared=true"), {});
        QVERIFY2(!share.isEmpty(), "the README does not share the queue DOS");
        const Run done = run(share);
        QVERIFY2(done.exitCode == 0, qPrintable(done.output));
    }
    f.start();

    QTemporaryDir from;
    const QString file = from.filePath(QStringLiteral("FAKTURA.TXT"));
    writeFile(file, soak::makeReport(1, 2));
    const QString server =
        QStringLiteral("127.0.0.1:") + QString::fromLatin1(test::readFile(test::cupsDir() + QStringLiteral("/ipp-port")).trimmed());
    const QStringList lp = readmeCommand(sender, {{QStringLiteral("FAKTURA.TXT"), file}, {QStringLiteral("server:631"), server}});
    QVERIFY2(!lp.isEmpty(), qPrintable(QStringLiteral("the README has no line „%1“").arg(sender)));
    // From another machine the scheduler is reached only through the network.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (shared)
        env.insert(QStringLiteral("CUPS_SERVER"), from.filePath(QStringLiteral("no-such.sock")));
    const Run sent = run(lp, env);
    QVERIFY2(sent.exitCode == 0, qPrintable(sent.output));
    const QRegularExpressionMatch id = QRegularExpression(QStringLiteral("DOS-(\\d+)")).match(sent.output);
    QVERIFY2(id.hasMatch(), qPrintable(sent.output));
    const int job = id.captured(1).toInt();
    // The raw job as the scheduler keeps it is not one the watcher printed.
    f.spoolBefore << spoolDocument(job);

    QTRY_VERIFY_WITH_TIMEOUT(f.said(" vytlačená (", 1), 30000);
    QVERIFY2(f.log.contains("FAKTURA.TXT vytlačená (2 strany)"), f.log.constData());
    // The job's title names the report, and the report names the printed job.
    QCOMPARE(test::lastJobTitle(test::Queue300), QStringLiteral("FAKTURA.TXT"));

    // The scheduler runs the same job again: it is not queued twice. The job
    // is seen completed again, at a later second, once the backend ran.
    const auto completed = [] {
        return run({QStringLiteral("lpstat"), QStringLiteral("-W"), QStringLiteral("completed"), QStringLiteral("-o"),
                    QStringLiteral("DOS")})
            .output.trimmed();
    };
    QTRY_VERIFY_WITH_TIMEOUT(!completed().isEmpty(), 10000);
    const QString firstRun = completed();
    QTest::qWait(1100);
    const Run restarted = run({QStringLiteral("lp"), QStringLiteral("-i"), QStringLiteral("DOS-%1").arg(job),
                               QStringLiteral("-H"), QStringLiteral("restart")});
    QVERIFY2(restarted.exitCode == 0, qPrintable(restarted.output));
    QTRY_VERIFY_WITH_TIMEOUT(!completed().isEmpty() && completed() != firstRun, 30000);
    QTest::qWait(1500); // a second report would be taken by now
    f.stop();
    const QStringList problems = f.checkPrinted({{1, 2}});
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n') + u'\n' + QString::fromUtf8(f.log)));
    QCOMPARE(f.leftInQueue(), QStringList());
}

void TestPrinterPort::sambaPrinterShare()
{
    // The README's Samba printer share on the raw queue (the tests' smbd
    // prints through the tests' scheduler), its folder the print server's:
    // the watcher runs as the service user. smbclient prints a file to the
    // share as a Windows PC prints to \\server\DOS.
    const test::SambaServer server;
    if (const QString why = server.unavailable(); !why.isEmpty())
        QSKIP(qPrintable(why));
    if (const QString why = test::usersUnavailable(); !why.isEmpty())
        QSKIP(qPrintable(why));
    test::WatchProcess f;
    f.user = QString::fromLatin1(test::WatcherUser);
    const Run added = run(readmeCommand(QStringLiteral("lpadmin -p DOS -E"), {{ReadmeFolder, f.root.path()}}));
    QVERIFY2(added.exitCode == 0, qPrintable(added.output));
    f.start();

    QTemporaryDir from;
    writeFile(from.filePath(QStringLiteral("FAKTURA.TXT")), soak::makeReport(1, 2));
    QProcess smbclient;
    smbclient.setWorkingDirectory(from.path());
    smbclient.setProcessChannelMode(QProcess::MergedChannels);
    smbclient.start(QStringLiteral("smbclient"),
                    {QStringLiteral("//127.0.0.1/DOS"), QStringLiteral("-p"), QString::number(server.port()),
                     QStringLiteral("-U"), server.user() + u'%' + server.password(), QStringLiteral("-c"),
                     QStringLiteral("print FAKTURA.TXT")});
    QVERIFY(smbclient.waitForFinished(60000));
    QVERIFY2(smbclient.exitCode() == 0, smbclient.readAll().constData());

    QTRY_VERIFY_WITH_TIMEOUT(f.said(" vytlačená (", 1), 60000);
    QVERIFY2(f.log.contains("FAKTURA.TXT vytlačená (2 strany)"), f.log.constData());
    // The job's title names the report, and the report names the printed job.
    QCOMPARE(test::lastJobTitle(test::Queue300), QStringLiteral("FAKTURA.TXT"));
    QTest::qWait(1500); // a second report would be taken by now
    f.stop();
    f.spoolBefore << dosSpoolDocuments();
    const QStringList problems = f.checkPrinted({{1, 2}});
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n') + u'\n' + QString::fromUtf8(f.log)));
    QCOMPARE(f.leftInQueue(), QStringList());
}

QTEST_GUILESS_MAIN(TestPrinterPort)
#include "tst_printerport.moc"
