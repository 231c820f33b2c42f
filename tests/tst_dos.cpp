// Reports written by a real DOS program under DOSBox into the queue of
// `zorvprinter --watch`, printed through the private CUPS scheduler: each
// one printed once and whole, however long DOS takes to write it, also when
// DOS prints every report under the same name.
#include "dosclient.h"
#include "testsupport.h"
#include "watchsoak.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace zorv;

class TestDos : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (!test::haveDosBox())
            QSKIP("needs dosbox and the DOS test program (nasm)");
        if (!test::withCups())
            QSKIP("needs the private CUPS queues");
    }
    void watchModePrintsWhatDosWrote();
};

void TestDos::watchModePrintsWhatDosWrote()
{
    QTemporaryDir root;
    const QString queue = root.filePath(QStringLiteral("Temp"));
    QVERIFY(QDir().mkpath(queue));
    const QStringList before = soak::spoolDocuments(test::cupsDir());

    QProcess watch;
    watch.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("zorv.queue.debug=true"));
    watch.setProcessEnvironment(env);
    watch.start(test::programPath(), {QStringLiteral("--watch"), QStringLiteral("--dir"), root.path(),
                                      QStringLiteral("--printer"), QString::fromLatin1(test::Queue300)});
    QVERIFY(watch.waitForStarted());
    QByteArray log;
    QTRY_VERIFY_WITH_TIMEOUT((log += watch.readAll()).contains("Sledovanie fronty"), 20000);

    // Five pages (over 4 KiB: DOSBox hands the first 4 KiB to the file on
    // the way) in six pieces over seven seconds: for seconds the file sits
    // at 0 bytes with its old time stamp, as if finished. A second report
    // under the same name a second later (DOS re-creates the file), then a
    // third under its own name.
    test::DosClient dos;
    QString error;
    QVERIFY2(dos.start(queue,
                       {{test::dosReport(1, 5), QStringLiteral("TLAC.TXT"), 6, 27},
                        {test::dosReport(2, 2), QStringLiteral("TLAC.TXT"), 3, 9, 18},
                        {test::dosReport(3, 3), QStringLiteral("ZOSTAVA.TXT"), 4, 9}},
                       &error),
             qPrintable(error));
    QString dosLog;
    QVERIFY2(dos.finish(60000, &dosLog), qPrintable(dosLog));
    QTRY_VERIFY2_WITH_TIMEOUT((log += watch.readAll()).count(" vytlačená (") >= 3, log.constData(), 30000);
    QTest::qWait(500); // nothing more comes
    log += watch.readAll();
    watch.terminate();
    QVERIFY(watch.waitForFinished(10000));
    log += watch.readAll();
    const QString text = QString::fromUtf8(log);

    QList<soak::SpooledJob> jobs;
    for (const QString &file : soak::spoolDocuments(test::cupsDir())) {
        if (!before.contains(file))
            jobs << soak::readSpooledJob(file);
    }
    const QStringList problems = soak::checkJobs(jobs, {{1, 5}, {2, 2}, {3, 3}});
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n') + u'\n' + text));
    // The watcher saw DOS holding the report open and waited for it.
    QVERIFY2(text.contains(QStringLiteral("TLAC.TXT waits: open for writing by process")), qPrintable(text));
    QCOMPARE(text.count(QStringLiteral(" vytlačená (")), 3);
    QVERIFY2(QDir(queue).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty(), qPrintable(text));
    // Slovak letters of code page 852 came out as text.
    bool title = false;
    for (const QString &file : soak::spoolDocuments(test::cupsDir())) {
        if (before.contains(file))
            continue;
        QProcess pdf;
        pdf.start(QStringLiteral("pdftotext"), {file, QStringLiteral("-")});
        pdf.waitForFinished(30000);
        title = title || QString::fromUtf8(pdf.readAllStandardOutput()).contains(QStringLiteral("Mesačná zostava"));
    }
    QVERIFY(title);
}

QTEST_GUILESS_MAIN(TestDos)
#include "tst_dos.moc"
