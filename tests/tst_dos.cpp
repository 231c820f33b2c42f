// Reports written by a real DOS program under DOSBox into the queue of
// `zorvprinter --watch`, printed through the private CUPS scheduler: each
// one printed once and whole, however long DOS takes to write it, also when
// DOS prints every report under the same name, and when DOS writes for an
// Epson printer.
#include "dosclient.h"
#include "watchprocess.h"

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
    void watchModePrintsWhatDosWrote_data();
    void watchModePrintsWhatDosWrote();
    void watchModePrintsEpsonReportOfDos();
};

void TestDos::watchModePrintsWhatDosWrote_data()
{
    QTest::addColumn<bool>("otherUser");
    QTest::addColumn<QString>("waited"); // what the queue's log says while DOS writes
    QTest::newRow("DOS of the watcher's own user") << false << "TLAC.TXT waits: open for writing";
    // The watcher as an ordinary user, DOS as root: the watcher can neither
    // read DOSBox's open files nor take a lease on root's files.
    QTest::newRow("DOS of another user") << true << "TLAC.TXT taken early: its writer cannot be seen";
}

void TestDos::watchModePrintsWhatDosWrote()
{
    QFETCH(bool, otherUser);
    QFETCH(QString, waited);
    test::WatchProcess w;
    if (otherUser) {
        if (const QString why = test::usersUnavailable(); !why.isEmpty())
            QSKIP(qPrintable(QStringLiteral("no users of its own: %1").arg(why)));
        w.user = QString::fromLatin1(test::WatcherUser);
    }
    w.env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("zorv.queue.debug=true"));
    w.start();
    if (QTest::currentTestFailed())
        return;

    // Five pages (over 4 KiB: DOSBox hands the first 4 KiB to the file on
    // the way) in six pieces over seven seconds: for seconds the file sits
    // at 0 bytes with its old time stamp, as if finished. A second report
    // under the same name a second later (DOS re-creates the file), then a
    // third under its own name.
    test::DosClient dos;
    QString error;
    QVERIFY2(dos.start(w.queue(),
                       {{test::dosReport(1, 5), QStringLiteral("TLAC.TXT"), 6, 27},
                        {test::dosReport(2, 2), QStringLiteral("TLAC.TXT"), 3, 9, 18},
                        {test::dosReport(3, 3), QStringLiteral("ZOSTAVA.TXT"), 4, 9}},
                       &error),
             qPrintable(error));
    QString dosLog;
    QVERIFY2(dos.finish(60000, &dosLog), qPrintable(dosLog));
    QTRY_VERIFY2_WITH_TIMEOUT(w.said(" vytlačená (", 3), w.log.constData(), 60000);
    QTest::qWait(500); // nothing more comes
    w.stop();
    const QString text = QString::fromUtf8(w.log);

    const QStringList problems = w.checkPrinted({{1, 5}, {2, 2}, {3, 3}});
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n') + u'\n' + text));
    // The watcher saw DOS holding the report open (the kernel refused a
    // lease on it) and waited for it; or, not seeing DOS at all, moved the
    // report aside at once and waited for it to settle there.
    QVERIFY2(text.contains(waited), qPrintable(text));
    QCOMPARE(text.count(QStringLiteral(" vytlačená (")), 3);
    QVERIFY2(w.leftInQueue().isEmpty(), qPrintable(text));
    // Slovak letters of code page 852 came out as text.
    QVERIFY(w.jobText().contains(QStringLiteral("Mesačná zostava")));
}

namespace {

QByteArray esc(const char *command, std::initializer_list<int> params = {})
{
    QByteArray r("\x1b");
    r += command;
    for (const int p : params)
        r += char(p);
    return r;
}

QString pdfText(const QString &pdf, const QStringList &options = {})
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), options + QStringList{pdf, QStringLiteral("-")});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

// A DOS program set up for an Epson printer writes its report into the queue:
// commands as ESC/P has them, text in code page 852, a bit image made by
// netpbm. Watch mode (ControlCodes left at auto) prints it once, as text
// without a trace of the commands, and the picture as a picture.
void TestDos::watchModePrintsEpsonReportOfDos()
{
    // A 48 x 16 picture (a comb over a bar) as raw PBM, and what netpbm
    // makes of it for a 24-pin printer: ESC A 8, two bands of ESC * 0, and a
    // form feed with ESC @ after them, as a program ends its graphics page.
    QByteArray pbm = "P4\n48 16\n";
    for (int y = 0; y < 16; ++y)
        pbm += y < 12 ? QByteArray(6, '\xf0') : y >= 14 ? QByteArray(6, '\xff') : QByteArray(6, '\0');
    QProcess netpbm;
    netpbm.start(QStringLiteral("pbmtoepson"), {QStringLiteral("-protocol=escp"), QStringLiteral("-dpi=60")});
    QVERIFY2(netpbm.waitForStarted(), "pbmtoepson (netpbm) is needed");
    netpbm.write(pbm);
    netpbm.closeWriteChannel();
    QVERIFY(netpbm.waitForFinished(30000));
    const QByteArray picture = netpbm.readAllStandardOutput();
    QVERIFY2(picture.startsWith("\x1b" "A\x08\x1b*"), picture.toHex(' ').constData());

    // Two pages: a bold title, a condensed line and rows on the first, a
    // form feed, the second ended by the picture. The page lines follow the
    // checks of spooled jobs (report 7 of 2 pages).
    const QByteArray rows = "  Polo\xa7ka 1  Mno\xa7stvo 12  Cena 3,50\r\n"
                            "  Polo\xa7ka 2  Mno\xa7stvo 4  Cena 1,20\r\n";
    const QByteArray report = esc("@") + esc("E") + "Mesa\x9f" "n\xa0 zostava" + esc("F") + "\r\n" +
                              "ZOSTAVA 0007 strana 1/2\r\n" + "\x0f" "Polo\xa7ky v zhustenom p\xa1sme" "\x12\r\n" + rows +
                              "\x0c" + esc("M") + "ZOSTAVA 0007 strana 2/2\r\n" + rows + "KONIEC 0007\r\n" + picture;

    test::WatchProcess w;
    w.start();
    test::DosClient dos;
    QString error;
    QVERIFY2(dos.start(w.queue(), {{report, QStringLiteral("FAKTURA.TXT"), 4, 9}}, &error), qPrintable(error));
    QString dosLog;
    QVERIFY2(dos.finish(60000, &dosLog), qPrintable(dosLog));
    QTRY_VERIFY2_WITH_TIMEOUT(w.said(" vytlačená ("), w.log.constData(), 30000);
    QTest::qWait(500); // nothing more comes
    w.stop();
    const QString text = QString::fromUtf8(w.log);
    QCOMPARE(text.count(QStringLiteral(" vytlačená (")), 1);
    QVERIFY2(w.leftInQueue().isEmpty(), qPrintable(text));

    // One job with both pages in order; the picture's form feed at the end
    // added no sheet.
    const QList<soak::SpooledJob> jobs = w.jobs();
    const QStringList problems = soak::checkJobs(jobs, {{7, 2}});
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n') + u'\n' + text));
    const QString job = jobs.first().file;

    // The text is searchable, in Slovak, and holds every line as written and
    // nothing else: a command letter read as text (the E of ESC E, the M of
    // ESC M, the A of ESC A) or a control byte drawn as a blank would show.
    QStringList lines;
    for (const QString &line : pdfText(job).split(u'\n')) {
        const QString simple = line.simplified();
        if (!simple.isEmpty())
            lines << simple;
    }
    const QStringList rowLines{QStringLiteral("Položka 1 Množstvo 12 Cena 3,50"),
                               QStringLiteral("Položka 2 Množstvo 4 Cena 1,20")};
    const QStringList expected = QStringList{QStringLiteral("Mesačná zostava"), QStringLiteral("ZOSTAVA 0007 strana 1/2"),
                                             QStringLiteral("Položky v zhustenom písme")} +
                                 rowLines + QStringList{QStringLiteral("ZOSTAVA 0007 strana 2/2")} + rowLines +
                                 QStringList{QStringLiteral("KONIEC 0007")};
    QCOMPARE(lines, expected);

    // The picture is drawn on the second page, not as characters: one image
    // per band of eight dots, 60 dots an inch as netpbm made them, 48 dots
    // wide and 16 high together.
    QProcess images;
    images.start(QStringLiteral("pdfimages"), {QStringLiteral("-list"), job});
    QVERIFY(images.waitForFinished(30000));
    const QStringList listed = QString::fromUtf8(images.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    int width = 0, height = 0;
    for (const QString &row : listed.mid(2)) {
        // page num type width height color comp bpc enc interp object ID x-ppi y-ppi ...
        const QStringList f = row.simplified().split(u' ');
        QVERIFY2(f.size() > 13, qPrintable(row));
        // A band is an image mask of its dots (or an image with the
        // transparency of the dots that are not set as a mask of its own).
        if (f.at(2) == QLatin1String("mask") || f.at(2) == QLatin1String("smask"))
            continue;
        QCOMPARE(f.at(0), QStringLiteral("2"));
        QCOMPARE(f.at(12), QStringLiteral("60"));
        QCOMPARE(f.at(13), QStringLiteral("60"));
        width = std::max(width, f.at(3).toInt());
        height += f.at(4).toInt();
    }
    QCOMPARE(width, 48);
    QCOMPARE(height, 16);
}

QTEST_GUILESS_MAIN(TestDos)
#include "tst_dos.moc"
