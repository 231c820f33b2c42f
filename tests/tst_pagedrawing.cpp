// Recording a page through its canvas and replaying it onto images.
#include "pageprinter/fontengine.h"
#include "pageprinter/pagecanvas.h"
#include "pageprinter/pagedrawing.h"

#include <QImage>
#include <QPainter>
#include <QtTest>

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
    void slovakAndBoxDrawingHaveGlyphs();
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
    QTest::addColumn<int>("extra");
    QTest::newRow("none") << 0;
    QTest::newRow("wider") << 20;
    QTest::newRow("tighter") << -21;
}

void TestPageDrawing::textWidthIncludesExtra()
{
    QFETCH(int, extra);
    PageDrawing drawing(QSize(1000, 1000));
    PageCanvas canvas(drawing);
    canvas.setFont(courier(46));
    const int cell = canvas.textWidth(QStringLiteral("M"));
    // Courier New (Liberation Mono) is 0.6 em wide: 27.6, whole pixels: 28.
    QCOMPARE(cell, 28);
    canvas.setTextCharacterExtra(extra);
    QCOMPARE(canvas.textWidth(QStringLiteral("Žltý kôň")), 8 * (cell + extra));
    QCOMPARE(canvas.textWidth(QString()), 0);
}

void TestPageDrawing::recordsRunsAndCompletes()
{
    PageDrawing drawing(QSize(2409, 3437));
    {
        PageCanvas canvas(drawing);
        QCOMPARE(canvas.textCharacterExtra(), 0); // a new canvas has no extra spacing
        canvas.setFont(courier(46));
        canvas.moveTo(100, 200);
        canvas.textOut(canvas.penPos().x(), canvas.penPos().y(), QStringLiteral("abc"));
        QCOMPARE(canvas.penPos(), QPoint(100 + 3 * 28, 200));
        canvas.setFont(courier(50, StyleBold));
        canvas.setTextCharacterExtra(-6);
        canvas.textOut(canvas.penPos().x(), 190, QStringLiteral("de"));
        QVERIFY(!drawing.isComplete());
        canvas.close();
        QVERIFY(drawing.isComplete());
        canvas.textOut(0, 0, QStringLiteral("ignored after close"));
    }
    QCOMPARE(drawing.runs().size(), size_t(2));
    QCOMPARE(drawing.fonts().size(), size_t(2));
    const auto &second = drawing.runs()[1];
    QCOMPARE(second.pos, QPoint(184, 190));
    QCOMPARE(second.extra, -6);
    QCOMPARE(drawing.fonts()[second.font].style, unsigned(StyleBold));
    QCOMPARE(second.width, 2 * (30 - 6)); // 0.6 x 50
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

QTEST_MAIN(TestPageDrawing)
#include "tst_pagedrawing.moc"
