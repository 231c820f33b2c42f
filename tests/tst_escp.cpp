// Reports made for an Epson printer (ESC/P): text read back from the PDF
// through poppler, bit images from real producers (netpbm, Ghostscript)
// compared dot for dot with their source, and our own reports untouched.
#include "pageprinter/pageexport.h"
#include "reportfixture.h"
#include "languages/registry.h"
#include "testsupport.h"

#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <bit>
#include <cmath>
#include <functional>
#include <limits>

using namespace zorv;
using namespace zorv::test;

namespace {

// How graphicsFromRealProducers compares what is printed.
enum Match { Exact, Shape, Height, Count };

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

// What a Ghostscript device makes of a PostScript page, at a resolution
// ("-r360x360"): the file it writes into dir (named `name`), and its bytes.
// Empty when Ghostscript fails.
QByteArray ghostscript(const QTemporaryDir &dir, const QString &name, const QByteArray &postscript,
                       const QString &device, const QString &resolution, const QStringList &options = {})
{
    const QString drawing = dir.filePath(name + QStringLiteral(".ps"));
    const QString output = dir.filePath(name);
    QFile ps(drawing);
    if (!ps.open(QIODevice::WriteOnly) || ps.write(postscript) != postscript.size())
        return {};
    ps.close();
    const Run made = run(QStringLiteral("gs"), QStringList{"-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=" + device,
                                                           resolution, "-sOutputFile=" + output}
                                                   + options + QStringList{drawing});
    QFile f(output);
    if (made.exitCode != 0 || !f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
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
    // Letters set wider than poppler expects of their face are words of
    // their own to it: the word is the run of them on one line, side by side.
    for (qsizetype i = 0; i < all.size(); ++i) {
        Word joined = all[i];
        for (qsizetype j = i + 1; j < all.size() && text.startsWith(joined.text) && joined.text != text; ++j) {
            const Word &w = all[j];
            if (w.page != joined.page || qAbs(w.yMin - joined.yMin) > 0.5 || w.xMin - joined.xMax > 3)
                break;
            joined.text += w.text;
            joined.xMax = w.xMax;
            joined.yMax = std::max(joined.yMax, w.yMax);
        }
        if (joined.text == text)
            return joined;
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
        r.params.ControlCodes = QStringLiteral("escp");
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
    void geometry_data();
    void geometry();
    void ninePinUnits_data();
    void ninePinUnits();
    void doubleSizes_data();
    void doubleSizes();
    void proportional_data();
    void proportional();
    void forms_data();
    void forms();
    void ninePinPageFitsItsForm();
    void wideLines_data();
    void wideLines();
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
    void interleavedRaster();
    void pngDotsBlackWithoutSeams();
    void ourReportsUnchangedInAuto_data();
    void ourReportsUnchangedInAuto();
    void condensedListingWithoutEsc();
    void printedThroughCups();

private:
    // Renders an ESC/P report with a command set and checks the distance in
    // points from the first word's left and top edges to the second's.
    void checkDistance(const QByteArray &report, const QString &codes, const QString &first, const QString &second,
                       double dx, double dy);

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
    QTest::newRow("ESC $ absolute 1/60") << "ab" + E("$", {60, 0}) + "cd" << "ab" << "cd" << 72.0 << 0.0;
    // ESC l at the start of a line moves that line to the new margin, also
    // back; given later in a line, the line goes on at the margin at the latest.
    QTest::newRow("ESC l at a line start") << E("l", {10}) + "ab\r\n" + E("l", {5}) + "cd" << "ab" << "cd" << -36.0 << 12.0;
    QTest::newRow("ESC l after LF") << QByteArray("ab\n") + E("l", {10}) + "cd" << "ab" << "cd" << 72.0 << 12.0;
    QTest::newRow("ESC l in a line") << "ab" + E("l", {10}) + "cd" << "ab" << "cd" << 72.0 << 0.0;
    QTest::newRow("ESC $ from the left margin") << E("l", {5}) + "ab" + E("$", {60, 0}) + "cd" << "ab" << "cd"
                                                << 72.0 - 36.0 + 36.0 << 0.0;
    QTest::newRow("ESC \\ relative 1/180") << "ab" + E("\\", {90, 0}) + "cd" << "ab" << "cd" << 50.4 << 0.0;
    // Draft quality (ESC x 0) moves and spaces in 1/120 inch on 24 pins too.
    QTest::newRow("ESC \\ in draft 1/120") << E("x", {0}) + "ab" + E("\\", {90, 0}) + "cd" << "ab" << "cd" << 68.4 << 0.0;
    QTest::newRow("ESC \\ back in letter quality") << E("x", {0}) + E("x", {1}) + "ab" + E("\\", {90, 0}) + "cd" << "ab"
                                                    << "cd" << 50.4 << 0.0;
    QTest::newRow("ESC SP in draft 1/120") << E("x", {'0'}) + E(" ", {12}) + ten << "a" << "c" << 144.0 << 0.0;
    QTest::newRow("ESC \\ backwards") << "ab      " + E("\\", {0xB8, 0xFF}) + "cd" << "ab" << "cd" << 28.8 << 0.0;
    QTest::newRow("ESC ( U unit for ESC $") << E("(U", {1, 0, 10}) + "ab" + E("$", {0x68, 0x01}) + "cd" << "ab"
                                            << "cd" << 72.0 << 0.0;
    QTest::newRow("HT every 8 columns") << QByteArray("ab\tcd") << "ab" << "cd" << 57.6 << 0.0;
    QTest::newRow("ESC D tab stops") << E("D", {3, 12, 0}) + "ab\tcd\tef" << "ab" << "ef" << 86.4 << 0.0;
    // A stop not beyond the one before ends the list as NUL does: here the
    // CR of the next line, which then goes on as usual.
    QTest::newRow("ESC D ended by a lower stop") << E("D", {10, 20}) + "\r\nABC\tD\tE\tF" << "ABC" << "D" << 72.0 << 0.0;
    QTest::newRow("ESC D no stop beyond the last") << E("D", {8, 16, 4}) + "ABC\tD\tE\tF" << "ABC" << "EF" << 115.2 << 0.0;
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
    checkDistance(report, QStringLiteral("escp"), first, second, dx, dy);
}

void TestEscp::ninePinUnits_data()
{
    // The same bytes on a 9-pin printer: line spacing in 1/216 and 1/72
    // inch, relative moves and extra space in 1/120 inch in any quality.
    QTest::addColumn<QByteArray>("report");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<double>("dx");
    QTest::addColumn<double>("dy");
    QTest::newRow("LF 1/6 inch") << QByteArray("ab\ncd") << "ab" << "cd" << 0.0 << 12.0;
    QTest::newRow("ESC 3 n/216") << E("3", {36}) + "ab\r\ncd" << "ab" << "cd" << 0.0 << 12.0;
    QTest::newRow("ESC A n/72") << E("A", {12}) + "ab\r\ncd" << "ab" << "cd" << 0.0 << 12.0;
    QTest::newRow("ESC J n/216") << "ab" + E("J", {54}) + "cd" << "ab" << "cd" << 14.4 << 18.0;
    QTest::newRow("ESC j n/216") << "ab\r\n\r\n" + E("j", {36}) + "   cd" << "ab" << "cd" << 21.6 << 12.0;
    QTest::newRow("ESC \\ 1/120 in letter quality") << "ab" + E("\\", {90, 0}) + "cd" << "ab" << "cd" << 68.4 << 0.0;
    QTest::newRow("ESC SP 1/120") << E(" ", {12}) + "ab        cd" << "a" << "c" << 144.0 << 0.0;
    QTest::newRow("10 cpi as on 24 pins") << QByteArray("ab        cd") << "ab" << "cd" << 72.0 << 0.0;
}

void TestEscp::ninePinUnits()
{
    QFETCH(QByteArray, report);
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(double, dx);
    QFETCH(double, dy);
    checkDistance(report, QStringLiteral("escp9"), first, second, dx, dy);
}

void TestEscp::checkDistance(const QByteArray &report, const QString &codes, const QString &first,
                             const QString &second, double dx, double dy)
{
    const EscpRender out(report, [&codes](TParamRec &p) { p.ControlCodes = codes; });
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

void TestEscp::doubleSizes_data()
{
    // A word after a plain one on the same line, and how much wider and
    // higher its letters are: double width widens the letters only, double
    // height heightens them only, as a printer's are.
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<double>("wider");
    QTest::addColumn<double>("higher");
    QTest::newRow("SO") << C(0x0E) << 2.0 << 1.0;
    QTest::newRow("ESC SO") << E("\x0e") << 2.0 << 1.0;
    QTest::newRow("ESC W 1") << E("W", {1}) << 2.0 << 1.0;
    QTest::newRow("ESC ! 20h") << E("!", {0x20}) << 2.0 << 1.0;
    QTest::newRow("ESC w 1") << E("w", {1}) << 1.0 << 2.0;
    QTest::newRow("ESC W 1 and ESC w 1") << E("W", {1}) + E("w", {1}) << 2.0 << 2.0;
}

void TestEscp::doubleSizes()
{
    QFETCH(QByteArray, command);
    QFETCH(double, wider);
    QFETCH(double, higher);
    const EscpRender out("Above\r\nBASE " + command + "WORD");
    QVERIFY(out.loaded);
    const QList<Word> all = words(out.pdf);
    const auto above = find(all, QStringLiteral("Above"));
    const auto base = find(all, QStringLiteral("BASE"));
    const auto word = find(all, QStringLiteral("WORD"));
    QVERIFY2(above && base && word, qPrintable(describe(all)));
    const double width = word->xMax - word->xMin, baseWidth = base->xMax - base->xMin;
    const double height = word->yMax - word->yMin, baseHeight = base->yMax - base->yMin;
    QVERIFY2(qAbs(width / baseWidth - wider) < 0.05, qPrintable(describe(all)));
    QVERIFY2(qAbs(height / baseHeight - higher) < 0.05, qPrintable(describe(all)));
    if (higher == 1.0) {
        // On the line's own band: nothing of it reaches the line above.
        QVERIFY2(qAbs(word->yMin - base->yMin) < 0.3, qPrintable(describe(all)));
        QVERIFY2(word->yMin >= above->yMax, qPrintable(describe(all)));
    }
}

void TestEscp::proportional_data()
{
    // Proportional spacing: each letter as wide as the proportional face
    // draws it (a printer's proportional font), not a fixed column.
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<bool>("proportional");
    QTest::newRow("ESC p 1") << E("p", {1}) << true;
    QTest::newRow("ESC p '1'") << E("p", {'1'}) << true;
    QTest::newRow("ESC ! 02h") << E("!", {0x02}) << true;
    QTest::newRow("ESC X 1") << E("X", {1, 0, 0}) << true;
    QTest::newRow("ESC p 0 back to fixed") << E("p", {1}) + E("p", {0}) << false;
    QTest::newRow("ESC ! 0 back to fixed") << E("!", {0x02}) + E("!", {0}) << false;
}

void TestEscp::proportional()
{
    QFETCH(QByteArray, command);
    QFETCH(bool, proportional);
    const EscpRender out(command + "iiiiiiii MMMMMMMM");
    QVERIFY(out.loaded);
    const QList<Word> all = words(out.pdf);
    const auto narrow = find(all, QStringLiteral("iiiiiiii"));
    const auto wide = find(all, QStringLiteral("MMMMMMMM"));
    QVERIFY2(narrow && wide, qPrintable(describe(all)));
    // At 10 cpi a word of eight letters and a blank are 9 columns of 7.2 pt.
    const double next = wide->xMin - narrow->xMin;
    if (proportional) {
        QVERIFY2(wide->xMax - wide->xMin > 2.5 * (narrow->xMax - narrow->xMin), qPrintable(describe(all)));
        QVERIFY2(next < 9 * 7.2 * 0.7, qPrintable(describe(all)));
        const PageDrawing &page = out.r.page(1);
        QCOMPARE(page.fonts()[page.runs().front().font].name, QStringLiteral("Liberation Serif"));
    } else {
        QVERIFY2(qAbs(next - 9 * 7.2) < 0.05, qPrintable(describe(all)));
    }
}

void TestEscp::forms_data()
{
    // A form of a length: lines L1, L2, ... at 1/6 inch; the last line of the
    // first form and the first of the second, and how long the form is.
    QTest::addColumn<QByteArray>("setup");
    QTest::addColumn<int>("lines");     // the form's lines
    QTest::addColumn<double>("inches"); // the form's length
    QTest::newRow("ESC C 72: 12-inch fanfold") << E("C", {72}) << 72 << 12.0;
    QTest::newRow("ESC C 0 12") << E("C", {0, 12}) << 72 << 12.0;
    QTest::newRow("ESC ( C in 1/360") << E("(C", {2, 0, 0xE0, 0x10}) << 72 << 12.0;
    QTest::newRow("ESC C 66: 11-inch form") << E("C", {66}) << 66 << 11.0;
    QTest::newRow("ESC C 33 at 1/3 inch") << E("3", {60}) + E("C", {33}) << 33 << 11.0;
}

void TestEscp::forms()
{
    QFETCH(QByteArray, setup);
    QFETCH(int, lines);
    QFETCH(double, inches);
    const double pitch = inches * 72 / lines; // points from one line to the next
    QByteArray report = setup;
    for (int i = 1; i <= lines * 3 / 2; ++i)
        report += "L" + QByteArray::number(i) + "\r\n";
    const EscpRender out(report);
    QVERIFY(out.loaded);
    // One form is one page, however long the sheet.
    QCOMPARE(int(out.r.doc.PageCount()), 2);
    const QList<Word> all = words(out.pdf);
    const QString last = QStringLiteral("L%1").arg(lines);
    const QString next = QStringLiteral("L%1").arg(lines + 1);
    const auto first = find(all, QStringLiteral("L1"));
    const auto end = find(all, last);
    const auto top = find(all, next);
    QVERIFY2(first && end && top, qPrintable(describe(all)));
    QCOMPARE(first->page, 1);
    QCOMPARE(end->page, 1);
    QCOMPARE(top->page, 2);
    const PageDrawing &page = out.r.page(1);
    const double paper = PaperHeightMm(page) / 25.4;
    if (withCups()) {
        // On the printer's A4 sheet a form longer than what the printer can
        // print on it is reduced as a whole to fit; a shorter one is not.
        const double printable = double(page.size().height() - page.printableOffset().y()) / page.device().dpiY;
        const double scale = std::min(1.0, printable / inches);
        QVERIFY2(qAbs(page.scale() - scale) < 0.001, qPrintable(QString::number(page.scale())));
        QVERIFY(qAbs(paper - 297 / 25.4) < 0.01);
        QVERIFY2(qAbs(end->yMin - first->yMin - (lines - 1) * pitch * scale) < 0.3, qPrintable(describe(all)));
    } else {
        // Without a printer the PDF page is as long as the form.
        QCOMPARE(page.scale(), 1.0);
        QVERIFY2(qAbs(paper - inches) < 0.005, qPrintable(QString::number(paper)));
        QVERIFY2(qAbs(end->yMin - first->yMin - (lines - 1) * pitch) < 0.3, qPrintable(describe(all)));
    }
    QVERIFY(end->yMax <= paper * 72 + 0.01);
}

void TestEscp::ninePinPageFitsItsForm()
{
    // Ghostscript's 9-pin driver prints an A4 page, marked near its top and
    // its bottom. Read as the 9-pin printer it was made for, it is one page;
    // read with a 24-pin printer's units it is a fifth longer and spills.
    QTemporaryDir dir;
    const QByteArray stream = ghostscript(dir, QStringLiteral("LETTER.TXT"),
                                          "<< /PageSize [595 842] >> setpagedevice\n"
                                          "72 760 100 20 rectfill 72 60 100 20 rectfill showpage\n",
                                          QStringLiteral("epson"), QStringLiteral("-r60x72"));
    QVERIFY(!stream.isEmpty());
    for (const auto &[codes, pages] : {std::pair{QStringLiteral("escp9"), 1}, std::pair{QStringLiteral("escp"), 2}}) {
        ReportRun r(withCups());
        r.params.ControlCodes = codes;
        QVERIFY(r.load(stream));
        QCOMPARE(int(r.doc.PageCount()), pages);
        if (pages == 1) {
            // From the top of one mark to the foot of the other 10 inches (12
            // in the 24-pin printer's 1/60-inch rows).
            const PageDrawing &page = r.page(1);
            QCOMPARE(page.pictures().size(), size_t(1));
            const QRect target = page.pictures().front().target;
            QVERIFY2(qAbs(double(target.height()) / page.device().dpiY - (760 + 20 - 60) / 72.0) < 0.15,
                     qPrintable(QString::number(double(target.height()) / page.device().dpiY)));
        }
    }
}

void TestEscp::wideLines_data()
{
    // Lines and graphics wider than the sheet (a wide-carriage printer's
    // 13.6 inches, a line of 8.5): the page is reduced as a whole until they
    // fit, nothing cut off; the columns keep their proportions.
    QTest::addColumn<QByteArray>("report");
    QTest::addColumn<double>("inches"); // from column 0 to the right end
    QTest::newRow("136 columns at 10 cpi") << "L" + QByteArray(134, ' ') + "R" << 13.6;
    QTest::newRow("8.5-inch line") << "L" + QByteArray(83, ' ') + "R" << 8.5;
    QTest::newRow("233 columns condensed 17.14 cpi") << C(0x0F) + "L" + QByteArray(231, ' ') + "R" << 233 * 7 / 120.0;
    QTest::newRow("13.6-inch bit image") << "L\r\n" + E("*", {0, 0x30, 0x03}) + QByteArray(816, '\xff') + "\r\nR"
                                         << 13.6;
}

void TestEscp::wideLines()
{
    QFETCH(QByteArray, report);
    QFETCH(double, inches);
    const EscpRender out(report);
    QVERIFY(out.loaded);
    QCOMPARE(int(out.r.doc.PageCount()), 1);
    const PageDrawing &page = out.r.page(1);
    // What the sheet holds from column 0 to the paper's edge.
    const double sheet = double(page.size().width()) / page.device().dpiX;
    const double scale = std::min(1.0, sheet / inches);
    QVERIFY2(page.scale() < 1.0 && page.scale() >= scale - 0.01 && page.scale() <= scale + 0.01,
             qPrintable(QStringLiteral("%1, %2").arg(page.scale()).arg(scale)));
    const QList<Word> all = words(out.pdf);
    const auto left = find(all, QStringLiteral("L"));
    const auto right = find(all, QStringLiteral("R"));
    QVERIFY2(left && right, qPrintable(describe(all)));
    const double paperWidth = PaperWidthMm(page) / 25.4 * 72;
    // The last column ends at the paper's edge (to a hundredth of a point:
    // the PDF's numbers are rounded).
    QVERIFY2(right->xMax <= paperWidth + 0.01,
             qPrintable(QStringLiteral("R ends at %1 of %2: %3")
                            .arg(right->xMax, 0, 'f', 4)
                            .arg(paperWidth, 0, 'f', 4)
                            .arg(describe(all))));
    if (!page.pictures().empty()) {
        // The graphics end inside the paper.
        const QRect target = page.pictures().front().target;
        QVERIFY((target.right() + 1) * page.scale() <= page.size().width());
    } else {
        const int columns = report.size() - 2 - (report.startsWith('\x0f') ? 1 : 0);
        const double pitch = (inches * 72 - 0) / (columns + 1);
        QVERIFY2(qAbs(right->xMin - left->xMin - columns * pitch * page.scale()) < 0.3, qPrintable(describe(all)));
    }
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
    QTest::newRow("ESC D ended by a lower stop keeps the text") << E("D", {10, 20}) + "\r\nABC\tD\tE\tF\r\nG" << false
                                                               << "ABCDEFG";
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
    // the command set it is read with, and the source's resolution as the
    // printer prints the stream.
    QTest::addColumn<QString>("source"); // "pbm": the test pattern; "ps": Ghostscript's rendering of a drawing
    QTest::addColumn<QStringList>("producer");
    QTest::addColumn<QString>("codes");
    QTest::addColumn<int>("dpiX");
    QTest::addColumn<int>("dpiY");
    // How the printed dots are compared. Exact: with the source, dot for dot
    // where it stands. Some drivers thin their dots (a pin cannot fire twice
    // in a row at their density), leave their margins out or crop: their
    // printed dots are compared with the stream's, in number, and with the
    // source's extent where they keep it (Shape: width and height; Height).
    QTest::addColumn<int>("match");
    const QString pbm = QStringLiteral("pbm");
    const QString ps = QStringLiteral("ps");
    const QString automatic = QStringLiteral("auto");
    const QString nine = QStringLiteral("escp9");
    // pbmtoepson: eight-dot columns with ESC A 8 between the bands.
    QTest::newRow("pbmtoepson 60 dpi ESC *0") << pbm << QStringList{"pbmtoepson", "-protocol=escp", "-dpi=60"} << automatic << 60 << 60 << int(Exact);
    QTest::newRow("pbmtoepson 80 dpi ESC *4") << pbm << QStringList{"pbmtoepson", "-protocol=escp", "-dpi=80"} << automatic << 80 << 60 << int(Exact);
    QTest::newRow("pbmtoepson 90 dpi ESC *6") << pbm << QStringList{"pbmtoepson", "-protocol=escp", "-dpi=90"} << automatic << 90 << 60 << int(Exact);
    QTest::newRow("pbmtoepson 120 dpi ESC *1") << pbm << QStringList{"pbmtoepson", "-protocol=escp", "-dpi=120"} << automatic << 120 << 60 << int(Exact);
    QTest::newRow("pbmtoepson 240 dpi ESC *3") << pbm << QStringList{"pbmtoepson", "-protocol=escp", "-dpi=240"} << automatic << 240 << 60 << int(Exact);
    // A 9-pin stream (ESC * 5, known to 9-pin printers only, so "auto"
    // tells it): rows 1/72 inch apart.
    QTest::newRow("pbmtoepson 9-pin 72 dpi") << pbm << QStringList{"pbmtoepson", "-protocol=escp9"} << automatic << 72 << 72 << int(Exact);
    // pbmtoescp2: ESC/P 2 raster (ESC .), uncompressed and run-length
    // encoded; 180-dpi rows on the printer's 1/360-inch grid.
    QTest::newRow("pbmtoescp2 180 dpi raw") << pbm << QStringList{"pbmtoescp2", "-compress=0", "-resolution=180"} << automatic << 180 << 180 << int(Exact);
    QTest::newRow("pbmtoescp2 180 dpi RLE") << pbm << QStringList{"pbmtoescp2", "-compress=1", "-resolution=180"} << automatic << 180 << 180 << int(Exact);
    QTest::newRow("pbmtoescp2 360 dpi RLE") << pbm << QStringList{"pbmtoescp2", "-resolution=360"} << automatic << 360 << 360 << int(Exact);
    // Ghostscript's 24-pin LQ-850 driver: 24-dot columns (ESC * 39) placed
    // with ESC D and HT, stepped with ESC J; at 360 dpi two passes 1/360
    // inch apart (ESC + 1) make every row.
    QTest::newRow("gs lq850 180x180") << ps << QStringList{"gs", "lq850", "-r180x180"} << automatic << 180 << 180 << int(Exact);
    QTest::newRow("gs lq850 360x360") << ps << QStringList{"gs", "lq850", "-r360x360"} << automatic << 360 << 360 << int(Shape);
    // Ghostscript's 9-pin drivers: eight-dot columns stepped with ESC J in
    // 1/216 inch; eps9high prints three passes 1/216 inch apart. The same
    // bytes on a 24-pin printer would be a fifth taller: they are read as
    // 9-pin reports.
    QTest::newRow("gs epson 240x72") << ps << QStringList{"gs", "epson", "-r240x72"} << nine << 240 << 72 << int(Count);
    QTest::newRow("gs epson 60x72") << ps << QStringList{"gs", "epson", "-r60x72"} << nine << 60 << 72 << int(Count);
    QTest::newRow("gs eps9high 240x216") << ps << QStringList{"gs", "eps9high", "-r240x216"} << nine << 240 << 216 << int(Height);
    QTest::newRow("gs ibmpro 120x72") << ps << QStringList{"gs", "ibmpro", "-r120x72"} << nine << 120 << 72 << int(Height);
    // Ghostscript's Stylus Color driver: one-row raster bands 1/360 inch apart.
    QTest::newRow("gs stcolor 360x360") << ps << QStringList{"gs", "stcolor", "-r360x360"} << automatic << 360 << 360 << int(Shape);
    // CUPS's own Epson driver, from a CUPS raster of the drawing.
    QTest::newRow("cups rastertoepson 9-pin 120x72") << ps << QStringList{"cups", "0", "8", "-r120x72"} << nine << 120 << 72 << int(Exact);
    QTest::newRow("cups rastertoepson 24-pin 180x180") << ps << QStringList{"cups", "1", "24", "-r180x180"} << automatic << 180 << 180 << int(Exact);
}

// A PPD that gives CUPS's rastertoepson the model it drives (0: 9-pin, 1: 24-pin).
QByteArray epsonPpd(const QString &model)
{
    return "*PPD-Adobe: \"4.3\"\n*FormatVersion: \"4.3\"\n*FileVersion: \"1.0\"\n*LanguageVersion: English\n"
           "*LanguageEncoding: ISOLatin1\n*PCFileName: \"EPSON.PPD\"\n*Manufacturer: \"Epson\"\n"
           "*Product: \"(Epson)\"\n*ModelName: \"Epson\"\n*ShortNickName: \"Epson\"\n*NickName: \"Epson\"\n"
           "*PSVersion: \"(3010.000) 0\"\n*LanguageLevel: \"3\"\n*ColorDevice: False\n*DefaultColorSpace: Gray\n"
           "*FileSystem: False\n*Throughput: \"1\"\n*cupsVersion: 2.4\n*cupsModelNumber: " +
           model.toLatin1() +
           "\n*cupsFilter: \"application/vnd.cups-raster 50 rastertoepson\"\n"
           "*OpenUI *PageSize: PickOne\n*DefaultPageSize: Letter\n*PageSize Letter: \"<</PageSize[612 792]>>setpagedevice\"\n"
           "*CloseUI: *PageSize\n*DefaultImageableArea: Letter\n*ImageableArea Letter: \"0 0 612 792\"\n"
           "*DefaultPaperDimension: Letter\n*PaperDimension Letter: \"612 792\"\n";
}

// The dots an Epson stream prints, counted from its graphics commands
// (ESC *, K, L, Y, Z, ^ and the raster of ESC .), stepping over the rest.
qint64 streamDots(const QByteArray &stream)
{
    const auto *b = reinterpret_cast<const quint8 *>(stream.constData());
    const qsizetype size = stream.size();
    auto at = [&](qsizetype i) -> int { return i < size ? b[i] : 0; };
    auto bits = [&](qsizetype from, qsizetype n) {
        qint64 count = 0;
        for (qsizetype i = from; i < from + n && i < size; ++i)
            count += std::popcount(unsigned(b[i]));
        return count;
    };
    qint64 dots = 0;
    qsizetype i = 0;
    while (i < size) {
        if (b[i] != 0x1B) {
            ++i;
            continue;
        }
        const int c = at(i + 1);
        if (c == '*') {
            const int mode = at(i + 2);
            const qsizetype n = (at(i + 3) + 256 * at(i + 4)) * (mode < 32 ? 1 : mode < 64 ? 3 : 6);
            dots += bits(i + 5, n);
            i += 5 + n;
        } else if (c == 'K' || c == 'L' || c == 'Y' || c == 'Z') {
            const qsizetype n = at(i + 2) + 256 * at(i + 3);
            dots += bits(i + 4, n);
            i += 4 + n;
        } else if (c == '^') {
            const qsizetype n = at(i + 3) + 256 * at(i + 4);
            for (qsizetype k = 0; k < n; ++k)
                dots += std::popcount(unsigned(at(i + 5 + 2 * k))) + ((at(i + 6 + 2 * k) & 0x80) ? 1 : 0);
            i += 5 + 2 * n;
        } else if (c == '.') {
            const int rows = at(i + 5), width = at(i + 6) + 256 * at(i + 7);
            const qsizetype rowBytes = (width + 7) / 8;
            QByteArray raster;
            i += 8;
            if (at(i - 6) == 0) {
                raster = stream.mid(i, rowBytes * rows);
                i += rowBytes * rows;
            } else {
                while (raster.size() < rowBytes * rows && i < size) {
                    const int count = b[i];
                    if (count < 128) {
                        raster += stream.mid(i + 1, count + 1);
                        i += count + 2;
                    } else {
                        raster += QByteArray(257 - count, char(at(i + 1)));
                        i += 2;
                    }
                }
            }
            for (int r = 0; r < rows; ++r) {
                for (int x = 0; x < width; ++x) {
                    const qsizetype byte = r * rowBytes + x / 8;
                    dots += byte < raster.size() && (quint8(raster[byte]) & (0x80 >> (x % 8)));
                }
            }
        } else if (c == '(') {
            i += 5 + at(i + 3) + 256 * at(i + 4);
        } else if (c == 'D' || c == 'B') {
            i += 2;
            while (i < size && b[i] != 0)
                ++i;
            ++i;
        } else if (QByteArrayView("@PFEGHM45gTO01278").contains(char(c))) {
            i += 2;
        } else {
            i += 3;
        }
    }
    return dots;
}

// The images of a PDF as pdfimages lists them: "width height color bpc" each.
QStringList pdfImages(const QString &pdf)
{
    QStringList images;
    const QStringList lines = QString::fromUtf8(run(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf}).out).split(u'\n');
    for (const QString &line : lines.mid(2)) {
        const QStringList f = line.simplified().split(u' ');
        if (f.size() >= 8)
            images << QStringLiteral("%1 %2 %3 %4").arg(f[3], f[4], f[5], f[7]);
    }
    return images;
}

void TestEscp::graphicsFromRealProducers()
{
    QFETCH(QString, source);
    QFETCH(QStringList, producer);
    QFETCH(QString, codes);
    QFETCH(int, dpiX);
    QFETCH(int, dpiY);
    QFETCH(int, match);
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
        // as the Epson stream, on a 2 x 1 inch page. No device margins: the
        // drivers would otherwise crop their own raster.
        const QByteArray drawing = "<< /PageSize [144 72] /.HWMargins [0 0 0 0] >> setpagedevice\n"
                                   "newpath 10 10 moveto 110 50 lineto 4 setlinewidth stroke\n"
                                   "newpath 100 36 25 0 360 arc 1.5 setlinewidth stroke\n"
                                   "20 40 30 20 rectfill 126 8 12 12 rectfill showpage\n";
        const QString resolution = producer.last();
        QVERIFY(!ghostscript(dir, QStringLiteral("source.pbm"), drawing, QStringLiteral("pbmraw"), resolution).isEmpty());
        if (producer.first() == QLatin1String("cups")) {
            const QString filter = QStringLiteral("/usr/lib/cups/filter/rastertoepson");
            if (!QFileInfo(filter).isExecutable())
                QSKIP("CUPS's rastertoepson is not installed");
            // A CUPS raster of black dots with the rows per pass of the
            // model, as its PPD's resolution asks for, then the driver.
            QVERIFY(!ghostscript(dir, QStringLiteral("drawing.ras"), drawing, QStringLiteral("cups"), resolution,
                                 {"-dcupsColorSpace=3", "-dcupsBitsPerColor=1", "-dcupsRowCount=" + producer.at(2)})
                         .isEmpty());
            const QString ppd = dir.filePath(QStringLiteral("epson.ppd"));
            QFile f(ppd);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(epsonPpd(producer.at(1)));
            f.close();
            QProcess driver;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("PPD"), ppd);
            driver.setProcessEnvironment(env);
            driver.start(filter, {"1", "user", "drawing", "1", "", dir.filePath(QStringLiteral("drawing.ras"))});
            QVERIFY(driver.waitForFinished(60000));
            QCOMPARE(driver.exitCode(), 0);
            stream = driver.readAllStandardOutput();
        } else {
            stream = ghostscript(dir, QStringLiteral("drawing.prn"), drawing, producer.at(1), resolution);
        }
    }
    QVERIFY(stream.size() > 50);
    const QImage sourceImage(sourcePath);
    QVERIFY(!sourceImage.isNull());

    // The stream goes in as a report, as a DOS program's would.
    ReportRun r(withCups());
    r.params.ControlCodes = codes;
    QVERIFY(r.load(stream));
    QVERIFY(r.doc.PageCount() >= 1);
    const QString pdf = r.dir.filePath(QStringLiteral("graphics.pdf"));
    QString error;
    QVERIFY2(WritePdf(r.doc, pdf, &error), qPrintable(error));
    const PageDrawing &page = r.page(1);
    QCOMPARE(page.runs().size(), size_t(0)); // nothing of it became text
    QCOMPARE(page.scale(), 1.0);

    // The page's dots are one 1-bit picture at the resolution the rows came
    // at (black for 0, white for 1), and the PDF keeps it so: one image of
    // one bit per dot, however many bands made it.
    QCOMPARE(page.pictures().size(), size_t(1));
    const QImage &picture = page.pictures().front().image;
    QCOMPARE(picture.format(), QImage::Format_Mono);
    QCOMPARE(picture.colorTable(), QList<QRgb>({qRgb(0, 0, 0), qRgb(255, 255, 255)}));
    const QStringList images = pdfImages(pdf);
    QCOMPARE(images.size(), 1);
    QVERIFY2(images.front().endsWith(QLatin1String(" gray 1")), qPrintable(images.front()));
    QCOMPARE(qRound(double(picture.height()) * page.device().dpiY / page.pictures().front().target.height()), dpiY);

    // The PDF page rendered at the source's resolution, one pixel per dot,
    // and compared with the source pixel for pixel. Where the printable area
    // begins is a fraction of such a pixel: the source is laid on the
    // rendering at the whole pixels around it, and the better fit counts.
    // (Ghostscript rasterises the page: poppler's image scaling is off by a
    // pixel now and then at fractional positions.)
    const double originX = double(page.printableOffset().x()) / page.device().dpiX * dpiX; // source pixels
    const double originY = double(page.printableOffset().y()) / page.device().dpiY * dpiY;
    const QString raster = dir.filePath(QStringLiteral("page.pgm"));
    QCOMPARE(run(QStringLiteral("gs"), {"-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pgmraw",
                                        QStringLiteral("-r%1x%2").arg(dpiX).arg(dpiY), "-dGraphicsAlphaBits=1",
                                        "-dFirstPage=1", "-dLastPage=1", "-sOutputFile=" + raster, pdf})
                 .exitCode,
             0);
    if (match != Exact) {
        // Every dot of the stream, none merged with another and none lost
        // (rows of passes a fraction of a row apart keep their own places),
        // in a drawing of the source's size.
        const QImage whole(raster);
        QVERIFY(!whole.isNull());
        auto extent = [](const QVector<QBitArray> &rows, qint64 *count) {
            int top = -1, bottom = -1, left = std::numeric_limits<int>::max(), right = -1;
            *count = 0;
            for (int y = 0; y < rows.size(); ++y) {
                const qint64 n = rows[y].count(true);
                *count += n;
                if (n == 0)
                    continue;
                top = top < 0 ? y : top;
                bottom = y;
                for (int x = 0; x < rows[y].size(); ++x) {
                    if (rows[y].testBit(x)) {
                        left = std::min(left, x);
                        right = std::max(right, x);
                    }
                }
            }
            return QSize(right - left + 1, bottom - top + 1);
        };
        qint64 sourceDots = 0, printed = 0;
        const QSize sourceSize = extent(bitsOf(sourceImage), &sourceDots);
        const QSize printedSize = extent(bitsOf(whole), &printed);
        QCOMPARE(printed, streamDots(stream));
        const bool widthKept = match != Shape || qAbs(printedSize.width() - sourceSize.width()) <= 2;
        const bool heightKept = match == Count || qAbs(printedSize.height() - sourceSize.height()) <= 2;
        QVERIFY2(widthKept && heightKept,
                 qPrintable(QStringLiteral("%1x%2 printed, %3x%4 drawn")
                                .arg(printedSize.width()).arg(printedSize.height())
                                .arg(sourceSize.width()).arg(sourceSize.height())));
        return;
    }
    const int margin = 3;
    const int left = int(std::floor(originX)) - margin;
    const int top = int(std::floor(originY)) - margin;
    const int width = sourceImage.width() + 2 * margin + 2;
    const int height = sourceImage.height() + 2 * margin + 2;
    // Beyond the sheet (a page without a printer begins at the paper's top
    // edge) the paper is white.
    QImage rendered(width, height, QImage::Format_Grayscale8);
    rendered.fill(255);
    {
        const QImage whole(raster);
        QVERIFY(!whole.isNull());
        QPainter p(&rendered);
        p.drawImage(QPoint(-left, -top), whole);
    }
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

void TestEscp::interleavedRaster()
{
    // Ghostscript's Stylus Photo EX driver prints 32 nozzles 1/90 inch apart
    // in eight passes 1/720 inch apart (ESC ( U, ESC ( v, ESC ( \): every
    // row of 720 dpi comes from a pass of its own. (Its colour mapping
    // prints a pattern of dots whatever the page holds: the stream is the
    // reference.) Every dot keeps its row: one 720-dpi picture with all the
    // stream's dots, in the PDF too.
    QTemporaryDir dir;
    const QByteArray stream = ghostscript(dir, QStringLiteral("PAGE.TXT"),
                                          "<< /PageSize [144 108] >> setpagedevice 20 20 100 60 rectfill showpage\n",
                                          QStringLiteral("photoex"), QStringLiteral("-r720x720"));
    QVERIFY(stream.contains("\x1b(\\"));
    ReportRun r(withCups());
    QVERIFY(r.load(stream));
    QCOMPARE(int(r.doc.PageCount()), 1);
    const PageDrawing &page = r.page(1);
    QCOMPARE(page.pictures().size(), size_t(1));
    const PageDrawing::Picture &picture = page.pictures().front();
    QCOMPARE(qRound(double(picture.image.height()) * page.device().dpiY / picture.target.height()), 720);
    QCOMPARE(qRound(double(picture.image.width()) * page.device().dpiX / picture.target.width()), 720);
    qint64 dots = 0;
    for (int y = 0; y < picture.image.height(); ++y) {
        const uchar *row = picture.image.constScanLine(y);
        for (int x = 0; x < picture.image.width(); ++x)
            dots += !(row[x >> 3] & (0x80 >> (x & 7))); // 0 is black
    }
    QCOMPARE(dots, streamDots(stream));
    const QString pdf = r.dir.filePath(QStringLiteral("photoex.pdf"));
    QString error;
    QVERIFY2(WritePdf(r.doc, pdf, &error), qPrintable(error));
    const QStringList images = pdfImages(pdf);
    QCOMPARE(images.size(), 1);
    QVERIFY2(images.front().endsWith(QLatin1String(" gray 1")), qPrintable(images.front()));
}

void TestEscp::pngDotsBlackWithoutSeams()
{
    // One-row raster bands 1/360 inch apart (Ghostscript's stcolor) of a
    // filled rectangle, in a PNG of 96 dpi: black to its edges, no grey and
    // no lighter seams where the bands meet.
    QTemporaryDir dir;
    QVERIFY(!ghostscript(dir, QStringLiteral("BLOCK.TXT"),
                         "<< /PageSize [144 72] /.HWMargins [0 0 0 0] >> setpagedevice 36 18 72 36 rectfill showpage\n",
                         QStringLiteral("stcolor"), QStringLiteral("-r360x360"))
                 .isEmpty());
    const QString prn = dir.filePath(QStringLiteral("BLOCK.TXT"));
    QStringList args{"--render", prn, "--pdf", dir.filePath(QStringLiteral("block.pdf")), "--png", dir.path(), "--dpi",
                     "96", "--dir", dir.path()};
    if (!withCups())
        args << QStringLiteral("--no-printer");
    const Run r = run(programPath(), args);
    QVERIFY2(r.exitCode == 0, r.err.constData());
    const QImage png(dir.filePath(QStringLiteral("page-1.png")));
    QVERIFY(!png.isNull());
    // The rectangle: 72 x 36 points, 96 x 48 pixels; found where it is.
    int top = -1, bottom = -1, left = png.width(), right = -1;
    for (int y = 0; y < png.height(); ++y) {
        for (int x = 0; x < png.width(); ++x) {
            if (qGray(png.pixel(x, y)) < 128) {
                top = top < 0 ? y : top;
                bottom = y;
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    }
    QVERIFY(top >= 0);
    QVERIFY2(qAbs(right - left + 1 - 96) <= 1 && qAbs(bottom - top + 1 - 48) <= 1,
             qPrintable(QStringLiteral("%1x%2").arg(right - left + 1).arg(bottom - top + 1)));
    for (int y = top + 1; y < bottom; ++y) {
        for (int x = left + 1; x < right; ++x)
            QVERIFY2(png.pixel(x, y) == qRgb(0, 0, 0), qPrintable(QStringLiteral("%1,%2: %3").arg(x).arg(y).arg(png.pixel(x, y), 0, 16)));
    }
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
    QCOMPARE(ChooseLanguage(report, ControlCodesAuto).id(), QStringLiteral("zorv"));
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
    QVERIFY(automatic == render(QStringLiteral("zorv")));
}

void TestEscp::condensedListingWithoutEsc()
{
    // A listing in condensed print with Epson's shift codes only (SI, DC2,
    // FF; no ESC), read in auto: whole lines of 132 columns in 17.14 per
    // inch, the codes printing nothing.
    const QByteArray line = "A" + QByteArray(130, '-') + "Z";
    const QByteArray report = "\x0f" + line + "\r\n" + line + "\r\n\x12\x0cKoniec\r\n";
    ReportRun r(withCups());
    QVERIFY(r.load(report));
    QCOMPARE(int(r.doc.PageCount()), 2);
    QCOMPARE(r.texts(1).join(QString()), QString::fromLatin1(line + line));
    const QString pdf = r.dir.filePath(QStringLiteral("listing.pdf"));
    QString error;
    QVERIFY2(WritePdf(r.doc, pdf, &error), qPrintable(error));
    const QList<Word> all = words(pdf);
    const auto first = find(all, QString::fromLatin1(line));
    QVERIFY2(first, qPrintable(describe(all)));
    // 132 columns of 4.2 points, the letters narrowed into them.
    QVERIFY2(qAbs(first->xMax - first->xMin - 132 * 4.2) < 1.0, qPrintable(describe(all)));
    QCOMPARE(r.page(1).scale(), 1.0);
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
