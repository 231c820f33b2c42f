// The PDF writer, read back with poppler's tools and Ghostscript: every glyph
// where the page's layout puts it, faces embedded as subsets with their
// text, pictures as they were recorded, and a file both readers take without
// a word.
#include "pageprinter/errors.h"
#include "pageprinter/fontengine.h"
#include "pageprinter/pageexport.h"
#include "pageprinter/pdfwriter.h"
#include "pdfwords.h"
#include "reportfixture.h"
#include "testsupport.h"

#include <QBuffer>
#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QtTest>

using namespace zorv;
using test::PdfWord;
using test::runProcess;

namespace {

// The printers a document is composed for in this run: the fallback without
// any printer, or each of the test queues.
QStringList devices()
{
    if (!test::withCups())
        return {QString()};
    return {QString(test::Queue300), QString(test::Queue600), QString(test::Queue1200)};
}

// A word as the layout places it: from its first glyph's origin to the end
// of its last glyph's own advance (what a reader takes as the glyph's box),
// in points on the paper; `top` lies its first glyph's ascent above the
// baseline (the top of the cell for the run's own face).
struct Expected {
    QString text;
    double xMin = 0, xMax = 0, top = 0;
    int line = 0;
};

// The words of a page: glyphs that follow each other without a blank and
// without a gap, across runs (a style change in the middle of a word).
QList<Expected> expectedWords(const PageDrawing &page)
{
    struct Glyph {
        double x0, x1, cellEnd, top, baseline;
        QChar ch;
        bool blank;
    };
    QList<Glyph> glyphs;
    const double sx = 72.0 / page.device().dpiX, sy = 72.0 / page.device().dpiY;
    const QPointF origin(page.printableOffset().x() * sx, page.printableOffset().y() * sy);
    ResolvedFont::Layout layout;
    for (const PageDrawing::TextRun &run : page.runs()) {
        const ResolvedFont &font = FontEngine::resolve(page.fonts()[run.font]);
        font.layOut(run.text, run.extra, layout);
        for (const ResolvedFont::PlacedGlyph &g : layout) {
            const double x = run.pos.x() + g.x;
            // The baseline is the primary face's ascent below the cell's
            // top; a reader puts a word's top its own face's ascent above.
            const double baseline = run.pos.y() + font.ascent();
            glyphs.append({origin.x() + x * sx, origin.x() + (x + g.ink / font.stretch() * g.scale) * sx, origin.x() + (x + g.cell) * sx,
                           origin.y() + (baseline - g.face->ascent()) * sy, origin.y() + baseline * sy, QChar(g.ch),
                           !g.drawn || g.ch == u' '});
        }
    }
    std::stable_sort(glyphs.begin(), glyphs.end(), [](const Glyph &a, const Glyph &b) {
        return a.baseline != b.baseline ? a.baseline < b.baseline : a.x0 < b.x0;
    });
    QList<Expected> words;
    const Glyph *last = nullptr;
    int line = 0;
    for (const Glyph &g : std::as_const(glyphs)) {
        const bool sameLine = last && qAbs(last->baseline - g.baseline) < 0.01;
        if (!sameLine)
            ++line;
        const bool continues = sameLine && !last->blank && qAbs(last->cellEnd - g.x0) < 0.01;
        if (!g.blank) {
            if (continues && !words.isEmpty()) {
                words.last().text += g.ch;
                words.last().xMax = g.x1;
            } else {
                words.append({QString(g.ch), g.x0, g.x1, g.top, line});
            }
        }
        last = &g;
    }
    return words;
}

// Compares the words poppler reads from a page with the layout's. Poppler
// may split a word whose letters are set far apart; its pieces must then
// follow each other and add up. Returns what differs, one line each.
QStringList comparePage(const QList<Expected> &expected, QList<PdfWord> read, double tolerance)
{
    QStringList problems;
    QList<bool> used(read.size(), false);
    for (const Expected &e : expected) {
        bool found = false;
        for (qsizetype i = 0; i < read.size() && !found; ++i) {
            if (used[i] || qAbs(read[i].xMin - e.xMin) > tolerance || !e.text.startsWith(read[i].text) ||
                qAbs(read[i].yMin - e.top) > tolerance)
                continue;
            QString text = read[i].text;
            QList<qsizetype> pieces{i};
            double xMax = read[i].xMax;
            // Further pieces of the word, left to right.
            while (text.size() < e.text.size()) {
                qsizetype next = -1;
                for (qsizetype j = 0; j < read.size(); ++j) {
                    // On the same line: the boxes overlap (a letter of
                    // another face has another height).
                    const double middle = (read[j].yMin + read[j].yMax) / 2;
                    if (!used[j] && !pieces.contains(j) && middle > read[i].yMin && middle < read[i].yMax &&
                        read[j].xMin >= xMax - tolerance && (next < 0 || read[j].xMin < read[next].xMin))
                        next = j;
                }
                if (next < 0 || !e.text.mid(text.size()).startsWith(read[next].text))
                    break;
                text += read[next].text;
                xMax = read[next].xMax;
                pieces.append(next);
            }
            if (text != e.text)
                continue;
            found = true;
            for (qsizetype p : pieces)
                used[p] = true;
            if (qAbs(xMax - e.xMax) > tolerance)
                problems << QStringLiteral("%1 ends at %2, the layout at %3").arg(e.text).arg(xMax).arg(e.xMax);
        }
        if (!found)
            problems << QStringLiteral("%1 at %2, %3 (line %4) is not where the layout puts it")
                            .arg(e.text)
                            .arg(e.xMin)
                            .arg(e.top)
                            .arg(e.line);
    }
    for (qsizetype i = 0; i < read.size(); ++i) {
        if (!used[i])
            problems << QStringLiteral("%1 at %2, %3 is not in the layout")
                            .arg(read[i].text)
                            .arg(read[i].xMin)
                            .arg(read[i].yMin);
    }
    return problems;
}

QByteArray readSource(const QString &relative)
{
    QFile f(test::sourceDir() + u'/' + relative);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray esc(const char *command, std::initializer_list<int> args = {})
{
    QByteArray b = "\x1b" + QByteArray(command);
    for (int a : args)
        b += char(a);
    return b;
}

// Composes report bytes for a device ("" the fallback without a printer).
struct Composed {
    std::unique_ptr<test::ReportRun> run;
    QString pdf;
};

Composed compose(const QByteArray &report, const QString &device, const QString &codes)
{
    Composed c;
    c.run = std::make_unique<test::ReportRun>(!device.isEmpty());
    test::ReportRun &r = *c.run;
    if (!device.isEmpty())
        r.printer.setPrinterIndex(r.printer.indexOf(device));
    // The settings of a fresh installation, as the program prints with them.
    ParamsContext context;
    context.iniPath = r.dir.filePath(QStringLiteral("zorvprinter.ini"));
    context.allowRewrite = false;
    LoadParams(r.params, context);
    r.params.ControlCodes = codes;
    r.load(report);
    c.pdf = r.dir.filePath(QStringLiteral("out.pdf"));
    QString error;
    if (!WritePdf(r.doc, c.pdf, &error))
        qWarning("%s", qPrintable(error));
    return c;
}

// pdfimages -list: one row per image of the file, as type, bits per
// component and object number.
QStringList imageRows(const QString &pdf)
{
    QStringList rows;
    const QStringList lines = runProcess(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf}).out.split(u'\n');
    for (const QString &line : lines.mid(2)) {
        const QStringList f = line.split(u' ', Qt::SkipEmptyParts);
        if (f.size() > 10)
            rows << QStringLiteral("%1 %2bpc %3 #%4").arg(f[2], f[7], f[5], f[10]);
    }
    return rows;
}

} // namespace

class TestPdfWriter : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void positionsFollowTheLayout_data();
    void positionsFollowTheLayout();
    void facesAreSubsetsWithText();
    void readersRaiseNoWarnings_data();
    void readersRaiseNoWarnings();
    void compact();
    void manyCharactersInOneFace();
    void otherKindsOfFaces_data();
    void otherKindsOfFaces();
    void pictures();
    void underlineAndStrikeOut();
    void fileThatCannotBeWritten();
};

void TestPdfWriter::initTestCase()
{
    for (const char *tool : {"pdftotext", "pdffonts", "pdfimages", "pdftoppm", "gs"})
        QVERIFY2(!QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty(), tool);
}

void TestPdfWriter::positionsFollowTheLayout_data()
{
    QTest::addColumn<QByteArray>("report");
    QTest::addColumn<QString>("codes");
    QTest::newRow("portrait test page") << readSource(QStringLiteral("app/DEF/_TEST.TXT")) << QStringLiteral("zorv");
    QTest::newRow("landscape test page") << readSource(QStringLiteral("app/DEF/_TESTU.TXT"))
                                         << QStringLiteral("zorv");
    // Every pitch, styles changing inside a line, frames that fill their
    // cells (code page 852: 0xC9 0xCD 0xBB double, 0xDA 0xC4 0xBF single).
    QByteArray pitches = test::columnsLine(80) + "\r\n\x01" + test::columnsLine(96) + "\x01\r\n\x05" +
                         test::columnsLine(132) + "\x05\r\n\x11" + test::columnsLine(40) + "\x11\r\n";
    pitches += "Zaciatok \x02tucne\x02, \x13podciarknute\x13 a \x17kurziva\x17 Koniec\r\n";
    pitches += "\x05Zaciatok \xc9" + QByteArray(30, '\xcd') + "\xbb Koniec\x05\r\n";
    pitches += "\x11Zaciatok \xda" + QByteArray(12, '\xc4') + "\xbf Koniec\x11\r\n";
    QTest::newRow("pitches, styles and frames") << pitches << QStringLiteral("zorv");
    QTest::newRow("ESC/P text") << readSource(QStringLiteral("tests/fuzz/corpus/escp-text.prn"))
                                << QStringLiteral("escp");
    // ESC/P's character tables and national sets, its pitches and a
    // proportional face (letters placed one by one).
    QByteArray tables = esc("t", {0}) + "\xe1\xe2 " + esc("t", {1}) + "\x9f\xa0\xd4 " + esc("R", {2}) + "[\\]{|}~ " +
                        esc("R", {0}) + esc("(t", {3, 0, 1, 1, 0}) + esc("t", {1}) + "\x9b\x82\r\n";
    tables += esc("M") + "Elite 12 cpi " + esc("g") + "Micron 15 cpi " + esc("P") + "\x0f" + "Condensed\x12\r\n";
    tables += esc("p", {1}) + "Proportional Wide Mm Ii " + esc("p", {0}) + esc("W", {1}) + "Double" + esc("W", {0}) +
              "\r\n\x0c";
    QTest::newRow("ESC/P tables and pitches") << tables << QStringLiteral("escp");
}

void TestPdfWriter::positionsFollowTheLayout()
{
    QFETCH(QByteArray, report);
    QFETCH(QString, codes);
    QVERIFY(!report.isEmpty());
    for (const QString &device : devices()) {
        const Composed c = compose(report, device, codes);
        const PagePrinter &doc = c.run->doc;
        QVERIFY(doc.PageCount() > 0);
        int words = 0;
        for (quint32 p = 1; p <= doc.PageCount(); ++p) {
            const QList<Expected> expected = expectedWords(*doc.GetPageDrawing(p));
            words += expected.size();
            const QStringList problems = comparePage(expected, test::pdfWords(c.pdf, int(p)), 0.05);
            QVERIFY2(problems.isEmpty(),
                     qPrintable(QStringLiteral("%1, page %2:\n").arg(device.isEmpty() ? "no printer" : device).arg(p) +
                                problems.mid(0, 12).join(u'\n')));
        }
        QVERIFY(words > 5);
    }
}

void TestPdfWriter::facesAreSubsetsWithText()
{
    const Composed c =
        compose(readSource(QStringLiteral("app/DEF/_TEST.TXT")), devices().constLast(), QStringLiteral("zorv"));
    const QStringList lines =
        runProcess(QStringLiteral("pdffonts"), {c.pdf}).out.split(u'\n', Qt::SkipEmptyParts).mid(2);
    QCOMPARE(lines.size(), 4); // Liberation Mono upright, bold, italic, bold italic
    for (const QString &line : lines) {
        const QStringList f = line.split(u' ', Qt::SkipEmptyParts);
        QVERIFY2(QRegularExpression(QStringLiteral("^[A-Z]{6}\\+LiberationMono")).match(f.first()).hasMatch(),
                 qPrintable(line));
        // embedded, subset, with a ToUnicode map
        QVERIFY2(f.size() > 5 && f.mid(f.size() - 5, 3) == QStringList({"yes", "yes", "yes"}), qPrintable(line));
    }
    // The faces are some 300 kB each: four of them whole would make the
    // page a megabyte. The subsets hold what the page shows.
    QVERIFY2(QFileInfo(c.pdf).size() < 60 * 1024, qPrintable(QString::number(QFileInfo(c.pdf).size())));
    const QString text = runProcess(QStringLiteral("pdftotext"), {c.pdf, QStringLiteral("-")}).out;
    QVERIFY2(text.contains(QStringLiteral("Slovenské znaky: áäčďéíĺľňóôŕšťúýž")) &&
                 text.contains(QStringLiteral("ÁÄČĎÉÍĹĽŇÓÔŔŠŤÚÝŽ")),
             qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("┌")) && text.contains(QStringLiteral("╔")));
}

void TestPdfWriter::readersRaiseNoWarnings_data()
{
    QTest::addColumn<QByteArray>("report");
    QTest::addColumn<QString>("codes");
    QTest::newRow("portrait test page") << readSource(QStringLiteral("app/DEF/_TEST.TXT")) << QStringLiteral("zorv");
    QTest::newRow("landscape test page") << readSource(QStringLiteral("app/DEF/_TESTU.TXT"))
                                         << QStringLiteral("zorv");
    QTest::newRow("ESC/P bit images") << readSource(QStringLiteral("tests/fuzz/corpus/escp-pbmtoepson.prn"))
                                      << QStringLiteral("escp");
    QTest::newRow("ESC/P raster graphics")
        << readSource(QStringLiteral("tests/fuzz/corpus/escp-raster.prn")) << QStringLiteral("escp");
}

void TestPdfWriter::readersRaiseNoWarnings()
{
    QFETCH(QByteArray, report);
    QFETCH(QString, codes);
    const Composed c = compose(report, devices().constFirst(), codes);
    for (const QString &tool : {QStringLiteral("pdfinfo"), QStringLiteral("pdffonts"), QStringLiteral("pdftotext")}) {
        QStringList args{c.pdf};
        if (tool == QLatin1String("pdftotext"))
            args << QStringLiteral("-");
        const test::ProcessResult r = runProcess(tool, args);
        QVERIFY2(r.exitCode == 0 && r.err.isEmpty(), qPrintable(tool + u' ' + r.err));
    }
    const test::ProcessResult rendered =
        runProcess(QStringLiteral("pdftoppm"),
                   {QStringLiteral("-r"), QStringLiteral("30"), c.pdf, c.run->dir.filePath(QStringLiteral("p"))});
    QVERIFY2(rendered.exitCode == 0 && rendered.err.isEmpty(), qPrintable(rendered.err));
    // Ghostscript interprets every page; anything it has to repair or
    // guess it says on its output.
    const test::ProcessResult gs = runProcess(
        QStringLiteral("gs"), {QStringLiteral("-q"), QStringLiteral("-dNOPAUSE"), QStringLiteral("-dBATCH"),
                               QStringLiteral("-dPDFSTOPONERROR"), QStringLiteral("-sDEVICE=nullpage"), c.pdf});
    QVERIFY2(gs.exitCode == 0 && gs.out.trimmed().isEmpty() && gs.err.trimmed().isEmpty(), qPrintable(gs.out + gs.err));
}

void TestPdfWriter::compact()
{
    // Twenty full pages of a report: each text run is one text object, so
    // a page of 61 lines takes about one kilobyte (Qt's engine wrote three).
    QByteArray report;
    for (int line = 1; line <= 20 * 61; ++line)
        report += QByteArray::number(line).rightJustified(5) +
                  QByteArray(" faktúra odberateľ množstvo cena spolu účet číslo dátum ďakujeme ").left(73) + "\r\n";
    const Composed c = compose(report, devices().constFirst(), QStringLiteral("zorv"));
    const quint32 pages = c.run->doc.PageCount();
    QVERIFY(pages >= 19);
    // The faces take some 25 kB.
    const qint64 size = QFileInfo(c.pdf).size();
    QVERIFY2(size < pages * 1500 + 30 * 1024, qPrintable(QStringLiteral("%1 bytes, %2 pages").arg(size).arg(pages)));
}

void TestPdfWriter::manyCharactersInOneFace()
{
    // One face, more characters than one byte can name: the writer opens a
    // second font of the face. Among them the characters a string must
    // escape, and Greek, Cyrillic and box drawing.
    QString text = QStringLiteral("(a)\\b) ");
    for (char16_t c = 0x21; c < 0x7F; ++c)
        text += QChar(c);
    for (char16_t c = 0x391; c <= 0x3C9; ++c)
        if (c != 0x3A2)
            text += QChar(c);
    for (char16_t c = 0x410; c <= 0x44F; ++c)
        text += QChar(c);
    for (char16_t c = 0x2500; c < 0x2540; ++c)
        text += QChar(c);
    for (char16_t c = 0xC0; c <= 0x17F; ++c)
        text += QChar(c);
    Printer printer(false);
    PagePrinter doc(printer);
    doc.SetLineSpace(60);
    doc.BeginDoc();
    for (qsizetype at = 0; at < text.size(); at += 60) {
        doc.SetLineSpace(60); // as the interpreter does before each line
        doc.NewLine();
        doc.WriteS(text.mid(at, 60));
    }
    // A letter of the fallback face (Liberation Mono has no ∀) is a little
    // wider than the cell's advance: with a wide extra it keeps its shape,
    // and the string carries corrections, or thirty of them would push the
    // rest of the line a point to the right.
    doc.SetLineSpace(60);
    doc.NewLine();
    doc.Canvas().setTextCharacterExtra(7);
    const QString fallback = QStringLiteral("x") + QString(30, u'∀') + QStringLiteral(" y∀z");
    doc.WriteS(fallback);
    doc.EndDoc();
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("many.pdf"));
    QString error;
    QVERIFY2(WritePdf(doc, pdf, &error), qPrintable(error));
    QString read =
        runProcess(QStringLiteral("pdftotext"), {QStringLiteral("-raw"), pdf, QStringLiteral("-")}).out.remove(u'\f');
    QString expected;
    for (qsizetype at = 0; at < text.size(); at += 60)
        expected += text.mid(at, 60) + u'\n';
    // (Set this wide, poppler takes each letter for a word of its own.)
    const QString last = read.section(u'\n', -2, -2);
    read.chop(last.size() + 1);
    QCOMPARE(QString(last).remove(u' '), QString(fallback).remove(u' '));
    QCOMPARE(read, expected);
    // Two fonts of Liberation Mono, and still every glyph in its place.
    const QString fonts = runProcess(QStringLiteral("pdffonts"), {pdf}).out;
    QVERIFY2(fonts.count(QStringLiteral("LiberationMono")) >= 2, qPrintable(fonts));
    const QStringList problems = comparePage(expectedWords(*doc.GetPageDrawing(1)), test::pdfWords(pdf), 0.05);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.mid(0, 12).join(u'\n')));
}

void TestPdfWriter::otherKindsOfFaces_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<QString>("kind"); // as pdffonts names it
    // fonts-urw-base35 has both kinds of one face: OpenType with CFF
    // outlines and Type 1.
    QTest::newRow("CFF outlines") << "Nimbus Mono PS [UKWN]"
                                  << "CID Type 0C (OT)";
    QTest::newRow("Type 1") << "Nimbus Mono PS [urw]"
                            << "Type 3";
}

void TestPdfWriter::otherKindsOfFaces()
{
    QFETCH(QString, family);
    QFETCH(QString, kind);
    if (!QFontDatabase::families().contains(family))
        QSKIP("the face is not installed");
    Printer printer(false);
    PagePrinter doc(printer);
    CanvasFont font = doc.font();
    font.name = family;
    doc.setFont(font);
    doc.SetLineSpace(60);
    doc.BeginDoc();
    doc.Canvas().setTextCharacterExtra(3);
    doc.WriteS(QStringLiteral("Faktúra č. 15 ľubovoľný"));
    doc.EndDoc();
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("face.pdf"));
    QString error;
    QVERIFY2(WritePdf(doc, pdf, &error), qPrintable(error));
    const QString fonts = runProcess(QStringLiteral("pdffonts"), {pdf}).out;
    QVERIFY2(fonts.contains(kind), qPrintable(fonts));
    QCOMPARE(runProcess(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")}).out.trimmed(),
             QStringLiteral("Faktúra č. 15 ľubovoľný"));
    // Across the line the glyphs are where the layout puts them. (Down it,
    // poppler guesses a Type 3 font's height.)
    const QList<Expected> expected = expectedWords(*doc.GetPageDrawing(1));
    const QList<PdfWord> read = test::pdfWords(pdf);
    QCOMPARE(read.size(), expected.size());
    for (qsizetype i = 0; i < read.size(); ++i) {
        QCOMPARE(read[i].text, expected[i].text);
        QVERIFY2(qAbs(read[i].xMin - expected[i].xMin) < 0.05 && qAbs(read[i].xMax - expected[i].xMax) < 0.05,
                 qPrintable(QStringLiteral("%1: %2..%3, the layout %4..%5")
                                .arg(read[i].text)
                                .arg(read[i].xMin)
                                .arg(read[i].xMax)
                                .arg(expected[i].xMin)
                                .arg(expected[i].xMax)));
    }
}

void TestPdfWriter::pictures()
{
    // The same pictures on three pages: each is stored once, at its own
    // resolution, with as many bits as it has.
    QImage dots(40, 8, QImage::Format_Mono); // a printer's dots: nothing between them
    dots.setColorTable({qRgba(255, 255, 255, 0), qRgba(0, 0, 0, 255)});
    dots.fill(0);
    for (int x = 0; x < 20; ++x)
        for (int y = 0; y < 8; ++y)
            dots.setPixel(x, y, 1);
    QImage twoColours(16, 16, QImage::Format_Mono);
    twoColours.setColorTable({qRgb(255, 255, 0), qRgb(0, 0, 255)});
    twoColours.fill(1);
    QImage palette(16, 16, QImage::Format_Indexed8);
    palette.setColorTable({qRgb(255, 0, 0), qRgb(0, 128, 0), qRgb(0, 0, 255)});
    palette.fill(1);
    QImage photo(16, 16, QImage::Format_RGB32);
    photo.fill(qRgb(10, 200, 30));
    QImage faded(16, 16, QImage::Format_ARGB32);
    faded.fill(qRgba(0, 0, 0, 128));

    Printer printer(false);
    PagePrinter doc(printer);
    doc.SetLineSpace(60);
    doc.BeginDoc();
    for (int p = 0; p < 3; ++p) {
        if (p > 0)
            doc.NewPage();
        // The dots twice their size over text: the text shows between them.
        doc.WriteS(QStringLiteral("PodTextom"));
        doc.Canvas().stretchDraw(QRect(100, 80, 400, 40), dots);
        doc.Canvas().draw(100, 300, twoColours);
        doc.Canvas().draw(200, 300, palette);
        doc.Canvas().draw(300, 300, photo);
        doc.Canvas().draw(400, 300, faded);
    }
    doc.EndDoc();
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("pictures.pdf"));
    QString error;
    QVERIFY2(WritePdf(doc, pdf, &error), qPrintable(error));
    const QStringList rows = imageRows(pdf);
    QCOMPARE(rows.size(), 3 * 6); // five pictures, the faded one with its soft mask
    const QStringList first = rows.mid(0, 6);
    QCOMPARE(first[0].section(u'#', 0, 0), QStringLiteral("stencil 1bpc - "));
    QCOMPARE(first[1].section(u'#', 0, 0), QStringLiteral("image 1bpc index "));
    QCOMPARE(first[2].section(u'#', 0, 0), QStringLiteral("image 8bpc index "));
    QCOMPARE(first[3].section(u'#', 0, 0), QStringLiteral("image 8bpc rgb "));
    QCOMPARE(first[4].section(u'#', 0, 0), QStringLiteral("image 8bpc rgb "));
    QCOMPARE(first[5].section(u'#', 0, 0), QStringLiteral("smask 8bpc gray "));
    QCOMPARE(rows.mid(6, 6), first); // the same objects on the second page
    QCOMPARE(rows.mid(12, 6), first);

    // Painted as the preview paints them: the dots black, the text under
    // the clear half still there, the colours as recorded.
    QVERIFY(runProcess(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("300"), QStringLiteral("-f"),
                                                    QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"),
                                                    QStringLiteral("-png"), pdf, dir.filePath(QStringLiteral("p"))})
                .exitCode == 0);
    const QImage page(dir.filePath(QStringLiteral("p-1.png")));
    QVERIFY(!page.isNull());
    const QPoint origin = doc.GetPageDrawing(1)->printableOffset();
    auto at = [&](int x, int y) { return page.pixelColor(origin.x() + x, origin.y() + y); };
    QCOMPARE(at(150, 100).lightness(), 0);     // a dot
    QCOMPARE(at(450, 100).lightness(), 255);   // between dots: the paper
    QCOMPARE(at(108, 308), QColor(0, 0, 255)); // the two-colour picture's second colour
    QCOMPARE(at(208, 308), QColor(0, 128, 0));
    QCOMPARE(at(308, 308), QColor(10, 200, 30));
    QVERIFY(qAbs(at(408, 308).lightness() - 128) < 8);
}

void TestPdfWriter::underlineAndStrikeOut()
{
    // The bars lie where the preview draws them: the PDF rendered at the
    // page's own resolution has its dark rows where the replay has them.
    Printer printer(false);
    PagePrinter doc(printer);
    doc.SetLineSpace(80);
    doc.BeginDoc();
    CanvasFont font = doc.font();
    font.style = StyleUnderline;
    doc.setFont(font);
    doc.NewLine();
    doc.WriteS(QStringLiteral("podciarknuté"));
    doc.SetLineSpace(80);
    doc.NewLine();
    font.style = StyleStrikeOut;
    doc.setFont(font);
    doc.WriteS(QStringLiteral("preškrtnuté"));
    doc.EndDoc();
    const PageDrawing &drawing = *doc.GetPageDrawing(1);
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("bars.pdf"));
    QString error;
    QVERIFY2(WritePdf(doc, pdf, &error), qPrintable(error));
    QVERIFY(runProcess(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("300"),
                                                    QStringLiteral("-gray"), pdf, dir.filePath(QStringLiteral("p"))})
                .exitCode == 0);
    const QImage rendered = QImage(dir.filePath(QStringLiteral("p-1.pgm"))).convertToFormat(QImage::Format_Grayscale8);
    QImage replayed(rendered.size(), QImage::Format_Grayscale8);
    replayed.fill(Qt::white);
    {
        QPainter painter(&replayed);
        drawing.replay(painter, drawing.printableOffset());
    }
    // Rows dark across most of a run's width are the bars.
    auto bars = [](const QImage &image) {
        QList<int> rows;
        for (int y = 0; y < image.height(); ++y) {
            int dark = 0;
            for (int x = 0; x < image.width(); ++x)
                dark += qGray(image.pixel(x, y)) < 100;
            if (dark > 250)
                rows << y;
        }
        return rows;
    };
    const QList<int> expected = bars(replayed);
    QVERIFY(expected.size() >= 2);
    const QList<int> found = bars(rendered);
    QCOMPARE(found.size(), expected.size());
    for (qsizetype i = 0; i < found.size(); ++i)
        QVERIFY2(qAbs(found[i] - expected[i]) <= 1, qPrintable(QStringLiteral("%1 %2").arg(found[i]).arg(expected[i])));
}

void TestPdfWriter::fileThatCannotBeWritten()
{
    Printer printer(false);
    PagePrinter doc(printer);
    doc.SetLineSpace(60);
    doc.BeginDoc();
    doc.WriteS(QStringLiteral("Strana"));
    doc.EndDoc();
    // A device that takes nothing: the writer says so, it does not throw.
    QString error;
    QVERIFY(!WritePdf(doc, QStringLiteral("/dev/full"), &error));
    QVERIFY2(error.startsWith(QStringLiteral("Súbor /dev/full sa nedá zapísať")), qPrintable(error));
    // The same through a print job into a file: the job ends with its own
    // error and leaves no file behind.
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("chyba/uloha.pdf"));
    printer.setPdfTarget(missing);
    try {
        doc.Print();
        QFAIL("printed into a folder that does not exist");
    } catch (const EPrinter &e) {
        QVERIFY2(e.message().contains(missing), qPrintable(e.message()));
    }
    QVERIFY(!doc.JobActive());
    QVERIFY(!QFileInfo::exists(missing));
}

QTEST_MAIN(TestPdfWriter)
#include "tst_pdfwriter.moc"
