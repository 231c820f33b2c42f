// zorvprinter --render end to end, read back with poppler's tools.
#include "testsupport.h"

#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace zorv;

namespace {

struct Result {
    int exitCode = -1;
    QString out, err;
};

Result run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    Result r;
    if (!p.waitForFinished(120000))
        return r;
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

QString pdfinfo(const QString &pdf, const QString &field)
{
    const Result r = run(QStringLiteral("pdfinfo"), {pdf});
    const QRegularExpression re(QStringLiteral("^%1:\\s*(.*)$").arg(field), QRegularExpression::MultilineOption);
    return re.match(r.out).captured(1).trimmed();
}

QString pdftext(const QString &pdf, int page = 0)
{
    QStringList args{QStringLiteral("-layout")};
    if (page > 0)
        args << QStringLiteral("-f") << QString::number(page) << QStringLiteral("-l") << QString::number(page);
    return run(QStringLiteral("pdftotext"), args << pdf << QStringLiteral("-")).out;
}

// Left edge in points of the first word on page 1 that equals `word`.
double wordLeft(const QString &pdf, const QString &word)
{
    const QString html = run(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), QStringLiteral("-f"), QStringLiteral("1"),
                                                           QStringLiteral("-l"), QStringLiteral("1"), pdf, QStringLiteral("-")})
                             .out;
    const QRegularExpression re(QStringLiteral("<word xMin=\"([0-9.]+)\"[^>]*>%1</word>").arg(QRegularExpression::escape(word)));
    const QRegularExpressionMatch m = re.match(html);
    return m.hasMatch() ? m.captured(1).toDouble() : -1;
}

} // namespace

class TestRender : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void testPages_data();
    void testPages();
    void pngPages();
    void failureKeepsPagesDrawn();
    void dosPagesOnEveryPrinter_data();
    void dosPagesOnEveryPrinter();
    void badArguments_data();
    void badArguments();
    void namedPrinter();

private:
    QStringList printerArgs() const
    {
        return test::withCups() ? QStringList() : QStringList{QStringLiteral("--no-printer")};
    }
    QString program = test::programPath();
    QString folder; // the program's folder, with DEF/ and bmp/
    QTemporaryDir out;
};

void TestRender::initTestCase()
{
    folder = QFileInfo(program).absolutePath();
    QVERIFY(QFileInfo::exists(folder + QStringLiteral("/DEF/_TEST.TXT")));
    QVERIFY(QFileInfo::exists(folder + QStringLiteral("/bmp/zorv.bmp")));
    // The settings the renders use: the defaults of a fresh installation.
    QVERIFY(out.isValid());
}

void TestRender::testPages_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<int>("pages");
    QTest::addColumn<bool>("landscape");
    QTest::addColumn<QString>("text");
    QTest::newRow("portrait") << "_TEST.TXT" << 2 << false << QStringLiteral("Slovenské znaky: áäčďéíĺľňóôŕšťúýž");
    // Without a printer the orientation cannot change: the fallback paper is portrait.
    QTest::newRow("landscape") << "_TESTU.TXT" << 1 << test::withCups() << QStringLiteral("Skúšobná strana tlačiarne - na šírku");
}

void TestRender::testPages()
{
    QFETCH(QString, page);
    QFETCH(int, pages);
    QFETCH(bool, landscape);
    QFETCH(QString, text);
    const QString pdf = out.filePath(page + QStringLiteral(".pdf"));
    const Result r = run(program, QStringList{QStringLiteral("--render"), folder + QStringLiteral("/DEF/") + page,
                                              QStringLiteral("--pdf"), pdf, QStringLiteral("--dir"), folder} +
                                      printerArgs());
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QCOMPARE(pdfinfo(pdf, QStringLiteral("Pages")).toInt(), pages);
    const QString size = pdfinfo(pdf, QStringLiteral("Page size"));
    QVERIFY2(size.contains(landscape ? QStringLiteral("842 x 595") : QStringLiteral("595")), qPrintable(size));
    QVERIFY2(size.startsWith(landscape ? QStringLiteral("841.") : QStringLiteral("595.")) ||
                 size.startsWith(landscape ? QStringLiteral("842") : QStringLiteral("595")),
             qPrintable(size));
    const QString all = pdftext(pdf);
    QVERIFY2(all.contains(text), qPrintable(all));
    QVERIFY(all.contains(QStringLiteral("Tržby EUR")) || all.contains(QStringLiteral("Položka")));
    QVERIFY(!all.contains(QStringLiteral("komentár"))); // the comment line is not printed
    const Result fonts = run(QStringLiteral("pdffonts"), {pdf});
    QVERIFY(fonts.out.contains(QStringLiteral("LiberationMono")));
    for (const QString &line : fonts.out.split(u'\n', Qt::SkipEmptyParts).mid(2)) {
        const QStringList fields = line.split(u' ', Qt::SkipEmptyParts);
        QVERIFY2(fields.size() > 5 && fields.at(fields.size() - 5) == QStringLiteral("yes"), qPrintable(line));
    }
    if (pages == 2)
        QVERIFY(pdftext(pdf, 2).contains(QStringLiteral("Strana 2")));
    // The text begins at the left margin of the settings (10 mm), measured on paper.
    const double left = wordLeft(pdf, QStringLiteral("Slovenské"));
    QVERIFY2(qAbs(left - 10 / 25.4 * 72) < 1.0, qPrintable(QString::number(left)));
}

void TestRender::pngPages()
{
    const QString pdf = out.filePath(QStringLiteral("png.pdf"));
    const QString pngs = out.filePath(QStringLiteral("png"));
    const Result r = run(program, QStringList{QStringLiteral("--render"), folder + QStringLiteral("/DEF/_TEST.TXT"),
                                              QStringLiteral("--pdf"), pdf, QStringLiteral("--png"), pngs,
                                              QStringLiteral("--dpi"), QStringLiteral("50"), QStringLiteral("--dir"), folder} +
                                      printerArgs());
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QCOMPARE(QDir(pngs).entryList(QDir::Files), QStringList({"page-1.png", "page-2.png"}));
    QImage first(pngs + QStringLiteral("/page-1.png"));
    QCOMPARE(first.size(), QSize(qRound(210 / 25.4 * 50), qRound(297 / 25.4 * 50)));
    // Something was drawn: the logo and text darken the top of the page.
    int dark = 0;
    for (int y = 0; y < first.height() / 3; ++y)
        for (int x = 0; x < first.width(); ++x)
            dark += qGray(first.pixel(x, y)) < 128;
    QVERIFY(dark > 500);
}

void TestRender::failureKeepsPagesDrawn()
{
    const QString report = out.filePath(QStringLiteral("LONG.TXT"));
    QFile f(report);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("Prva strana\r\n\x0c" "Druha strana\r\n" + QByteArray(70000, 'x') + "\r\nkoniec\r\n");
    f.close();
    const QString pdf = out.filePath(QStringLiteral("long.pdf"));
    const Result r = run(program, QStringList{QStringLiteral("--render"), report, QStringLiteral("--pdf"), pdf,
                                              QStringLiteral("--dir"), folder} +
                                      printerArgs());
    QCOMPARE(r.exitCode, 1);
    QVERIFY(r.err.contains(QStringLiteral("Chyba pri načítaní dokumentu!")));
    QCOMPARE(pdfinfo(pdf, QStringLiteral("Pages")).toInt(), 2);
    QVERIFY(pdftext(pdf, 2).contains(QStringLiteral("Druha strana")));
    QVERIFY(!pdftext(pdf).contains(QStringLiteral("koniec")));
}

void TestRender::dosPagesOnEveryPrinter_data()
{
    QTest::addColumn<QStringList>("printer");
    if (test::withCups()) {
        QTest::newRow("600 dpi") << QStringList{QStringLiteral("--printer"), QString(test::Queue600)};
        QTest::newRow("300 dpi") << QStringList{QStringLiteral("--printer"), QString(test::Queue300)};
    } else {
        QTest::newRow("no printer") << QStringList{QStringLiteral("--no-printer")};
    }
}

void TestRender::dosPagesOnEveryPrinter()
{
    QFETCH(QStringList, printer);
    // Five pages of 64 lines as a DOS application paginates them for 6 lines
    // per inch, each ended by a form feed, with the settings of a fresh installation.
    QTemporaryDir dir;
    QByteArray report;
    for (int p = 1; p <= 5; ++p) {
        for (int i = 1; i <= 64; ++i)
            report += "Strana " + QByteArray::number(p) + " riadok " + QByteArray::number(i) + "\r\n";
        report += "\x0c";
    }
    const QString path = dir.filePath(QStringLiteral("DOS.TXT"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(report);
    f.close();
    const QString pdf = dir.filePath(QStringLiteral("dos.pdf"));
    const Result r = run(program, QStringList{QStringLiteral("--render"), path, QStringLiteral("--pdf"), pdf,
                                              QStringLiteral("--dir"), dir.path()} +
                                      printer);
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QCOMPARE(pdfinfo(pdf, QStringLiteral("Pages")).toInt(), 5);
    for (int p = 1; p <= 5; ++p) {
        const QString text = pdftext(pdf, p);
        QVERIFY2(text.contains(QStringLiteral("Strana %1 riadok 1\n").arg(p)), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("Strana %1 riadok 64").arg(p)), qPrintable(text));
        QVERIFY(!text.contains(QStringLiteral("Strana %1 ").arg(p + 1)));
    }
}

void TestRender::badArguments_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("no --pdf") << QStringList{"--render", "x.txt"};
    QTest::newRow("--dpi without --png") << QStringList{"--render", "x.txt", "--pdf", "x.pdf", "--dpi", "72"};
    QTest::newRow("--dpi out of range") << QStringList{"--render", "x.txt", "--pdf", "x.pdf", "--png", "d", "--dpi", "0"};
    QTest::newRow("both printer options") << QStringList{"--render", "x.txt", "--pdf", "x.pdf", "--printer", "A", "--no-printer"};
    QTest::newRow("unknown printer") << QStringList{"--render", "x.txt", "--pdf", "x.pdf", "--printer", "No Such Printer"};
    QTest::newRow("unknown option") << QStringList{"--render", "x.txt", "--pdf", "x.pdf", "--colour"};
    QTest::newRow("stray argument") << QStringList{"--render", "x.txt", "--pdf", "x.pdf", "extra"};
}

void TestRender::badArguments()
{
    QFETCH(QStringList, args);
    const Result r = run(program, args);
    QCOMPARE(r.exitCode, 2);
    QVERIFY(r.err.contains(QStringLiteral("Použitie")));
}

void TestRender::namedPrinter()
{
    if (!test::withCups())
        QSKIP("needs the private CUPS queues");
    // The 300-dpi queue has wider gutters; the text still starts 10 mm from the edge.
    const QString pdf = out.filePath(QStringLiteral("named.pdf"));
    const Result r = run(program, {QStringLiteral("--render"), folder + QStringLiteral("/DEF/_TEST.TXT"), QStringLiteral("--pdf"),
                                   pdf, QStringLiteral("--printer"), QStringLiteral("zorvpdf300"), QStringLiteral("--dir"), folder});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    const double left = wordLeft(pdf, QStringLiteral("Slovenské"));
    QVERIFY2(qAbs(left - 10 / 25.4 * 72) < 1.0, qPrintable(QString::number(left)));
}

QTEST_GUILESS_MAIN(TestRender)
#include "tst_render.moc"
