// zorvprinter --render end to end, read back with poppler's tools.
#include "pdfwords.h"
#include "settings/params.h"
#include "testsupport.h"

#include <QFont>
#include <QImage>
#include <QRawFont>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace zorv;
using test::PdfWord;

namespace {

using Result = test::ProcessResult;

Result run(const QString &program, const QStringList &args)
{
    return test::runProcess(program, args);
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

QByteArray columns(int n)
{
    return test::columnsLine(n);
}

// The same with style codes put in before the blanks at these columns (8,
// 19, 30, ...); those beyond the line's last word are left out.
QByteArray styled(int n, const QList<std::pair<int, char>> &codes)
{
    QByteArray line = columns(n);
    for (auto it = codes.crbegin(); it != codes.crend(); ++it) {
        if (it->first < n - 7)
            line.insert(it->first, it->second);
    }
    return line;
}

// The advance in points of a face at a size, from the font file itself.
double faceAdvance(const QString &family, int points, bool bold)
{
    QFont font(family);
    font.setPixelSize(1000);
    font.setBold(bold);
    const QRawFont raw = QRawFont::fromFont(font);
    const QList<quint32> glyphs = raw.glyphIndexesForString(QStringLiteral("M"));
    return raw.advancesForGlyphIndexes(glyphs, QRawFont::UseDesignMetrics).at(0).x() / 1000 * points;
}

// What a line measures on one device.
struct LineMeasure {
    double pitch = 0;  // from the first word's start to the last one's, per column
    double length = 0; // from the first word's start to the last word's end
    QList<PdfWord> words;
};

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
    void pitchesMatchThePaper_data();
    void pitchesMatchThePaper();

private:
    LineMeasure measureLine(const QByteArray &report, const QStringList &device, int columns);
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
    // Landscape with a printer and on the fallback paper without one.
    QTest::newRow("landscape") << "_TESTU.TXT" << 1 << true << QStringLiteral("Skúšobná strana tlačiarne - na šírku");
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
    // Every line ends on the sheet, inside the right margin: the landscape
    // page's Condensed line of 150 columns is longer than a portrait sheet is wide.
    const double width = size.section(u' ', 0, 0).toDouble();
    const QList<test::PdfWord> words = test::pdfWords(pdf);
    QVERIFY(!words.isEmpty());
    for (const test::PdfWord &w : words)
        QVERIFY2(w.xMax <= width - 10 / 25.4 * 72 + 0.5, qPrintable(QStringLiteral("%1 ends at %2").arg(w.text).arg(w.xMax)));
    if (landscape) {
        const QList<test::PdfWord> condensed = test::pdfLine(words, QStringLiteral("Condensed"));
        QVERIFY(!condensed.isEmpty());
        QCOMPARE(condensed.last().text, QString(QStringLiteral("0123456789").repeated(12)));
    }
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
    // The reason, and where the options are listed: not the whole usage.
    const QStringList lines = r.err.trimmed().split(u'\n');
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.last(), QStringLiteral("Zoznam volieb vypíše zorvprinter --help."));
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

void TestRender::pitchesMatchThePaper_data()
{
    QTest::addColumn<QByteArray>("report");
    QTest::addColumn<int>("columns");
    QTest::addColumn<char>("pitch"); // 0 the base pitch, or its code
    // CP 852: 0xC9 0xCD 0xBB is a double top frame, 0xDA 0xC4 0xBF a single one.
    const QByteArray doubleFrame = "\xc9" + QByteArray(30, '\xcd') + "\xbb";
    const QByteArray singleFrame = "\xda" + QByteArray(12, '\xc4') + "\xbf";
    QTest::newRow("base, 80 columns") << columns(80) << 80 << '\0';
    QTest::newRow("Elite, 96 columns") << "\x01" + columns(96) + "\x01" << 96 << '\x01';
    QTest::newRow("Condensed, 132 columns") << "\x05" + columns(132) + "\x05" << 132 << '\x05';
    QTest::newRow("Wide, 40 columns") << "\x11" + columns(40) + "\x11" << 40 << '\x11';
    // Runs of bold, underline and italic: each run continues where the last ended.
    const QList<std::pair<int, char>> styles{{8, '\x02'}, {30, '\x02'}, {41, '\x13'}, {63, '\x13'}, {74, '\x17'}, {85, '\x02'},
                                             {96, '\x17'}, {107, '\x02'}};
    QTest::newRow("base, styles") << styled(80, styles) << 80 << '\0';
    QTest::newRow("Condensed, styles") << "\x05" + styled(132, styles) + "\x05" << 132 << '\x05';
    QTest::newRow("Condensed, box drawing") << "\x05Zaciatok " + doubleFrame + " Koniec\x05" << 9 + 32 + 7 << '\x05';
    QTest::newRow("Wide, box drawing") << "\x11Zaciatok " + singleFrame + " Koniec\x11" << 9 + 14 + 7 << '\x11';
}

LineMeasure TestRender::measureLine(const QByteArray &report, const QStringList &device, int columns)
{
    QTemporaryDir dir;
    QFile f(dir.filePath(QStringLiteral("PITCH.TXT")));
    if (!f.open(QIODevice::WriteOnly))
        return {};
    f.write(report + "\r\n");
    f.close();
    const QString pdf = dir.filePath(QStringLiteral("pitch.pdf"));
    const Result r = run(program, QStringList{QStringLiteral("--render"), f.fileName(), QStringLiteral("--pdf"), pdf,
                                              QStringLiteral("--dir"), dir.path()} +
                                      device);
    if (r.exitCode != 0)
        return {};
    LineMeasure m;
    m.words = test::pdfLine(test::pdfWords(pdf), QStringLiteral("Z"));
    if (m.words.size() < 2 || !QStringLiteral("Koniec").endsWith(m.words.last().text))
        return {};
    // The last word ends in the last column.
    m.pitch = (m.words.last().xMin - m.words.first().xMin) / (columns - m.words.last().text.size());
    m.length = m.words.last().xMax - m.words.first().xMin;
    return m;
}

void TestRender::pitchesMatchThePaper()
{
    QFETCH(QByteArray, report);
    QFETCH(int, columns);
    QFETCH(char, pitch);
    // The profile of a fresh installation, tuned at 600 dpi: on paper a
    // column is the face's advance at the size, plus the extra.
    const TProfileValues &p = PresetZorvPrn1008;
    const bool wide = pitch == 0x11;
    const int size = pitch == 0x01 ? p.FontSizeA : pitch == 0x05 ? p.FontSizeE : wide ? p.FontSizeQ : p.FontSize;
    const int extra = pitch == 0x01 ? p.OffsetA : pitch == 0x05 ? p.OffsetE : wide ? p.OffsetQ : p.Offset;
    const double advance = faceAdvance(QString::fromLatin1(wide ? p.FontNameQ : p.FontName), size, wide && p.FontBoldQ);
    const double paper = advance + extra * 72.0 / 600;

    // Without a printer, on the 300-, 600- and 1200-dpi queues.
    QList<QStringList> devices{{QStringLiteral("--no-printer")}};
    if (test::withCups()) {
        for (const char *queue : {test::Queue300, test::Queue600, test::Queue1200})
            devices.append({QStringLiteral("--printer"), QString::fromLatin1(queue)});
    }
    double reference = 0;
    for (const QStringList &device : devices) {
        const LineMeasure m = measureLine(report, device, columns);
        const QString where = device.join(u' ');
        QVERIFY2(m.pitch > 0, qPrintable(where));
        QVERIFY2(qAbs(m.pitch - paper) <= paper * 0.005,
                 qPrintable(QStringLiteral("%1: %2 pt a column, %3 on paper").arg(where).arg(m.pitch).arg(paper)));
        if (reference == 0)
            reference = m.length;
        QVERIFY2(qAbs(m.length - reference) <= reference * 0.005,
                 qPrintable(QStringLiteral("%1: %2 pt long, %3 without a printer").arg(where).arg(m.length).arg(reference)));
        for (const PdfWord &w : m.words) {
            // The glyph boxes of a word follow each other a column apart: the
            // last one's width is what the word has beyond its other columns.
            // Wider than a column, every glyph would overlap its neighbour.
            const double glyph = w.width() - (w.text.size() - 1) * m.pitch;
            QVERIFY2(glyph <= m.pitch + 0.01, qPrintable(QStringLiteral("%1: glyphs of %2 are %3 pt wide in %4 pt columns")
                                                             .arg(where, w.text)
                                                             .arg(glyph)
                                                             .arg(m.pitch)));
            // Frame lines fill their columns to join the next one.
            if (w.text.at(0).unicode() >= 0x2500 && w.text.at(0).unicode() < 0x2580)
                QVERIFY2(qAbs(glyph - m.pitch) <= 0.01, qPrintable(QStringLiteral("%1: %2 pt of %3").arg(where).arg(glyph).arg(m.pitch)));
        }
    }
}

QTEST_MAIN(TestRender)
#include "tst_render.moc"
