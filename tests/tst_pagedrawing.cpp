// Recording a page through its canvas and replaying it onto images.
#include "pageprinter/fontengine.h"
#include "pageprinter/pagecanvas.h"
#include "pageprinter/pagedrawing.h"

#include <QImage>
#include <QPainter>
#include <QtTest>
#include <cmath>

using namespace zorv;

namespace {

CanvasFont courier(int pixelHeight, unsigned style = StyleNone)
{
    CanvasFont f;
    f.name = QStringLiteral("Courier New");
    f.pixelsPerInch = 300;
    f.height = -pixelHeight;
    f.style = style;
    return f;
}

// Bounding box of the dark pixels of an image.
QRect inkBox(const QImage &image)
{
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qGray(line[x]) < 128)
                box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

QImage blank(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

// Records one run at (x, y) and replays it onto a white image of the size.
QImage renderRun(QSize size, const CanvasFont &font, qreal extra, QPointF at, const QString &text)
{
    PageDrawing drawing(size);
    PageCanvas canvas(drawing);
    canvas.setFont(font);
    canvas.setTextCharacterExtra(extra);
    canvas.textOut(at, text);
    canvas.close();
    QImage image = blank(size);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    drawing.replay(painter);
    painter.end();
    return image;
}

// The column spans that hold ink within rows [top, bottom), left to right.
QList<QPair<int, int>> inkColumns(const QImage &image, int top, int bottom)
{
    QList<QPair<int, int>> spans;
    int start = -1;
    for (int x = 0; x <= image.width(); ++x) {
        bool ink = false;
        for (int y = top; x < image.width() && y < bottom && !ink; ++y)
            ink = qGray(image.pixel(x, y)) < 128;
        if (ink && start < 0)
            start = x;
        if (!ink && start >= 0) {
            spans.append({start, x - 1});
            start = -1;
        }
    }
    return spans;
}

} // namespace

class TestPageDrawing : public QObject {
    Q_OBJECT

private slots:
    void fontSize();
    void textWidthIncludesExtra_data();
    void textWidthIncludesExtra();
    void recordsRunsAndCompletes();
    void replayPlacesTextInItsCell();
    void replayStretched();
    void bitmaps();
    void stretchedLetters_data();
    void stretchedLetters();
    void pageScale();
    void dotsBeneathText();
    void overprintsCapped_data();
    void overprintsCapped();
    void slovakAndBoxDrawingHaveGlyphs();
    void lettersFitTheirCells_data();
    void lettersFitTheirCells();
    void boxDrawingJoins_data();
    void boxDrawingJoins();
};

void TestPageDrawing::fontSize()
{
    CanvasFont f;
    f.pixelsPerInch = 96;
    f.height = -15;
    QCOMPARE(f.size(), 11); // 11.25 points, rounded as the platform does
    f.pixelsPerInch = 300;
    f.setSize(11);
    QCOMPARE(f.height, -46); // 45.83
    f.pixelsPerInch = 600;
    f.setSize(9);
    QCOMPARE(f.height, -75);
    QCOMPARE(mulDiv(5, 3, 2), 8); // 7.5 rounds away from zero
    QCOMPARE(mulDiv(-5, 3, 2), -8);
}

void TestPageDrawing::textWidthIncludesExtra_data()
{
    QTest::addColumn<qreal>("extra");
    QTest::newRow("none") << 0.0;
    QTest::newRow("wider") << 20.0;
    QTest::newRow("tighter") << -21.0;
    QTest::newRow("half a pixel tighter") << -10.5; // -21 at 600 dpi, as the fallback takes it
}

void TestPageDrawing::textWidthIncludesExtra()
{
    QFETCH(qreal, extra);
    PageDrawing drawing(QSize(1000, 1000));
    PageCanvas canvas(drawing);
    canvas.setFont(courier(46)); // 11 points at 300 dpi, 45.83 pixels
    // Courier New (Liberation Mono) is 0.6 em wide, at the em of 11 points
    // itself: 27.5 pixels, neither the 27.6 of the rounded height nor the 28
    // of a whole-pixel advance.
    const qreal cell = canvas.textWidthF(QStringLiteral("M"));
    QVERIFY2(qAbs(cell - 0.6 * 11 * 300 / 72) < 0.01, qPrintable(QString::number(cell)));
    QCOMPARE(canvas.cellAdvance(), cell);
    canvas.setTextCharacterExtra(extra);
    QCOMPARE(canvas.textWidthF(QStringLiteral("Žltý kôň")), 8 * (cell + extra));
    QCOMPARE(canvas.textWidth(QStringLiteral("Žltý kôň")), qRound(8 * (cell + extra)));
    QCOMPARE(canvas.textWidthF(QString()), 0.0);
}

void TestPageDrawing::recordsRunsAndCompletes()
{
    PageDrawing drawing(QSize(2409, 3437));
    {
        PageCanvas canvas(drawing);
        QCOMPARE(canvas.textCharacterExtra(), 0.0); // a new canvas has no extra spacing
        canvas.setFont(courier(46));
        const qreal cell = canvas.cellAdvance();
        canvas.moveTo(100, 200);
        canvas.textOut(canvas.penPos().x(), canvas.penPos().y(), QStringLiteral("abc"));
        // The pen ends exactly after the text; its whole-pixel position is the nearest one.
        QCOMPARE(canvas.penPosF(), QPointF(100 + 3 * cell, 200));
        QCOMPARE(canvas.penPos(), QPoint(qRound(100 + 3 * cell), 200));
        canvas.setFont(courier(50, StyleBold));
        canvas.setTextCharacterExtra(-6.5);
        canvas.textOut(QPointF(canvas.penPosF().x(), 190), QStringLiteral("de"));
        QVERIFY(!drawing.isComplete());
        canvas.close();
        QVERIFY(drawing.isComplete());
        canvas.textOut(0, 0, QStringLiteral("ignored after close"));
    }
    QCOMPARE(drawing.runs().size(), size_t(2));
    QCOMPARE(drawing.fonts().size(), size_t(2));
    const auto &first = drawing.runs()[0];
    const auto &second = drawing.runs()[1];
    QCOMPARE(second.pos, QPointF(first.pos.x() + first.width, 190));
    QCOMPARE(second.extra, -6.5);
    QCOMPARE(drawing.fonts()[second.font].style, unsigned(StyleBold));
    QVERIFY(qAbs(second.width - 2 * (0.6 * 50 - 6.5)) < 0.01); // 12 points at 300 dpi are 50 pixels
}

void TestPageDrawing::replayPlacesTextInItsCell()
{
    PageDrawing drawing(QSize(600, 200));
    PageCanvas canvas(drawing);
    canvas.setFont(courier(46));
    canvas.textOut(50, 60, QStringLiteral("HHHH"));
    canvas.close();

    QImage image = blank(drawing.size());
    QPainter painter(&image);
    drawing.replay(painter);
    painter.end();
    const QRect ink = inkBox(image);
    QVERIFY(!ink.isEmpty());
    // Capitals stand on the baseline (cell top + ascent) and reach up to the
    // cap height; they begin within the first cell and end within the last.
    const ResolvedFont &font = FontEngine::resolve(courier(46));
    const int baseline = 60 + qRound(font.ascent());
    QVERIFY2(qAbs(ink.bottom() + 1 - baseline) <= 1, qPrintable(QString::number(ink.bottom())));
    QVERIFY(ink.top() > 60);
    QVERIFY(ink.left() >= 50 && ink.left() < 50 + 28);
    QVERIFY(ink.right() < 50 + 4 * 28 && ink.right() > 50 + 3 * 28);
}

void TestPageDrawing::replayStretched()
{
    PageDrawing drawing(QSize(900, 300));
    PageCanvas canvas(drawing);
    canvas.setFont(courier(90));
    canvas.textOut(300, 60, QStringLiteral("H"));
    canvas.close();

    QImage full = blank(drawing.size());
    QPainter p1(&full);
    drawing.replay(p1);
    p1.end();
    QImage third = blank(QSize(300, 100));
    QPainter p2(&third);
    drawing.replay(p2, QRectF(0, 0, 300, 100));
    p2.end();
    const QRect big = inkBox(full);
    const QRect small = inkBox(third);
    QVERIFY(!small.isEmpty());
    QVERIFY(qAbs(small.left() - big.left() / 3) <= 1);
    QVERIFY(qAbs(small.top() - big.top() / 3) <= 1);
    QVERIFY(qAbs(small.width() - big.width() / 3) <= 2);
}

void TestPageDrawing::bitmaps()
{
    QImage picture(10, 5, QImage::Format_RGB32);
    picture.fill(Qt::black);
    PageDrawing drawing(QSize(200, 200));
    PageCanvas canvas(drawing);
    canvas.draw(20, 30, picture);
    canvas.stretchDraw(QRect(100, 100, 40, 20), picture);
    canvas.close();
    QCOMPARE(drawing.pictures().size(), size_t(2));
    QCOMPARE(drawing.pictures()[0].target, QRect(20, 30, 10, 5));

    QImage image = blank(drawing.size());
    QPainter painter(&image);
    drawing.replay(painter);
    painter.end();
    QCOMPARE(inkBox(image.copy(0, 0, 60, 60)), QRect(20, 30, 10, 5));
    QCOMPARE(inkBox(image.copy(60, 60, 140, 140)).translated(60, 60), QRect(100, 100, 40, 20));
}

void TestPageDrawing::stretchedLetters_data()
{
    // A font's stretch widens its letters and their advances by the same
    // factor; the height stays.
    QTest::addColumn<int>("stretch");
    QTest::newRow("double width") << 200;
    QTest::newRow("half width") << 50;
    QTest::newRow("as designed") << 100;
}

void TestPageDrawing::stretchedLetters()
{
    QFETCH(int, stretch);
    CanvasFont plain = courier(60);
    CanvasFont stretched = plain;
    stretched.stretch = stretch;
    QVERIFY(!stretched.sameFace(plain) || stretch == 100);
    const ResolvedFont &a = FontEngine::resolve(plain);
    const ResolvedFont &b = FontEngine::resolve(stretched);
    QVERIFY(qAbs(b.cellAdvance() - a.cellAdvance() * stretch / 100.0) < 1e-6);
    QVERIFY(qAbs(b.textWidth(QStringLiteral("HHHH"), 0) - a.textWidth(QStringLiteral("HHHH"), 0) * stretch / 100.0) < 1e-6);
    const QRect plainInk = inkBox(renderRun(QSize(600, 120), plain, 0, QPointF(10, 10), QStringLiteral("HHHH")));
    const QRect stretchedInk = inkBox(renderRun(QSize(600, 120), stretched, 0, QPointF(10, 10), QStringLiteral("HHHH")));
    QVERIFY2(qAbs(stretchedInk.width() - plainInk.width() * stretch / 100.0) <= 2,
             qPrintable(QStringLiteral("%1 %2").arg(plainInk.width()).arg(stretchedInk.width())));
    QCOMPARE(stretchedInk.top(), plainInk.top());
    QCOMPARE(stretchedInk.bottom(), plainInk.bottom());
    // The letters begin where the run does, their side bearing widened too.
    QVERIFY(qAbs((stretchedInk.left() - 10) - (plainInk.left() - 10) * stretch / 100.0) <= 1);
}

void TestPageDrawing::pageScale()
{
    // A page recorded larger than its sheet (a long form) is replayed
    // scaled about its origin: text and pictures alike, in every replay.
    QImage dot(4, 4, QImage::Format_RGB32);
    dot.fill(Qt::black);
    PageDrawing drawing(QSize(200, 200));
    PageCanvas canvas(drawing);
    canvas.stretchDraw(QRect(300, 100, 40, 40), dot); // beyond the sheet as recorded
    canvas.setPageScale(0.5);
    canvas.close();
    QCOMPARE(drawing.scale(), 0.5);
    QImage image = blank(drawing.size());
    QPainter painter(&image);
    drawing.replay(painter);
    painter.end();
    QCOMPARE(inkBox(image), QRect(150, 50, 20, 20));
    // The preview's replay into a rectangle, culling what it does not show.
    QImage twice = blank(QSize(400, 400));
    QPainter p2(&twice);
    drawing.replay(p2, QRectF(0, 0, 400, 400), QRectF(250, 50, 150, 150));
    p2.end();
    QCOMPARE(inkBox(twice), QRect(300, 100, 40, 40));
    // Factors beyond (0, 1] are not taken.
    PageDrawing other(QSize(10, 10));
    PageCanvas c2(other);
    c2.setPageScale(0);
    c2.setPageScale(1.5);
    QCOMPARE(other.scale(), 1.0);
}

void TestPageDrawing::dotsBeneathText()
{
    // A picture drawn beneath is replayed before what was recorded earlier:
    // its white is paper, the text stays on top.
    PageDrawing drawing(QSize(300, 120));
    PageCanvas canvas(drawing);
    canvas.setFont(courier(60));
    canvas.textOut(QPointF(10, 10), QStringLiteral("HH"));
    QImage paper(8, 8, QImage::Format_Mono);
    paper.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    paper.fill(1); // white
    canvas.drawBeneath(QRect(0, 0, 300, 120), paper);
    canvas.close();
    QCOMPARE(drawing.items().front().kind, PageDrawing::Item::Bitmap);
    QCOMPARE(drawing.items().back().kind, PageDrawing::Item::Text);
    QImage image = blank(drawing.size());
    QPainter painter(&image);
    drawing.replay(painter);
    painter.end();
    QVERIFY(!inkBox(image).isEmpty());
}

// What a report may put on one spot of a page, and what the page keeps of it.
enum class Overprint { SameSpot, Growing, Shrinking, ManySpots, OpaqueBetween, DotGraphics, PictureTwice, PictureTextPicture };
Q_DECLARE_METATYPE(Overprint)

void TestPageDrawing::overprintsCapped_data()
{
    QTest::addColumn<Overprint>("kind");
    QTest::addColumn<int>("runs");
    QTest::addColumn<int>("pictures");
    constexpr int Max = PageDrawing::MaxOverprints;
    QTest::newRow("10,000 lines on one spot") << Overprint::SameSpot << Max << 0;
    QTest::newRow("each reaching further: all seen") << Overprint::Growing << 300 << 0;
    QTest::newRow("each shorter than the first") << Overprint::Shrinking << Max << 0;
    QTest::newRow("1,000 spots of one line") << Overprint::ManySpots << 1000 << 0;
    QTest::newRow("an opaque picture between: counted afresh") << Overprint::OpaqueBetween << 2 * Max << 1;
    QTest::newRow("10,000 dot graphics on one spot") << Overprint::DotGraphics << 0 << Max;
    QTest::newRow("one picture twice on itself") << Overprint::PictureTwice << 0 << 1;
    QTest::newRow("a picture over text over it") << Overprint::PictureTextPicture << 1 << 2;
}

void TestPageDrawing::overprintsCapped()
{
    QFETCH(Overprint, kind);
    QFETCH(int, runs);
    QFETCH(int, pictures);
    PageDrawing drawing(QSize(2480, 3508));
    PageCanvas canvas(drawing);
    canvas.setFont(courier(42));
    auto lines = [&canvas](int count, int y = 100) {
        for (int i = 0; i < count; ++i)
            canvas.textOut(100, y, QStringLiteral("Riadok %1").arg(i % 10000, 4, 10, QLatin1Char('0')));
    };
    QImage opaque(40, 40, QImage::Format_RGB32);
    opaque.fill(Qt::gray);
    switch (kind) {
    case Overprint::SameSpot:
        lines(10000);
        break;
    case Overprint::Growing:
        for (int i = 1; i <= 300; ++i)
            canvas.textOut(100, 100, QString(i, u'x'));
        break;
    case Overprint::Shrinking:
        for (int i = 300; i >= 1; --i)
            canvas.textOut(100, 100, QString(i, u'x'));
        break;
    case Overprint::ManySpots:
        for (int i = 0; i < 1000; ++i)
            canvas.textOut(100 + i % 50, 100 + i / 50, QStringLiteral("x"));
        break;
    case Overprint::OpaqueBetween:
        lines(1000);
        canvas.stretchDraw(QRect(90, 90, 400, 100), opaque);
        lines(1000);
        break;
    case Overprint::DotGraphics:
        for (int i = 0; i < 10000; ++i) {
            QImage dots(16, 8, QImage::Format_Mono);
            dots.setColorTable({qRgba(255, 255, 255, 0), qRgba(0, 0, 0, 255)});
            dots.fill(0);
            dots.setPixel(i % 16, (i / 16) % 8, 1);
            canvas.stretchDraw(QRect(100, 100, 16, 8), dots);
        }
        break;
    case Overprint::PictureTwice:
        canvas.stretchDraw(QRect(90, 90, 40, 40), opaque);
        canvas.stretchDraw(QRect(90, 90, 40, 40), opaque);
        break;
    case Overprint::PictureTextPicture:
        canvas.stretchDraw(QRect(90, 90, 40, 40), opaque);
        lines(1);
        canvas.stretchDraw(QRect(90, 90, 40, 40), opaque);
        break;
    }
    canvas.close();
    QCOMPARE(int(drawing.runs().size()), runs);
    QCOMPARE(int(drawing.pictures().size()), pictures);
    QCOMPARE(int(drawing.items().size()), runs + pictures);
    // What is kept is drawn in the order it came; the first run of a spot is always kept.
    if (kind == Overprint::SameSpot) {
        QCOMPARE(drawing.runs().front().text, QStringLiteral("Riadok 0000"));
        QCOMPARE(drawing.droppedItems(), 10000 - runs);
    }
}

void TestPageDrawing::slovakAndBoxDrawingHaveGlyphs()
{
    // Every character a code-page-852 report can carry must come out as ink,
    // from the face itself or from the fallback face.
    const QString text = QStringLiteral("ľščťžýáíéúäôň ĽŠČŤŽÝÁÍÉÚÄÔŇ ┌─┬┐│├┼┤└┴┘ ╔═╦╗║╠╬╣╚╩╝ ░▒▓█");
    for (QChar c : text) {
        if (c == u' ')
            continue;
        PageDrawing drawing(QSize(80, 80));
        PageCanvas canvas(drawing);
        canvas.setFont(courier(46));
        canvas.textOut(10, 10, QString(c));
        canvas.close();
        QImage image = blank(drawing.size());
        QPainter painter(&image);
        drawing.replay(painter);
        painter.end();
        QVERIFY2(!inkBox(image).isEmpty(), qPrintable(QString(c)));
    }
}

void TestPageDrawing::lettersFitTheirCells_data()
{
    QTest::addColumn<qreal>("extra");
    QTest::addColumn<unsigned>("style");
    // 11 points at 300 dpi: the face's own cell is 27.5 pixels. The profiles'
    // condensed pitch takes 10.5 of them away, Elite 3; Wide adds.
    QTest::newRow("Condensed") << -10.5 << unsigned(StyleNone);
    QTest::newRow("Condensed bold") << -10.5 << unsigned(StyleBold);
    QTest::newRow("Elite") << -3.0 << unsigned(StyleNone);
    QTest::newRow("the face's own pitch") << 0.0 << unsigned(StyleNone);
    QTest::newRow("Wide") << 20.0 << unsigned(StyleNone);
    QTest::newRow("Wide bold") << 20.0 << unsigned(StyleBold);
}

void TestPageDrawing::lettersFitTheirCells()
{
    QFETCH(qreal, extra);
    QFETCH(unsigned, style);
    const CanvasFont font = courier(46, style);
    const qreal advance = FontEngine::resolve(font).cellAdvance();
    const qreal cell = advance + extra;
    // The letter at the face's own width.
    const QList<QPair<int, int>> alone = inkColumns(renderRun(QSize(100, 100), font, 0, QPointF(20, 20), "H"), 0, 100);
    QCOMPARE(alone.size(), 1);
    const int own = alone[0].second - alone[0].first + 1;

    // A run that starts between pixels, as one after another run does.
    const QString text = QStringLiteral("HHHHHH");
    const qreal x0 = 20.25;
    const QImage image = renderRun(QSize(qCeil(x0 + text.size() * cell) + 40, 100), font, extra, QPointF(x0, 20), text);
    const QList<QPair<int, int>> letters = inkColumns(image, 0, image.height());
    // Each letter stands apart from its neighbours, inside its own cell.
    QCOMPARE(letters.size(), text.size());
    for (int i = 0; i < letters.size(); ++i) {
        const qreal left = x0 + i * cell;
        QVERIFY2(letters[i].first >= std::floor(left) && letters[i].second <= std::ceil(left + cell),
                 qPrintable(QStringLiteral("letter %1 at %2..%3, cell %4..%5")
                                .arg(i)
                                .arg(letters[i].first)
                                .arg(letters[i].second)
                                .arg(left)
                                .arg(left + cell)));
        // Narrowed by the ratio of cell to advance where the cell is
        // narrower; as they are where it is wider.
        const qreal expected = own * qMin<qreal>(1.0, cell / advance);
        const int width = letters[i].second - letters[i].first + 1;
        QVERIFY2(qAbs(width - expected) <= 1.5, qPrintable(QStringLiteral("%1 wide, %2 expected").arg(width).arg(expected)));
    }
}

void TestPageDrawing::boxDrawingJoins_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<qreal>("extra");
    for (const QString &line : {QStringLiteral("────────"), QStringLiteral("════════")}) {
        const QString kind = line.at(0) == u'─' ? QStringLiteral("single") : QStringLiteral("double");
        QTest::addRow("%s, Condensed", qPrintable(kind)) << line << -10.5;
        QTest::addRow("%s, the face's own pitch", qPrintable(kind)) << line << 0.0;
        QTest::addRow("%s, Wide", qPrintable(kind)) << line << 20.0;
    }
}

void TestPageDrawing::boxDrawingJoins()
{
    QFETCH(QString, line);
    QFETCH(qreal, extra);
    const CanvasFont font = courier(46);
    const qreal cell = FontEngine::resolve(font).cellAdvance() + extra;
    const qreal x0 = 20.25;
    const QImage image = renderRun(QSize(qCeil(x0 + line.size() * cell) + 40, 100), font, extra, QPointF(x0, 20), line);
    // The rows of the frame line: those with ink in the middle of the first cell.
    const int middle = qRound(x0 + cell / 2);
    const int from = qCeil(x0) + 1;
    const int to = qFloor(x0 + line.size() * cell) - 2;
    int rows = 0;
    for (int y = 0; y < image.height(); ++y) {
        if (qGray(image.pixel(middle, y)) >= 128)
            continue;
        ++rows;
        for (int x = from; x <= to; ++x)
            QVERIFY2(qGray(image.pixel(x, y)) < 128, qPrintable(QStringLiteral("gap at %1, %2").arg(x).arg(y)));
    }
    QVERIFY(rows > 0);
}

QTEST_MAIN(TestPageDrawing)
#include "tst_pagedrawing.moc"
