// Reports that ask for much memory with few bytes, composed by the program
// itself (zorvprinter --render … --no-printer): its own peak resident size
// stays under 500 MB, and the pages still say what the report says.
#include "memoryfixtures.h"
#include "testsupport.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

using namespace zorv;

namespace {

constexpr long MemoryBoundKb = 500 * 1024;

QString runText(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(120000))
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The images of a PDF as pdfimages lists them: width x height and the
// object that holds the pixels (one object for an image shown many times).
struct PdfImage {
    QSize size;
    int object;
};

QList<PdfImage> pdfImages(const QString &pdf)
{
    QList<PdfImage> images;
    const QStringList lines = runText(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf}).split(u'\n');
    for (const QString &line : lines.mid(2)) {
        const QStringList f = line.simplified().split(u' ');
        if (f.size() > 10 && f[2] == QLatin1String("image"))
            images.append({QSize(f[3].toInt(), f[4].toInt()), f[10].toInt()});
    }
    return images;
}

} // namespace

class TestMemory : public QObject {
    Q_OBJECT

private slots:
    void boundedPerReport_data();
    void boundedPerReport();
};

void TestMemory::boundedPerReport_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("100 hard links of one 5000 x 5000 RLE picture") << 0;
    QTest::newRow("20 different 5000 x 5000 RLE pictures") << 1;
    QTest::newRow("ESC/P, ESC 3 0 and 2,000,000 short lines") << 2;
}

void TestMemory::boundedPerReport()
{
    QFETCH(int, kind);
    QTemporaryDir dir;
    QString report;
    if (kind == 2) {
        report = dir.filePath(QStringLiteral("REPORT.TXT"));
        QFile f(report);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(test::zeroSpacingReport(2000000));
    } else {
        report = test::pictureReport(dir.path(), kind == 0 ? 100 : 20, kind == 1);
        QVERIFY(!report.isEmpty());
    }
    const QString pdf = dir.filePath(QStringLiteral("out.pdf"));
    const QString errPath = dir.filePath(QStringLiteral("stderr.txt"));
    const test::MeasuredRun run =
        test::runMeasured({test::programPath(), QStringLiteral("--render"), report, QStringLiteral("--pdf"), pdf,
                           QStringLiteral("--no-printer"), QStringLiteral("--dir"), dir.path()},
                          240, errPath);
    QFile errFile(errPath);
    QVERIFY(errFile.open(QIODevice::ReadOnly));
    const QString err = QString::fromUtf8(errFile.readAll());
    QVERIFY2(run.status == 0, qPrintable(err));
    QVERIFY2(run.maxRssKb < MemoryBoundKb, qPrintable(QStringLiteral("peak %1 MB").arg(run.maxRssKb / 1024)));

    const QString text = runText(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    const QList<PdfImage> images = pdfImages(pdf);
    QSet<int> pictureObjects;
    for (const PdfImage &image : images) {
        if (image.size == QSize(5000, 5000))
            pictureObjects.insert(image.object);
    }
    const QRegularExpression placeholderName(QStringLiteral("\\bp\\d{3}\\.bmp\\b"));
    QSet<QString> placeholders;
    for (auto it = placeholderName.globalMatch(text); it.hasNext();)
        placeholders.insert(it.next().captured());
    switch (kind) {
    case 0:
        // Every picture is shown, from one copy of its pixels.
        QCOMPARE(images.size(), 100);
        QCOMPARE(pictureObjects.size(), 1);
        QVERIFY(placeholders.isEmpty());
        QVERIFY(text.contains(QStringLiteral("Obrazok 99")));
        QVERIFY(text.contains(QStringLiteral("Koniec zostavy")));
        break;
    case 1:
        // 500 MB of pixels do not fit into the 256 MB of a report: those
        // beyond it are placeholders with their names, and said.
        QVERIFY(!pictureObjects.isEmpty());
        QVERIFY(!placeholders.isEmpty());
        QCOMPARE(pictureObjects.size() + placeholders.size(), 20);
        QVERIFY(placeholders.contains(QStringLiteral("p019.bmp")));
        // The first one that did not fit is named in the warning.
        QVERIFY2(err.contains(*std::min_element(placeholders.begin(), placeholders.end())) &&
                     err.contains(QStringLiteral("256 MB")),
                 qPrintable(err));
        QVERIFY(text.contains(QStringLiteral("Obrazok 19")));
        break;
    case 2:
        // The lines on one spot are one illegible blot whatever is kept of
        // them; the line after them is still there, on the same page.
        QVERIFY(text.contains(QStringLiteral("Riadok")));
        QVERIFY(text.contains(QStringLiteral("Posledny riadok")));
        QCOMPARE(runText(QStringLiteral("pdfinfo"), {pdf}).contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n"))),
                 true);
        break;
    }
}

QTEST_GUILESS_MAIN(TestMemory)
#include "tst_memory.moc"
