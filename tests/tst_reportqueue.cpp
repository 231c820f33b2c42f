// The report queue: which entries are reports, and when a report that a DOS
// application is still writing becomes ready. The clock is injected, the
// files' modification times are set by hand, so no test waits.
#include "app/reportqueue.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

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

} // namespace

class TestReportQueue : public QObject {
    Q_OBJECT

private slots:
    void init();
    void settleRule_data();
    void settleRule();
    void whichEntriesAreReports();
    void takesTheFirstReadyInNameOrder();
    void skippedReportsDoNotBlockTheOthers();
    void missingFolder();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QDateTime m_start;
    qint64 m_offsetMs = 0;
    QDateTime now() const { return m_start.addMSecs(m_offsetMs); }
    ReportQueue makeQueue()
    {
        return ReportQueue(m_dir->path(), [this] { return now(); });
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

    const QString path = QDir(m_dir->path()).filePath(QStringLiteral("ZOSTAVA.TXT"));
    writeFile(path, QByteArray(100, 'x'), m_start.addMSecs(modified));
    ReportQueue queue = makeQueue();
    for (int i = 0; i < ready.size(); ++i) {
        m_offsetMs += advance.at(i);
        if (grow.at(i) > 0)
            writeFile(path, QByteArray(grow.at(i), 'y'), now().addMSecs(modifiedAfterGrow), true);
        const std::optional<QString> taken = queue.takeReady();
        QVERIFY2(taken.has_value() == ready.at(i), qPrintable(QStringLiteral("look %1").arg(i + 1)));
        if (taken)
            QCOMPARE(*taken, QStringLiteral("ZOSTAVA.TXT"));
    }
}

void TestReportQueue::whichEntriesAreReports()
{
    const QDir dir(m_dir->path());
    const QDateTime old = m_start.addSecs(-60);
    for (const char *name : {"A.TXT", "b.Txt", "c.txt", ".hidden.txt", "d.txt.bak", "e.text", "txt"})
        writeFile(dir.filePath(QString::fromLatin1(name)), "x", old);
    QVERIFY(dir.mkdir(QStringLiteral("folder.txt")));
    QVERIFY(dir.mkdir(QStringLiteral("CHYBY")));
    QFile::setPermissions(dir.filePath(QStringLiteral("c.txt")), QFile::ReadOwner);

    ReportQueue queue = makeQueue();
    QCOMPARE(queue.entries(true), QStringList({".hidden.txt", "A.TXT", "b.Txt", "c.txt", "folder.txt"}));
    QCOMPARE(queue.entries(false), QStringList({".hidden.txt", "A.TXT", "b.Txt", "c.txt"}));
    QCOMPARE(queue.pathOf(QStringLiteral("A.TXT")), dir.filePath(QStringLiteral("A.TXT")));
}

void TestReportQueue::takesTheFirstReadyInNameOrder()
{
    const QDir dir(m_dir->path());
    writeFile(dir.filePath(QStringLiteral("a.txt")), "fresh", now());
    writeFile(dir.filePath(QStringLiteral("B.TXT")), "old", now().addSecs(-10));
    writeFile(dir.filePath(QStringLiteral("c.txt")), "old", now().addSecs(-10));
    QVERIFY(dir.mkdir(QStringLiteral("0.txt")));

    ReportQueue queue = makeQueue();
    // A folder named like a report comes first in name order; the window
    // takes it (and fails to read it), watch mode passes over it.
    QCOMPARE(queue.takeReady(true), std::optional<QString>(QStringLiteral("0.txt")));
    QCOMPARE(queue.takeReady(false), std::optional<QString>(QStringLiteral("B.TXT")));
    QVERIFY(QFile::remove(dir.filePath(QStringLiteral("B.TXT"))));
    QCOMPARE(queue.takeReady(false), std::optional<QString>(QStringLiteral("c.txt")));
    m_offsetMs += 1500;
    QCOMPARE(queue.takeReady(false), std::optional<QString>(QStringLiteral("a.txt")));
}

void TestReportQueue::skippedReportsDoNotBlockTheOthers()
{
    const QDir dir(m_dir->path());
    for (const char *name : {"a.txt", "b.txt", "c.txt"})
        writeFile(dir.filePath(QString::fromLatin1(name)), "x", now().addSecs(-10));
    QVERIFY(dir.mkdir(QStringLiteral("0.txt")));
    ReportQueue queue = makeQueue();
    const QSet<QString> skipped{QStringLiteral("0.txt"), QStringLiteral("a.txt"), QStringLiteral("b.txt")};
    const auto skip = [&skipped](const QString &name) { return skipped.contains(name); };
    QCOMPARE(queue.takeReady(true, skip), std::optional<QString>(QStringLiteral("c.txt")));
    QVERIFY(QFile::remove(dir.filePath(QStringLiteral("c.txt"))));
    QCOMPARE(queue.takeReady(true, skip), std::nullopt);
}

void TestReportQueue::missingFolder()
{
    const QString gone = QDir(m_dir->path()).filePath(QStringLiteral("Temp"));
    ReportQueue queue(gone, [this] { return now(); });
    QVERIFY(!queue.folderExists());
    QVERIFY(queue.entries().isEmpty());
    QCOMPARE(queue.takeReady(), std::nullopt);
    QVERIFY(QDir().mkdir(gone));
    QVERIFY(queue.folderExists());
}

QTEST_GUILESS_MAIN(TestReportQueue)
#include "tst_reportqueue.moc"
