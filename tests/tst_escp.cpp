// Reports made for an Epson printer (ESC/P): text read back from the PDF
// through poppler, bit images from real producers (netpbm, Ghostscript)
// compared dot for dot with their source, and our own reports untouched.
#include "pageprinter/pageexport.h"
#include "reportfixture.h"
#include "report/escp.h"
#include "testsupport.h"

#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <cmath>
#include <functional>
#include <limits>

using namespace zorv;
using namespace zorv::test;

namespace {

QByteArray E(const char *command, std::initializer_list<int> params = {})
{
    QByteArray r("\x1b");
    r += command;
    for (int p : params)
        r += char(p);
    return r;
}

QByteArray C(int byte)
{
    return QByteArray(1, char(byte));
}

struct Run {
    int exitCode = -1;
    QByteArray out, err;
};

Run run(const QString &program, const QStringList &args, const QByteArray &input = QByteArray())
{
    QProcess p;
    // Qt orders the fonts of a PDF by a hash seeded anew for every process;
    // a fixed seed makes two writings of the same pages comparable byte for byte.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_HASH_SEED"), QStringLiteral("0"));
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!input.isEmpty()) {
        p.write(input);
        p.closeWriteChannel();
    }
    Run r;
    if (!p.waitForFinished(120000))
        return r;
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

struct Word {
    int page = 0;
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    QString text;
};

// poppler's word boxes, in points from each page's top-left corner.
QList<Word> words(const QString &pdf)
{
    const QString html = QString::fromUtf8(run(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")}).out);
    static const QRegularExpression re(
        QStringLiteral("<page |<word xMin=\"([-0-9.]+)\" yMin=\"([-0-9.]+)\" xMax=\"([-0-9.]+)\" yMax=\"([-0-9.]+)\">([^<]*)</word>"));
    QList<Word> out;
    int page = 0;
    for (auto it = re.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (m.captured(0).startsWith(QLatin1String("<page"))) {
            ++page;
            continue;
        }
        out << Word{page, m.captured(1).toDouble(), m.captured(2).toDouble(), m.captured(3).toDouble(),
                    m.captured(4).toDouble(), m.captured(5)};
    }
    return out;
}

std::optional<Word> find(const QList<Word> &all, const QString &text)
{
    for (const Word &w : all) {
        if (w.text == text)
            return w;
    }
    return std::nullopt;
}

QString describe(const QList<Word> &all)
{
    QStringList s;
    for (const Word &w : all)
        s << QStringLiteral("%1@p%2(%3,%4)").arg(w.text).arg(w.page).arg(w.xMin).arg(w.yMin);
    return s.join(u' ');
}

// Bold and italic as poppler tells them from the embedded font's name:
// "b", "i", "bi" or "" for the first text that holds `word`.
QString popplerStyle(const QString &pdf, const QString &word)
{
    const QString xml = QString::fromUtf8(
        run(QStringLiteral("pdftohtml"), {QStringLiteral("-xml"), QStringLiteral("-i"), QStringLiteral("-stdout"), pdf}).out);
    static const QRegularExpression text(QStringLiteral("<text [^>]*>(.*)</text>"));
    for (auto it = text.globalMatch(xml); it.hasNext();) {
        const QString inner = it.next().captured(1);
        // Walk the text: tags switch bold and italic, blanks end words.
        int bold = 0, italic = 0;
        QString current, style;
        for (qsizetype i = 0; i <= inner.size(); ++i) {
            const QChar c = i < inner.size() ? inner.at(i) : QChar(u' ');
            if (c == u'<' || c == u' ') {
                if (current == word)
                    return style;
                current.clear();
                if (c == u'<') {
                    const qsizetype end = inner.indexOf(u'>', i);
                    const QString tag = inner.mid(i, end - i + 1);
                    bold += tag == QLatin1String("<b>") ? 1 : tag == QLatin1String("</b>") ? -1 : 0;
                    italic += tag == QLatin1String("<i>") ? 1 : tag == QLatin1String("</i>") ? -1 : 0;
                    i = end;
                }
                continue;
            }
            if (current.isEmpty())
                style = QString(bold > 0 ? "b" : "") + (italic > 0 ? "i" : "");
            current += c;
        }
    }
    return QStringLiteral("?");
}

// An ESC/P report composed by the interpreter and written as a PDF.
struct EscpRender {
    ReportRun r{withCups()};
    QString pdf;
    bool loaded = false;

    explicit EscpRender(const QByteArray &report, const std::function<void(TParamRec &)> &setup = {})
    {
        r.params.ControlCodes = ControlCodesEscp;
        if (setup)
            setup(r.params);
        loaded = r.load(report);
        pdf = r.dir.filePath(QStringLiteral("out.pdf"));
        QString error;
        if (!WritePdf(r.doc, pdf, &error))
            qWarning("%s", qPrintable(error));
    }
    // Where ESC/P puts its first column and its top of form: the printable
    // area's corner, in points from the paper's corner.
    QPointF origin() const
    {
        const PageDrawing &p = r.page(1);
        return QPointF(p.printableOffset().x() * 72.0 / p.device().dpiX, p.printableOffset().y() * 72.0 / p.device().dpiY);
    }
    QString text(quint32 page = 1) const { return r.texts(page).join(QString()); }
};

// One bit per source pixel: true where the image is black.
QVector<QBitArray> bitsOf(const QImage &image, int threshold = 128)
{
    QVector<QBitArray> rows(image.height(), QBitArray(image.width()));
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            rows[y].setBit(x, qGray(image.pixel(x, y)) < threshold);
    return rows;
}

} // namespace

class TestEscp : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void commandSetChoice_data();
    void commandSetChoice();
    void geometry_data();
    void geometry();
    void lettersWithinTheirCells_data();
    void lettersWithinTheirCells();
    void pageBreaks_data();
    void pageBreaks();
    void styles_data();
    void styles();
    void characters_data();
    void characters();
    void unknownCommandsNamedOnce();
    void graphicsLongerThanReport();
    void graphicsFromRealProducers_data();
    void graphicsFromRealProducers();
    void ourReportsUnchangedInAuto_data();
    void ourReportsUnchangedInAuto();
    void commandLine_data();
    void commandLine();
    void printedThroughCups();

private:
    QTemporaryDir m_tmp;
    QString m_folder; // the program's folder, with DEF/ and bmp/
};

void TestEscp::initTestCase()
{
    QVERIFY(m_tmp.isValid());
    m_folder = QFileInfo(programPath()).absolutePath();
    for (const char *tool : {"pdftotext", "pdftohtml", "pdftoppm", "pbmtoepson", "pbmtoescp2", "gs"})
        QVERIFY2(!QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty(), tool);
}

void TestEscp::commandSetChoice_data()
{
    QTest::addColumn<QByteArray>("report");
    QTest::addColumn<QString>("setting");
    QTest::addColumn<bool>("escp");
    const QByteArray epson = E("E") + "Mesa\x9f" "n\xa0 zostava" + E("F") + "\r\n";
    QTest::newRow("auto: ESC E") << epson << "auto" << true;
    QTest::newRow("auto: ESC at the very end") << QByteArray("text\r\n\x1b") << "auto" << false;
    QTest::newRow("auto: ESC before a non-command") << QByteArray("a\x1b\x80" "b\x1b" "y") << "auto" << false;
    QTest::newRow("auto: ours") << QByteArray("\x02Tu\x02\r\n\x0c\x05x\x05") << "auto" << false;
    QTest::newRow("auto: ESC far into a long report")
        << QByteArray(300 * 1024 - 1, 'x') + E("@") << "auto" << true;
    QTest::newRow("zorv wins over ESC") << epson << "zorv" << false;
    QTest::newRow("escp without ESC") << QByteArray("plain\r\n") << "escp" << true;
    QTest::newRow("unknown setting is auto") << epson << "PCL" << true;
}

void TestEscp::commandSetChoice()
{
    QFETCH(QByteArray, report);
    QFETCH(QString, setting);
    QFETCH(bool, escp);
    const QString path = m_tmp.filePath(QStringLiteral("CHOICE.TXT"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(report);
    f.close();
    QCOMPARE(ChooseCommandSet(path, setting) == CommandSet::Escp, escp);
    QCOMPARE(ChooseCommandSet(m_tmp.filePath(QStringLiteral("MISSING.TXT")), ControlCodesAuto), CommandSet::Zorv);
}

void TestEscp::geometry_data()
{
    // Distances in points from the first word's left and top edges to the
    // second's. A column at 10 cpi is 7.2 pt, a 1/6-inch line 12 pt.
    QTest::addColumn<QByteArray>("report");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<double>("dx");
    QTest::addColumn<double>("dy");
    const QByteArray ten("ab        cd"); // "cd" ten columns after "ab"
    QTest::newRow("10 cpi") << ten << "ab" << "cd" << 72.0 << 0.0;
    QTest::newRow("12 cpi ESC M") << E("M") + ten << "ab" << "cd" << 60.0 << 0.0;
    QTest::newRow("15 cpi ESC g") << E("g") + ten << "ab" << "cd" << 48.0 << 0.0;
    QTest::newRow("17.14 cpi SI") << C(0x0F) + ten << "ab" << "cd" << 42.0 << 0.0;
    QTest::newRow("20 cpi ESC M ESC SI") << E("M") + E("\x0f") + ten << "ab" << "cd" << 36.0 << 0.0;
    // A whole condensed line: any error of a column adds up over 130 of them.
    QTest::newRow("17.14 cpi 130 columns") << C(0x0F) + "ab" + QByteArray(128, ' ') + "cd" << "ab" << "cd" << 546.0 << 0.0;
    QTest::newRow("double width 30 columns") << C(0x0E) + "ab" + QByteArray(28, ' ') + "cd" << "ab" << "cd" << 432.0 << 0.0;
    QTest::newRow("DC2 ends condensed") << C(0x0F) + C(0x12) + ten << "ab" << "cd" << 72.0 << 0.0;
    QTest::newRow("ESC P after ESC M") << E("M") + E("P") + ten << "ab" << "cd" << 72.0 << 0.0;
    QTest::newRow("ESC @ resets the pitch") << E("g") + E("@") + ten << "ab" << "cd" << 72.0 << 0.0;
    // Letters 0.1 inch apart are single words to poppler.
    QTest::newRow("ESC SP extra space") << E(" ", {18}) + ten << "a" << "c" << 144.0 << 0.0;
    QTest::newRow("SO double width") << C(0x0E) + ten << "ab" << "cd" << 144.0 << 0.0;
    QTest::newRow("DC4 ends SO") << C(0x0E) + C(0x14) + ten << "ab" << "cd" << 72.0 << 0.0;
    QTest::newRow("SO ends with the line") << C(0x0E) + "xy\r\n" + ten << "ab" << "cd" << 72.0 << 0.0;
    QTest::newRow("ESC W 1") << E("W", {1}) + ten << "ab" << "cd" << 144.0 << 0.0;
    QTest::newRow("ESC ! elite condensed") << E("!", {0x05}) + ten << "ab" << "cd" << 36.0 << 0.0;
    QTest::newRow("ESC ! double width") << E("!", {0x20}) + ten << "ab" << "cd" << 144.0 << 0.0;
    QTest::newRow("ESC c pitch 24/360") << E("c", {24, 0}) + ten << "ab" << "cd" << 48.0 << 0.0;
    QTest::newRow("ESC X pitch 30/360") << E("X", {30, 0, 0}) + ten << "ab" << "cd" << 60.0 << 0.0;
    QTest::newRow("ESC p stays fixed") << E("p", {1}) + ten << "ab" << "cd" << 72.0 << 0.0;
    QTest::newRow("ESC $ absolute 1/60") << "ab" + E("$", {60, 0}) + "cd" << "ab" << "cd" << 72.0 << 0.0;
    QTest::newRow("ESC $ from the left margin") << E("l", {5}) + "ab" + E("$", {60, 0}) + "cd" << "ab" << "cd"
                                                << 72.0 - 36.0 + 36.0 << 0.0;
    QTest::newRow("ESC \\ relative 1/180") << "ab" + E("\\", {90, 0}) + "cd" << "ab" << "cd" << 50.4 << 0.0;
    QTest::newRow("ESC \\ backwards") << "ab      " + E("\\", {0xB8, 0xFF}) + "cd" << "ab" << "cd" << 28.8 << 0.0;
    QTest::newRow("ESC ( U unit for ESC $") << E("(U", {1, 0, 10}) + "ab" + E("$", {0x68, 0x01}) + "cd" << "ab"
                                            << "cd" << 72.0 << 0.0;
    QTest::newRow("HT every 8 columns") << QByteArray("ab\tcd") << "ab" << "cd" << 57.6 << 0.0;
    QTest::newRow("ESC D tab stops") << E("D", {3, 12, 0}) + "ab\tcd\tef" << "ab" << "ef" << 86.4 << 0.0;
    QTest::newRow("BS") << "ab   " + C(0x08) + "cd" << "ab" << "cd" << 28.8 << 0.0;
    QTest::newRow("CR overprints") << QByteArray("ab\r   cd") << "ab" << "cd" << 21.6 << 0.0;
    QTest::newRow("LF returns the carriage") << QByteArray("ab\ncd") << "ab" << "cd" << 0.0 << 12.0;
    QTest::newRow("ESC 0 1/8 inch") << E("0") + "ab\r\ncd" << "ab" << "cd" << 0.0 << 9.0;
    QTest::newRow("ESC 1 7/72 inch") << E("1") + "ab\r\ncd" << "ab" << "cd" << 0.0 << 7.0;
    QTest::newRow("ESC 2 1/6 inch") << E("0") + E("2") + "ab\r\ncd" << "ab" << "cd" << 0.0 << 12.0;
    QTest::newRow("ESC 3 n/180") << E("3", {36}) + "ab\r\ncd" << "ab" << "cd" << 0.0 << 14.4;
    QTest::newRow("ESC + n/360") << E("+", {72}) + "ab\r\ncd" << "ab" << "cd" << 0.0 << 14.4;
    QTest::newRow("ESC A n/60") << E("A", {12}) + "ab\r\ncd" << "ab" << "cd" << 0.0 << 14.4;
    QTest::newRow("ESC J once, no return") << "ab" + E("J", {90}) + "cd\r\nef" << "ab" << "cd" << 14.4 << 36.0;
    QTest::newRow("ESC J leaves the spacing") << "ab" + E("J", {90}) + "cd\r\nef" << "cd" << "ef" << -14.4 << 12.0;
    QTest::newRow("ESC j backwards") << "ab\r\n\r\n" + E("j", {30}) + "   cd" << "ab" << "cd" << 21.6 << 12.0;
    QTest::newRow("ESC ( V absolute") << "ab" + E("(V", {2, 0, 0x20, 0x03}) + "cd" << "ab" << "cd" << 14.4 << 160.0;
    QTest::newRow("ESC ( v relative") << "ab" + E("(v", {2, 0, 180, 0}) + "cd" << "ab" << "cd" << 14.4 << 36.0;
    QTest::newRow("VT without stops") << "ab" + C(0x0B) + "cd" << "ab" << "cd" << 0.0 << 12.0;
    QTest::newRow("VT to an ESC B stop") << E("B", {4, 0}) + "ab" + C(0x0B) + "cd" << "ab" << "cd" << 0.0 << 48.0;
    QTest::newRow("ESC f spaces") << "ab" + E("f", {0, 8}) + "cd" << "ab" << "cd" << 72.0 << 0.0;
    QTest::newRow("ESC f lines") << "ab" + E("f", {1, 2}) + "cd" << "ab" << "cd" << 0.0 << 24.0;
    QTest::newRow("right margin wraps") << E("Q", {10}) + "abcdefghijKL" << "abcdefghij" << "KL" << 0.0 << 12.0;
    QTest::newRow("ESC ! double width wraps early") << E("Q", {10}) + E("!", {0x20}) + "abcdeFG" << "abcde" << "FG"
                                                     << 0.0 << 12.0;
}

void TestEscp::geometry()
{
    QFETCH(QByteArray, report);
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(double, dx);
    QFETCH(double, dy);
    const EscpRender out(report);
    QVERIFY(out.loaded);
    const QList<Word> all = words(out.pdf);
    const auto a = find(all, first);
    const auto b = find(all, second);
    QVERIFY2(a && b, qPrintable(describe(all)));
    QCOMPARE(a->page, b->page);
    // Word boxes start at the glyph origin. Columns are placed exactly, at
    // fractions of a page pixel: a twentieth of a point lets no rounding to
    // pixels through (one pixel of the 300-dpi fallback is 0.24 pt, of the
    // 600-dpi queue 0.12 pt). Lines still lie on whole page pixels.
    QVERIFY2(qAbs(b->xMin - a->xMin - dx) < 0.05, qPrintable(describe(all)));
    QVERIFY2(qAbs(b->yMin - a->yMin - dy) < 0.3, qPrintable(describe(all)));
}

void TestEscp::lettersWithinTheirCells_data()
{
    // A word of eight letters at a pitch (points per column). The base face
    // of the tests advances 6 pt, the Wide face at double width 12 pt: where
    // the pitch is narrower the letters are narrowed into their columns, as
    // the printer's are, and the word ends where its eighth column ends;
    // letters that kept their width would overlap and run past it.
    QTest::addColumn<QByteArray>("report");
    QTest::addColumn<double>("pitch");
    QTest::addColumn<bool>("narrowed");
    const QByteArray word("abcdefgh");
    QTest::newRow("17.14 cpi SI") << C(0x0F) + word << 4.2 << true;
    QTest::newRow("20 cpi ESC M SI") << E("M") + C(0x0F) + word << 3.6 << true;
    QTest::newRow("15 cpi ESC g") << E("g") + word << 4.8 << true;
    QTest::newRow("ESC X 10/360") << E("X", {10, 0, 0}) + word << 2.0 << true;
    QTest::newRow("double width condensed") << E("W", {1}) + C(0x0F) + word << 8.4 << true;
    QTest::newRow("10 cpi: letters as they are") << word << 7.2 << false;
    QTest::newRow("double width: letters as they are") << E("W", {1}) + word << 14.4 << false;
}

void TestEscp::lettersWithinTheirCells()
{
    QFETCH(QByteArray, report);
    QFETCH(double, pitch);
    QFETCH(bool, narrowed);
    const EscpRender out(report);
    QVERIFY(out.loaded);
    const QList<Word> all = words(out.pdf);
    const auto w = find(all, QStringLiteral("abcdefgh"));
    QVERIFY2(w, qPrintable(describe(all)));
    const double width = w->xMax - w->xMin;
    QVERIFY2(width < 8 * pitch + 0.05, qPrintable(QString::number(width)));
    if (narrowed)
        QVERIFY2(width > 8 * pitch - 0.05, qPrintable(QString::number(width)));
    else
        QVERIFY2(width > 7 * pitch, qPrintable(QString::number(width)));
}

void TestEscp::pageBreaks_data()
{
    QTest::addColumn<QByteArray>("report");
    QTest::addColumn<QString>("word");
    QTest::addColumn<int>("page");
    QTest::addColumn<double>("y"); // points below where L1 stands on its page
    QTest::addColumn<int>("pages");
    QByteArray lines;
    for (int i = 1; i <= 9; ++i)
        lines += "L" + QByteArray::number(i) + "\r\n";
    QTest::newRow("ESC C 5 lines: last line") << E("C", {5}) + lines << "L5" << 1 << 48.0 << 2;
    QTest::newRow("ESC C 5 lines: next page") << E("C", {5}) + lines << "L6" << 2 << 0.0 << 2;
    QTest::newRow("ESC C NUL 1 inch") << E("C", {0, 1}) + lines << "L7" << 2 << 0.0 << 2;
    QTest::newRow("ESC C spacing in force") << E("3", {60}) + E("C", {4}) + lines << "L5" << 2 << 0.0 << 3;
    QTest::newRow("ESC N skips the perforation") << E("C", {10}) + E("N", {4}) + lines << "L7" << 2 << 0.0 << 2;
    QTest::newRow("ESC O cancels it") << E("C", {10}) + E("N", {4}) + E("O") + lines << "L7" << 1 << 72.0 << 1;
    QTest::newRow("ESC ( C in 1/360") << E("(C", {2, 0, 0xE0, 0x01}) + lines << "L9" << 2 << 0.0 << 2;
    QTest::newRow("ESC ( c top margin") << "L1\r\n" + E("(c", {4, 0, 120, 0, 0xD0, 0x07}) + "\x0cL2" << "L2" << 2 << 24.0
                                        << 2;
    QTest::newRow("FF") << QByteArray("L1\r\n\x0cL2") << "L2" << 2 << 0.0 << 2;
    QTest::newRow("FF first wastes no sheet") << QByteArray("\x0cL1\r\n") << "L1" << 1 << 0.0 << 1;
    QTest::newRow("FF at the end adds no sheet") << QByteArray("L1\r\n\x0c") << "L1" << 1 << 0.0 << 1;
    QTest::newRow("FF after blank lines keeps them") << QByteArray("\r\n\r\n\x0cL1") << "L1" << 2 << 0.0 << 2;
}

void TestEscp::pageBreaks()
{
    QFETCH(QByteArray, report);
    QFETCH(QString, word);
    QFETCH(int, page);
    QFETCH(double, y);
    QFETCH(int, pages);
    const EscpRender out(report);
    QVERIFY(out.loaded);
    QCOMPARE(int(out.r.doc.PageCount()), pages);
    const QList<Word> all = words(out.pdf);
    const auto w = find(all, word);
    const auto top = find(all, QStringLiteral("L1"));
    QVERIFY2(w && top, qPrintable(describe(all)));
    QCOMPARE(w->page, page);
    QVERIFY2(qAbs(w->yMin - top->yMin - y) < 0.3, qPrintable(describe(all)));
}

void TestEscp::styles_data()
{
    QTest::addColumn<QByteArray>("report");
    QTest::addColumn<QString>("font"); // bold and italic of "cd" as poppler reads them from the face
    QTest::addColumn<QString>("style"); // b, i, u as the page drawing records it
    QTest::newRow("plain") << QByteArray("ab cd") << "" << "";
    QTest::newRow("ESC E bold") << "ab " + E("E") + "cd" + E("F") << "b" << "b";
    QTest::newRow("ESC F ends bold") << E("E") + "ab " + E("F") + "cd" << "" << "";
    QTest::newRow("ESC G double-strike") << "ab " + E("G") + "cd" << "b" << "b";
    QTest::newRow("ESC H ends it") << E("G") + "ab " + E("H") + "cd" << "" << "";
    QTest::newRow("ESC 4 italic") << "ab " + E("4") + "cd" << "i" << "i";
    QTest::newRow("ESC 5 ends italic") << E("4") + "ab " + E("5") + "cd" << "" << "";
    QTest::newRow("ESC - 1 underline") << "ab " + E("-", {1}) + "cd" << "" << "u";
    QTest::newRow("ESC - '1' underline") << "ab " + E("-", {'1'}) + "cd" << "" << "u";
    QTest::newRow("ESC ! every style") << "ab " + E("!", {0x08 | 0x40 | 0x80}) + "cd" << "bi"
                                       << "biu";
    QTest::newRow("ESC ! double-strike") << "ab " + E("!", {0x10}) + "cd" << "b" << "b";
    QTest::newRow("ESC t 0 italic table") << "ab " + E("t", {0}) + "\xe3\xe4" << "i" << "i";
}

void TestEscp::styles()
{
    QFETCH(QByteArray, report);
    QFETCH(QString, font);
    QFETCH(QString, style);
    const EscpRender out(report);
    QVERIFY(out.loaded);
    QString recorded;
    const PageDrawing &page = out.r.page(1);
    for (const PageDrawing::TextRun &run : page.runs()) {
        if (!run.text.contains(QStringLiteral("cd")))
            continue;
        const CanvasFont &f = page.fonts()[run.font];
        recorded = QString(f.has(StyleBold) ? "b" : "") + (f.has(StyleItalic) ? "i" : "") +
                   (f.has(StyleUnderline) ? "u" : "");
    }
    QCOMPARE(recorded, style);
    // pdftohtml splits letters set wider than the face's own advance: the
    // first letter of the word stands for it.
    QCOMPARE(popplerStyle(out.pdf, QStringLiteral("c")), font);
}

void TestEscp::characters_data()
{
    QTest::addColumn<QByteArray>("report");
    QTest::addColumn<bool>("kamenicky");
    QTest::addColumn<QString>("text");
    QTest::newRow("code page 852 by default") << QByteArray("\x9f\xa0\xd4 \xe7\x96") << false << "čáď šľ";
    QTest::newRow("Kamenický by the setting") << QByteArray("\x87\xa0\x83 \xa8\x8c") << true << "čáď šľ";
    QTest::newRow("ESC t 1 is the setting's table") << E("t", {0}) + E("t", {1}) + "\x9f" << false << "č";
    QTest::newRow("ESC ( t assigns PC437") << E("(t", {3, 0, 1, 1, 0}) + E("t", {1}) + "\x9b\x82" << false << "¢é";
    QTest::newRow("ESC ( t assigns PC852") << E("(t", {3, 0, 3, 10, 0}) + E("t", {3}) + "\x9f" << true << "č";
    QTest::newRow("ESC ( t assigns Kamenický") << E("(t", {3, 0, '2', 15, 0}) + E("t", {'2'}) + "\x87" << false << "č";
    QTest::newRow("ESC t 0 italic table") << E("t", {0}) + "\xe1\xe2" << false << "ab";
    QTest::newRow("ESC R 2 Germany") << E("R", {2}) + "[\\]{|}~" << false << "ÄÖÜäöüß";
    QTest::newRow("ESC R 64 legal") << E("R", {64}) + "@#" << false << "§#";
    QTest::newRow("ESC R 0 back to USA") << E("R", {2}) + E("R", {0}) + "[" << false << "[";
    QTest::newRow("ESC ( ^ data as characters") << "ab" + E("(^", {2, 0, 'x', 'y'}) + "cd" << false << "abxycd";
    QTest::newRow("DEL deletes the last character") << "abX" + C(0x7F) + "cd" << false << "abcd";
    QTest::newRow("CAN cancels the line") << "xyz" + C(0x18) + "ab" << false << "ab";
    QTest::newRow("CAN keeps what CR printed") << "xy\r" + C(0x18) + "ab" << false << "xyab";
    QTest::newRow("control bytes print nothing") << "a" + C(0x01) + C(0x07) + C(0x1C) + C(0x11) + "b" << false << "ab";
    QTest::newRow("ESC E and F print nothing") << E("E") + "Mesa\x9f" "n\xa0" + E("F") << false << "Mesačná";
    QTest::newRow("settings stepped over") << "ab" + E("x", {'1'}) + E("k", {'2'}) + E("U", {'1'}) + E("a", {'1'}) + "cd"
                                           << false << "abcd";
    QTest::newRow("ESC ( commands stepped over") << "ab" + E("(Z", {3, 0, 'x', 'y', 'z'}) + E("(G", {1, 0, 1}) + "cd"
                                                 << false << "abcd";
    QTest::newRow("ESC & user characters stepped over")
        << "ab" + E("&", {0, 'A', 'B', 0, 2, 0, 1, 2, 3, 4, 5, 6, 0, 1, 0, 'x', 'y', 'z'}) + "cd" << false << "abcd";
    QTest::newRow("ESC B and ESC D lists stepped over") << "ab" + E("B", {2, 4, 0}) + E("D", {8, 16, 0}) + "cd"
                                                        << false << "abcd";
    QTest::newRow("unknown ESC y prints nothing") << "ab" + E("y") + "cd" << false << "abcd";
}

void TestEscp::characters()
{
    QFETCH(QByteArray, report);
    QFETCH(bool, kamenicky);
    QFETCH(QString, text);
    const EscpRender out(report, [kamenicky](TParamRec &p) { p.Kamenicky = kamenicky; });
    QVERIFY(out.loaded);
    QCOMPARE(out.text(), text);
}

void TestEscp::unknownCommandsNamedOnce()
{
    const EscpRender out("ab" + E("y") + "cd" + E("y") + E("~") + "\r\n" + E("y") + "ef");
    QVERIFY(out.loaded);
    QVERIFY(out.r.host.failures.isEmpty());
    const QString status = out.r.host.statuses.last();
    QVERIFY2(status.startsWith(QStringLiteral("Dokument načítaný...")), qPrintable(status));
    QCOMPARE(status.count(QStringLiteral("ESC y")), 1);
    QCOMPARE(status.count(QStringLiteral("ESC ~")), 1);
    QCOMPARE(out.text(), QStringLiteral("abcdef"));

    // A report without them says nothing more.
    const EscpRender clean("ab" + E("E") + "cd");
    QCOMPARE(clean.r.host.statuses.last(), QStringLiteral("Dokument načítaný..."));
}

void TestEscp::graphicsLongerThanReport()
{
    // 100 columns announced, 10 sent: the ten are drawn, the text before stays.
    const QByteArray report = "Nadpis\r\n" + E("K", {100, 0}) + QByteArray(10, '\xff');
    const EscpRender out(report);
    QVERIFY(out.loaded);
    QCOMPARE(out.text(), QStringLiteral("Nadpis"));
    const PageDrawing &page = out.r.page(1);
    QCOMPARE(page.pictures().size(), size_t(1));
    QCOMPARE(page.pictures().front().image.size(), QSize(10, 8));
    // 10 columns at 60 dpi, 8 rows of 1/60 inch, in page pixels.
    const int dpi = page.device().dpiX;
    QCOMPARE(page.pictures().front().target.width(), qRound(10.0 / 60 * dpi));
    QCOMPARE(page.pictures().front().target.height(), qRound(8.0 / 60 * page.device().dpiY));
    QVERIFY(out.r.host.statuses.last().contains(QStringLiteral("uprostred príkazu ESC K")));

    // A count that the report cannot hold at all, and a parameter cut off.
    for (const QByteArray &cut : {E("*", {39, 0xFF, 0xFF}) + "abc", E("3"), E("(C", {0x10, 0}) + "x", E(".", {1, 10})}) {
        const EscpRender broken("ok\r\n" + cut);
        QVERIFY(broken.loaded);
        QCOMPARE(broken.text(), QStringLiteral("ok"));
        QVERIFY2(broken.r.host.statuses.last().contains(QStringLiteral("Zostava končí uprostred príkazu")),
                 qPrintable(broken.r.host.statuses.last()));
    }
}

void TestEscp::graphicsFromRealProducers_data()
{
    // A producer's command that writes an Epson stream of the source image,
    // and the source's resolution as the 24-pin printer prints the stream.
    QTest::addColumn<QString>("source"); // "pbm": the test pattern; "ps": Ghostscript's rendering of a drawing
    QTest::addColumn<QStringList>("producer");
    QTest::addColumn<int>("dpiX");
    QTest::addColumn<int>("dpiY");
    const QString pbm = QStringLiteral("pbm");
    const QString ps = QStringLiteral("ps");
    // pbmtoepson: eight-dot columns with ESC A 8 between the bands.
    QTest::newRow("pbmtoepson 60 dpi ESC *0") << pbm << QStringList{"pbmtoepson", "-protocol=escp", "-dpi=60"} << 60 << 60;
    QTest::newRow("pbmtoepson 80 dpi ESC *4") << pbm << QStringList{"pbmtoepson", "-protocol=escp", "-dpi=80"} << 80 << 60;
    QTest::newRow("pbmtoepson 90 dpi ESC *6") << pbm << QStringList{"pbmtoepson", "-protocol=escp", "-dpi=90"} << 90 << 60;
    QTest::newRow("pbmtoepson 120 dpi ESC *1") << pbm << QStringList{"pbmtoepson", "-protocol=escp", "-dpi=120"} << 120 << 60;
    QTest::newRow("pbmtoepson 240 dpi ESC *3") << pbm << QStringList{"pbmtoepson", "-protocol=escp", "-dpi=240"} << 240 << 60;
    // A 9-pin stream: its 1/72-inch lines are read in 24-pin units (1/60).
    QTest::newRow("pbmtoepson 9-pin 72 dpi") << pbm << QStringList{"pbmtoepson", "-protocol=escp9"} << 72 << 60;
    // pbmtoescp2: ESC/P 2 raster (ESC .), uncompressed and run-length encoded.
    QTest::newRow("pbmtoescp2 180 dpi raw") << pbm << QStringList{"pbmtoescp2", "-compress=0", "-resolution=180"} << 180 << 180;
    QTest::newRow("pbmtoescp2 180 dpi RLE") << pbm << QStringList{"pbmtoescp2", "-compress=1", "-resolution=180"} << 180 << 180;
    QTest::newRow("pbmtoescp2 360 dpi RLE") << pbm << QStringList{"pbmtoescp2", "-resolution=360"} << 360 << 360;
    // Ghostscript's 24-pin LQ-850 driver: 24-dot columns (ESC * 39) placed
    // with ESC D and HT, stepped with ESC J.
    QTest::newRow("gs lq850 180x180") << ps << QStringList{"gs", "-sDEVICE=lq850", "-r180x180"} << 180 << 180;
}

void TestEscp::graphicsFromRealProducers()
{
    QFETCH(QString, source);
    QFETCH(QStringList, producer);
    QFETCH(int, dpiX);
    QFETCH(int, dpiY);
    QTemporaryDir dir;
    const QString sourcePath = dir.filePath(QStringLiteral("source.pbm"));
    QByteArray stream;
    if (source == QLatin1String("pbm")) {
        // A pattern with squares, a thin diagonal, a ring and single dots.
        QImage pattern(203, 72, QImage::Format_Mono); // whole bands: no producer pads it
        pattern.setColor(0, qRgb(255, 255, 255));
        pattern.setColor(1, qRgb(0, 0, 0));
        pattern.fill(0);
        for (int y = 0; y < pattern.height(); ++y) {
            for (int x = 0; x < pattern.width(); ++x) {
                const int cx = x - 150, cy = y - 36;
                const bool squares = x < 96 && ((x / 12 + y / 9) % 2 == 0);
                const bool diagonal = x >= 100 && qAbs(cx - cy) < 2;
                const bool ring = cx * cx + cy * cy < 900 && cx * cx + cy * cy > 700;
                const bool dots = x >= 185 && x % 5 == 0 && y % 4 == 1;
                if (squares || diagonal || ring || dots)
                    pattern.setPixel(x, y, 1);
            }
        }
        QVERIFY(pattern.save(sourcePath, "PBM"));
        const Run made = run(producer.first(), producer.mid(1) << sourcePath);
        QCOMPARE(made.exitCode, 0);
        stream = made.out;
    } else {
        // One drawing rendered by Ghostscript both as the source bitmap and
        // as the Epson stream, on a 2 x 1 inch page.
        const QString drawing = dir.filePath(QStringLiteral("drawing.ps"));
        QFile ps(drawing);
        QVERIFY(ps.open(QIODevice::WriteOnly));
        // No device margins: the drivers would otherwise crop their own raster.
        ps.write("<< /PageSize [144 72] /.HWMargins [0 0 0 0] >> setpagedevice\n"
                 "newpath 10 10 moveto 110 50 lineto 4 setlinewidth stroke\n"
                 "newpath 100 36 25 0 360 arc 1.5 setlinewidth stroke\n"
                 "20 40 30 20 rectfill 126 8 12 12 rectfill showpage\n");
        ps.close();
        const QString resolution = producer.last();
        const QStringList common{"-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", resolution};
        QCOMPARE(run(QStringLiteral("gs"), common + QStringList{"-sDEVICE=pbmraw", "-sOutputFile=" + sourcePath, drawing})
                     .exitCode,
                 0);
        const QString prn = dir.filePath(QStringLiteral("drawing.prn"));
        QCOMPARE(run(QStringLiteral("gs"), common + QStringList{producer.at(1), "-sOutputFile=" + prn, drawing}).exitCode, 0);
        QFile f(prn);
        QVERIFY(f.open(QIODevice::ReadOnly));
        stream = f.readAll();
    }
    QVERIFY(stream.size() > 50);
    const QImage sourceImage(sourcePath);
    QVERIFY(!sourceImage.isNull());

    // The stream goes in as a report in auto mode, as a DOS program's would.
    ReportRun r(withCups());
    QVERIFY(r.load(stream));
    QVERIFY(r.doc.PageCount() >= 1);
    const QString pdf = r.dir.filePath(QStringLiteral("graphics.pdf"));
    QString error;
    QVERIFY2(WritePdf(r.doc, pdf, &error), qPrintable(error));
    QCOMPARE(r.page(1).runs().size(), size_t(0)); // nothing of it became text

    // The PDF page rendered at the source's resolution, one pixel per dot,
    // and compared with the source pixel for pixel. Where the printable area
    // begins is a fraction of such a pixel: the source is laid on the
    // rendering at the whole pixels around it, and the better fit counts.
    // (Ghostscript rasterises the page: poppler's image scaling is off by a
    // pixel now and then at fractional positions.)
    const PageDrawing &page = r.page(1);
    const double originX = double(page.printableOffset().x()) / page.device().dpiX * dpiX; // source pixels
    const double originY = double(page.printableOffset().y()) / page.device().dpiY * dpiY;
    const QString raster = dir.filePath(QStringLiteral("page.pgm"));
    QCOMPARE(run(QStringLiteral("gs"), {"-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pgmraw",
                                        QStringLiteral("-r%1x%2").arg(dpiX).arg(dpiY), "-dGraphicsAlphaBits=1",
                                        "-dFirstPage=1", "-dLastPage=1", "-sOutputFile=" + raster, pdf})
                 .exitCode,
             0);
    const int margin = 3;
    const int left = int(std::floor(originX)) - margin;
    const int top = int(std::floor(originY)) - margin;
    const int width = sourceImage.width() + 2 * margin + 2;
    const int height = sourceImage.height() + 2 * margin + 2;
    const QImage rendered = QImage(raster).copy(left, top, width, height);
    QCOMPARE(rendered.size(), QSize(width, height));
    const QVector<QBitArray> expected = bitsOf(sourceImage);
    const QVector<QBitArray> got = bitsOf(rendered);
    int black = 0;
    for (const QBitArray &row : expected)
        black += row.count(true);
    int best = std::numeric_limits<int>::max();
    int bestOutside = 0;
    for (const int ox : {margin, margin + 1}) {
        for (const int oy : {margin, margin + 1}) {
            int mismatches = 0, outside = 0;
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    const int sx = x - ox, sy = y - oy;
                    const bool inside = sx >= 0 && sy >= 0 && sx < sourceImage.width() && sy < sourceImage.height();
                    if (inside)
                        mismatches += expected[sy].testBit(sx) != got[y].testBit(x);
                    else
                        outside += got[y].testBit(x);
                }
            }
            if (mismatches + outside < best) {
                best = mismatches + outside;
                bestOutside = outside;
            }
        }
    }
    QVERIFY(black > 500);
    QCOMPARE(bestOutside, 0); // nothing drawn beyond the source's extent
    QCOMPARE(best, 0);
}

void TestEscp::ourReportsUnchangedInAuto_data()
{
    QTest::addColumn<QString>("report");
    const QString folder = QFileInfo(programPath()).absolutePath();
    QTest::newRow("portrait test page") << folder + QStringLiteral("/DEF/_TEST.TXT");
    QTest::newRow("landscape test page") << folder + QStringLiteral("/DEF/_TESTU.TXT");
    const QDir corpus(sourceDir() + QStringLiteral("/tests/fuzz/corpus"));
    for (const QString &name : corpus.entryList(QDir::Files)) {
        if (!name.startsWith(QLatin1String("escp")))
            QTest::newRow(qPrintable(QStringLiteral("corpus ") + name)) << corpus.filePath(name);
    }
}

void TestEscp::ourReportsUnchangedInAuto()
{
    QFETCH(QString, report);
    QCOMPARE(ChooseCommandSet(report, ControlCodesAuto), CommandSet::Zorv);
    // The same bytes from the same program, in auto and with our codes forced.
    auto render = [&](const QString &codes) {
        const QString pdf = m_tmp.filePath(codes + QStringLiteral(".pdf"));
        QStringList args{QStringLiteral("--render"), report, QStringLiteral("--pdf"), pdf, QStringLiteral("--dir"),
                         m_folder, QStringLiteral("--codes"), codes};
        if (!withCups())
            args << QStringLiteral("--no-printer");
        run(programPath(), args);
        QFile f(pdf);
        f.open(QIODevice::ReadOnly);
        // The writer stamps the time of writing; nothing else may differ.
        QByteArray bytes = f.readAll();
        const qsizetype at = bytes.indexOf("/CreationDate (");
        if (at >= 0)
            bytes.remove(at, bytes.indexOf(')', at) + 1 - at);
        return bytes;
    };
    const QByteArray automatic = render(ControlCodesAuto);
    QVERIFY(automatic.startsWith("%PDF"));
    QVERIFY(automatic == render(ControlCodesZorv));
}

void TestEscp::commandLine_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("expected"); // in stdout or stderr
    QTest::newRow("bad value") << QStringList{"--render", "X.TXT", "--pdf", "x.pdf", "--codes", "pcl"} << 2
                               << "auto, zorv alebo escp";
    QTest::newRow("upper case is no value") << QStringList{"--show-settings", "--codes", "ESCP"} << 2
                                            << "auto, zorv alebo escp";
    QTest::newRow("shown by --show-settings") << QStringList{"--show-settings", "--codes", "escp"} << 0
                                              << "ControlCodes=escp";
    QTest::newRow("the setting without it") << QStringList{"--show-settings"} << 0 << "ControlCodes=auto";
    QTest::newRow("watch takes it") << QStringList{"--watch", "--codes", "escp", "--pdf", "x.pdf"} << 2
                                    << "--dir, --printer, --codes a --settle";
    QTest::newRow("listed in the help") << QStringList{"--help"} << 0 << "--codes KÓDY";
}

void TestEscp::commandLine()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    const Run r = run(programPath(), args << QStringLiteral("--dir") << dir.path());
    QCOMPARE(r.exitCode, exitCode);
    const QString all = QString::fromUtf8(r.out + r.err);
    QVERIFY2(all.contains(expected), qPrintable(all));
}

void TestEscp::printedThroughCups()
{
    if (!withCups())
        QSKIP("needs the private CUPS scheduler");
    const QString report = m_tmp.filePath(QStringLiteral("EPSON.TXT"));
    QFile f(report);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(E("@") + E("E") + "Mesa\x9f" "n\xa0 zostava" + E("F") + "\r\n" + E("K", {8, 0}) + QByteArray(8, '\xff') +
            "\r\n\x0c" "Druh\xa0 strana\r\n");
    f.close();
    const QString output = cupsDir() + QStringLiteral("/out/") + QString(Queue600) + QStringLiteral(".pdf");
    QFile::remove(output);
    const Run r = run(programPath(), {QStringLiteral("--print"), report, QStringLiteral("--printer"), QString(Queue600),
                                      QStringLiteral("--dir"), m_tmp.path()});
    QVERIFY2(r.exitCode == 0, r.err.constData());
    QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired()) {
        const QString pending = QString::fromUtf8(run(QStringLiteral("lpstat"), {QStringLiteral("-o"), QString(Queue600)}).out);
        if (pending.trimmed().isEmpty() && QFileInfo(output).size() > 0)
            break;
        QThread::msleep(100);
    }
    const QList<Word> all = words(output);
    const auto title = find(all, QStringLiteral("Mesačná"));
    const auto second = find(all, QStringLiteral("Druhá"));
    QVERIFY2(title && second, qPrintable(describe(all)));
    QCOMPARE(title->page, 1);
    QCOMPARE(second->page, 2);
    // Whole word or letter by letter, as pdftohtml groups the printed text.
    const QString style = popplerStyle(output, QStringLiteral("Mesačná"));
    QCOMPARE(style == QLatin1String("?") ? popplerStyle(output, QStringLiteral("M")) : style, QStringLiteral("b"));
}

QTEST_MAIN(TestEscp)
#include "tst_escp.moc"
