// The preview widget against no printer and against the private CUPS queues:
// sheet geometry, zoom fitting, scrolling, and what it paints, read back
// from the widget's pixels.
#include "pageprinter/errors.h"
#include "ui/previewview.h"
#include "testsupport.h"

#include <QApplication>
#include <QLineEdit>
#include <QProxyStyle>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QtTest>
#include <memory>

using namespace zorv;

namespace {

constexpr QRgb Silver = 0xffc0c0c0;
constexpr QRgb White = 0xffffffff;
constexpr QRgb Black = 0xff000000;

// Scroll bars as wide as the classic desktop's, so that the fit cases come
// out as they do there.
class ScrollBar17Style : public QProxyStyle {
public:
    int pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const override
    {
        if (metric == PM_ScrollBarExtent)
            return 17;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

// With ZORV_TEST_SHOTS=DIR the pictures the checks read are also saved there, to be looked at.
void keepShot(const QImage &image, const QString &name)
{
    const QString dir = qEnvironmentVariable("ZORV_TEST_SHOTS");
    if (!dir.isEmpty())
        image.save(dir + u'/' + name + QStringLiteral(".png"));
}

// A printer (a named queue of the private scheduler, or none), its document
// and the preview, at 96 dpi.
struct Fixture {
    explicit Fixture(const QString &queue = QString())
    {
        printer = std::make_unique<Printer>(!queue.isEmpty());
        if (!queue.isEmpty())
            printer->setPrinterIndex(printer->indexOf(queue));
        doc = std::make_unique<PagePrinter>(*printer);
        view = std::make_unique<PreviewView>(*doc);
        view->setPreviewDpi(96, 96);
    }
    // Gives the view a client area (inside its frame) of the given size.
    void setClientSize(int width, int height)
    {
        const int frame = 2 * view->frameWidth();
        view->resize(width + frame, height + frame);
    }
    // Shows the view with that client area; false when it never came on screen.
    bool showAt(int width, int height)
    {
        setClientSize(width, height);
        view->show();
        return QTest::qWaitForWindowExposed(view.get());
    }
    // Composes pages, each with a line of text at its top (a document keeps no
    // blank pages at its end); `draw` records more on each page's canvas.
    void compose(int pages, const std::function<void(int page)> &draw = {})
    {
        doc->BeginDoc();
        for (int page = 1; page <= pages; ++page) {
            if (page > 1)
                doc->NewPage();
            if (draw)
                draw(page);
            else
                doc->WriteS(QStringLiteral("Strana %1").arg(page));
        }
        doc->EndDoc();
    }
    QImage grab(const QString &shot = QString()) const
    {
        QImage image = view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        if (!shot.isEmpty())
            keepShot(image, shot + QStringLiteral("-") +
                                (test::withCups() ? QStringLiteral("cups") : QStringLiteral("noprinter")) +
                                QStringLiteral("-") + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_'));
        return image;
    }

    std::unique_ptr<Printer> printer;
    std::unique_ptr<PagePrinter> doc;
    std::unique_ptr<PreviewView> view;
};

bool needsQueue(const QString &queue)
{
    return !queue.isEmpty() && !test::withCups();
}

// The sheet's outline: the first black pixel from the left along row y, and from the top along column x.
int firstBlackInRow(const QImage &image, int y)
{
    for (int x = 0; x < image.width(); ++x)
        if (image.pixel(x, y) == Black)
            return x;
    return -1;
}

int firstBlackInColumn(const QImage &image, int x)
{
    for (int y = 0; y < image.height(); ++y)
        if (image.pixel(x, y) == Black)
            return y;
    return -1;
}

// Bounding box of the black pixels inside `area`.
QRect blackBox(const QImage &image, const QRect &area)
{
    QRect box;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qGray(image.pixel(x, y)) < 64)
                box |= QRect(x, y, 1, 1);
    return box;
}

QImage blackSquare()
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::black);
    return image;
}

} // namespace

class TestPreview : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void sheetSize_data();
    void sheetSize();
    void conversions_data();
    void conversions();
    void previewDpiFromScreen();
    void zoomToFit_data();
    void zoomToFit();
    void zoomInTooSmallWindow();
    void scrollRangesAndCentring_data();
    void scrollRangesAndCentring();
    void backToTopLeftOrInPlace();
    void pagesKeepTheirSheet_data();
    void pagesKeepTheirSheet();
    void drawingLandsWhereItPrints_data();
    void drawingLandsWhereItPrints();
    void emptySheetWithDottedSilverMargins();
    void crispAtDoubleDensity();
    void visiblePartPaintsAsTheWhole();
    void focusOnDocumentChangesOnly();
    void wheelAndMouse();
    void accessibleAndCursor();
};

void TestPreview::initTestCase()
{
    QApplication::setStyle(new ScrollBar17Style);
}

void TestPreview::sheetSize_data()
{
    QTest::addColumn<QString>("queue");
    QTest::addColumn<quint32>("zoom");
    QTest::addColumn<double>("ratio");
    QTest::addColumn<quint32>("width");
    QTest::addColumn<quint32>("height");
    // 210 x 297 mm at 96 dpi: 793.7 and 1122.5.
    QTest::newRow("no printer, 100 %") << QString() << 100u << 1.0 << 794u << 1123u;
    // 1123 x 50 / 100 = 561.5 goes to the even neighbour.
    QTest::newRow("no printer, 50 %") << QString() << 50u << 1.0 << 397u << 562u;
    QTest::newRow("no printer, 300 %") << QString() << 300u << 1.0 << 2382u << 3369u;
    // The queues' A4 is 595 x 842 points: 4958 x 7017 pixels at 600 dpi
    // (793.28 and 1122.72 at ratio 6.25), 2479 x 3508 at 300 dpi.
    QTest::newRow("600 dpi, 100 %") << QString(test::Queue600) << 100u << 6.25 << 793u << 1123u;
    QTest::newRow("600 dpi, 50 %") << QString(test::Queue600) << 50u << 6.25 << 397u << 561u;
    QTest::newRow("300 dpi, 100 %") << QString(test::Queue300) << 100u << 3.125 << 793u << 1123u;
}

void TestPreview::sheetSize()
{
    QFETCH(QString, queue);
    QFETCH(quint32, zoom);
    QFETCH(double, ratio);
    QFETCH(quint32, width);
    QFETCH(quint32, height);
    if (needsQueue(queue))
        QSKIP("needs the private CUPS queues");
    Fixture f(queue);
    f.view->setZoomPercent(zoom);
    QCOMPARE(f.view->GetResolutionRatio(true), ratio);
    QCOMPARE(f.view->GetResolutionRatio(false), ratio);
    QCOMPARE(f.view->GetPreviewPageWidth(), width);
    QCOMPARE(f.view->GetPreviewPageHeight(), height);

    // Landscape turns the sheet, on the fallback paper too.
    f.doc->setOrientation(Orientation::Landscape);
    QCOMPARE(f.view->GetPreviewPageWidth(), height);
    QCOMPARE(f.view->GetPreviewPageHeight(), width);
}

void TestPreview::conversions_data()
{
    QTest::addColumn<double>("dpi");
    QTest::addColumn<double>("mm");
    QTest::addColumn<quint32>("zoom");
    QTest::addColumn<quint32>("screen");
    QTest::addColumn<quint32>("zoomed");
    QTest::newRow("10 mm at 96 dpi, 150 %") << 96.0 << 10.0 << 150u << 38u << 57u; // 37.8; 57
    QTest::newRow("one inch at 120 dpi") << 120.0 << 25.4 << 100u << 120u << 120u;
    QTest::newRow("half a pixel at 50 % goes down to 0") << 96.0 << 0.3 << 50u << 1u << 0u;
    QTest::newRow("1.5 pixels at 50 % go up to 2") << 96.0 << 0.8 << 50u << 3u << 2u;
    QTest::newRow("different vertical dpi") << 72.0 << 25.4 << 200u << 72u << 144u;
}

void TestPreview::conversions()
{
    QFETCH(double, dpi);
    QFETCH(double, mm);
    QFETCH(quint32, zoom);
    QFETCH(quint32, screen);
    QFETCH(quint32, zoomed);
    Fixture f;
    f.view->setPreviewDpi(dpi, dpi);
    f.view->setZoomPercent(zoom);
    QCOMPARE(f.view->MeasureUnitsToScreenPixels(true, mm), screen);
    QCOMPARE(f.view->MeasureUnitsToScreenPixels(false, mm), screen);
    QCOMPARE(f.view->MeasureUnitsToZoomedPixels(true, mm), zoomed);

    QVERIFY_THROWS_EXCEPTION(ERangeError, f.view->MeasureUnitsToScreenPixels(true, -1.0));
    QVERIFY_THROWS_EXCEPTION(ERangeError, f.view->MeasureUnitsToScreenPixels(false, 1e12));
    // The zoomed product overflows 32 bits: an error, not a wrapped small number.
    // The view cannot size such a sheet: it says so and shows none.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Náhľad nepozná veľkosť strany: ")));
    f.view->setZoomPercent(4000000000u);
    QCOMPARE(f.view->verticalScrollBar()->maximum(), 0);
    QVERIFY_THROWS_EXCEPTION(ERangeError, f.view->MeasureUnitsToZoomedPixels(true, 25.4));
    QVERIFY_THROWS_EXCEPTION(ERangeError, f.view->GetPreviewPageWidth());
}

void TestPreview::previewDpiFromScreen()
{
    Fixture f;
    f.view->setPreviewDpi(0, 0);
    QScreen *screen = f.view->screen();
    QVERIFY(screen);
    QCOMPARE(f.view->previewDpi(true), double(qRound(screen->logicalDotsPerInchX())));
    QCOMPARE(f.view->previewDpi(false), double(qRound(screen->logicalDotsPerInchY())));
    const double dpi = f.view->previewDpi(true);
    QCOMPARE(f.view->GetPreviewPageWidth(), quint32(qRound(210 / 25.4 * dpi)));
    f.view->setPreviewDpi(192, 192);
    QCOMPARE(f.view->GetPreviewPageWidth(), 1587u);
}

void TestPreview::zoomToFit_data()
{
    QTest::addColumn<QString>("queue");
    QTest::addColumn<QSize>("client");
    QTest::addColumn<quint32>("toWidth");
    QTest::addColumn<quint32>("toHeight");
    QTest::addColumn<quint32>("toFit");
    QTest::addColumn<bool>("landscape");
    // (800 - 17) x 100 x 6.25 / 4958 = 98.7; the same window without a
    // printer: 783 x 100 / 794 = 98.6. Heights: 583 x 100 / 1123 = 51.9,
    // 583 x 625 / 7017 = 51.9. The sheet is narrower than the window: fit by height.
    QTest::newRow("no printer, landscape window") << QString() << QSize(800, 600) << 98u << 51u << 51u << false;
    QTest::newRow("600 dpi, landscape window") << QString(test::Queue600) << QSize(800, 600) << 98u << 51u << 51u << false;
    QTest::newRow("300 dpi, landscape window") << QString(test::Queue300) << QSize(800, 600) << 98u << 51u << 51u << false;
    // A tall narrow window: fit by width. 383 / 794 = 48.2; 983 / 1123 = 87.5.
    QTest::newRow("no printer, tall window") << QString() << QSize(400, 1000) << 48u << 87u << 48u << false;
    QTest::newRow("600 dpi, tall window") << QString(test::Queue600) << QSize(400, 1000) << 48u << 87u << 48u << false;
    // A landscape report without a printer: 1123 x 794 on the fallback paper.
    // 783 x 100 / 1123 = 69.7, 583 x 100 / 794 = 73.4; the sheet is wider than the window: by width.
    QTest::newRow("no printer, landscape report") << QString() << QSize(800, 600) << 69u << 73u << 69u << true;
    QTest::newRow("window as wide as a scroll bar") << QString() << QSize(17, 17) << 0u << 0u << 0u << false;
}

void TestPreview::zoomToFit()
{
    QFETCH(QString, queue);
    QFETCH(QSize, client);
    QFETCH(quint32, toWidth);
    QFETCH(quint32, toHeight);
    QFETCH(quint32, toFit);
    QFETCH(bool, landscape);
    if (needsQueue(queue))
        QSKIP("needs the private CUPS queues");
    Fixture f(queue);
    if (landscape)
        f.doc->setOrientation(Orientation::Landscape);
    f.setClientSize(client.width(), client.height());
    f.view->ZoomToWidth();
    QCOMPARE(f.view->zoomPercent(), toWidth);
    f.view->ZoomToHeight();
    QCOMPARE(f.view->zoomPercent(), toHeight);
    f.view->setZoomPercent(100);
    f.view->ZoomToFit();
    QCOMPARE(f.view->zoomPercent(), toFit);
    // The fitted sheet lies inside the window less a scroll bar.
    if (toFit > 0) {
        QVERIFY(f.view->GetPreviewPageWidth() <= quint32(client.width() - 17));
        QVERIFY(f.view->GetPreviewPageHeight() <= quint32(client.height() - 17));
    }
}

void TestPreview::zoomInTooSmallWindow()
{
    Fixture f;
    f.view->setZoomPercent(75);
    f.setClientSize(16, 600);
    QVERIFY_THROWS_EXCEPTION(ERangeError, f.view->ZoomToWidth());
    QCOMPARE(f.view->zoomPercent(), 75u);
    f.setClientSize(600, 10);
    QVERIFY_THROWS_EXCEPTION(ERangeError, f.view->ZoomToHeight());
    QVERIFY_THROWS_EXCEPTION(ERangeError, f.view->ZoomToFit());
    QCOMPARE(f.view->zoomPercent(), 75u);
}

void TestPreview::scrollRangesAndCentring_data()
{
    QTest::addColumn<QString>("queue");
    QTest::addColumn<quint32>("zoom");
    QTest::addColumn<int>("sheetWidth");
    QTest::addColumn<int>("sheetHeight");
    QTest::newRow("no printer, smaller than the window") << QString() << 50u << 397 << 562;
    QTest::newRow("no printer, larger than the window") << QString() << 100u << 794 << 1123;
    QTest::newRow("600 dpi, smaller than the window") << QString(test::Queue600) << 50u << 397 << 561;
    QTest::newRow("600 dpi, larger than the window") << QString(test::Queue600) << 150u << 1190 << 1684;
}

void TestPreview::scrollRangesAndCentring()
{
    QFETCH(QString, queue);
    QFETCH(quint32, zoom);
    QFETCH(int, sheetWidth);
    QFETCH(int, sheetHeight);
    if (needsQueue(queue))
        QSKIP("needs the private CUPS queues");
    Fixture f(queue);
    f.view->viewport()->setBackgroundRole(QPalette::Dark);
    f.setClientSize(700, 900);
    f.view->setZoomPercent(zoom);
    f.view->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.view.get()));

    const QSize port = f.view->viewport()->size();
    QScrollBar *h = f.view->horizontalScrollBar();
    QScrollBar *v = f.view->verticalScrollBar();
    QCOMPARE(h->maximum(), qMax(0, sheetWidth - port.width()));
    QCOMPARE(v->maximum(), qMax(0, sheetHeight - port.height()));
    QCOMPARE(h->pageStep(), port.width());
    QCOMPARE(v->pageStep(), port.height());
    QCOMPARE(h->singleStep(), 16);
    QCOMPARE(v->singleStep(), 16);

    // A smaller sheet is centred; a larger one starts at the surface's edge.
    const QImage image = f.grab();
    const int left = sheetWidth < port.width() ? (port.width() - sheetWidth) / 2 : 0;
    const int top = sheetHeight < port.height() ? (port.height() - sheetHeight) / 2 : 0;
    QCOMPARE(firstBlackInRow(image, top + 2), left);
    QCOMPARE(firstBlackInColumn(image, left + 2), top);
    if (left > 0) {
        QCOMPARE(image.pixel(left - 1, top + 2), f.view->palette().color(QPalette::Dark).rgb());
        QCOMPARE(image.pixel(left + sheetWidth - 1, top + 2), Black); // right edge exclusive
        QCOMPARE(image.pixel(left + sheetWidth, top + 2), f.view->palette().color(QPalette::Dark).rgb());
    }

    // Scrolled, a larger sheet moves with the scroll position.
    if (v->maximum() > 0) {
        v->setValue(30);
        h->setValue(h->maximum() > 0 ? 20 : 0);
        const QImage scrolled = f.grab();
        QCOMPARE(firstBlackInRow(scrolled, 0), -1); // the top edge has left the window
        if (h->maximum() > 0) {
            QCOMPARE(scrolled.pixel(0, 0), White);
            QCOMPARE(firstBlackInRow(scrolled, 10), -1);
        }
    }
}

void TestPreview::backToTopLeftOrInPlace()
{
    Fixture f;
    f.view->setPageNumber(5); // no pages yet: 0, silently
    QCOMPARE(f.view->pageNumber(), 0u);
    f.compose(3);
    QCOMPARE(f.view->pageNumber(), 1u); // a new document shows its first page
    QVERIFY(f.showAt(300, 300));
    QScrollBar *h = f.view->horizontalScrollBar();
    QScrollBar *v = f.view->verticalScrollBar();
    auto scrollAway = [&] {
        h->setValue(100);
        v->setValue(200);
        QCOMPARE(h->value(), 100);
        QCOMPARE(v->value(), 200);
    };

    scrollAway();
    f.view->setZoomPercent(150);
    QCOMPARE(h->value(), 0);
    QCOMPARE(v->value(), 0);

    scrollAway();
    f.view->setPageNumber(2);
    QCOMPARE(h->value(), 0);
    QCOMPARE(v->value(), 0);

    // A page number out of range changes nothing, the view's position included.
    scrollAway();
    for (const quint32 wrong : {0u, 4u}) {
        try {
            f.view->setPageNumber(wrong);
            QFAIL(qPrintable(QStringLiteral("page %1 of 3 accepted").arg(wrong)));
        } catch (const EPagePrinter &e) {
            QCOMPARE(e.message(), QStringLiteral("Číslo strany od 1 do 3"));
        }
    }
    QCOMPARE(f.view->pageNumber(), 2u);
    QCOMPARE(v->value(), 200);
    // The shown page is the view's: the document's own cursor stays.
    QCOMPARE(f.doc->PageNumber(), 1u);

    // Emptied, the document shows no page and a number is stored as 0.
    f.doc->Clear();
    f.view->setPageNumber(5);
    QCOMPARE(f.view->pageNumber(), 0u);
    QCOMPARE(v->value(), 0);

    f.compose(5);
    auto placeAt = [&](quint32 page) {
        f.view->setZoomPercent(200);
        f.view->setPageNumber(page);
        h->setValue(120);
        v->setValue(340);
        QCOMPARE(h->value(), 120);
        QCOMPARE(v->value(), 340);
    };
    // Composed again in place (a report read anew): the page, or the last
    // one when there are fewer now, the zoom and the scroll position stay.
    placeAt(4);
    f.view->recomposeInPlace([&] { f.compose(5); });
    QCOMPARE(f.view->pageNumber(), 4u);
    QCOMPARE(f.view->zoomPercent(), 200u);
    QCOMPARE(h->value(), 120);
    QCOMPARE(v->value(), 340);
    f.view->recomposeInPlace([&] { f.compose(3); });
    QCOMPARE(f.view->pageNumber(), 3u);
    QCOMPARE(v->value(), 340);

    // A document that had no page shows the first one of the new one.
    f.doc->Clear();
    QCOMPARE(f.view->pageNumber(), 0u);
    f.view->recomposeInPlace([&] { f.compose(2); });
    QCOMPARE(f.view->pageNumber(), 1u);

    // What the composing throws still ends the keeping.
    placeAt(2);
    try {
        f.view->recomposeInPlace([] { throw EPagePrinter(QStringLiteral("x")); });
        QFAIL("the error did not come through");
    } catch (const EPagePrinter &) {
    }
    // Another document is shown from its first page at the top-left corner;
    // the zoom is the view's and stays.
    f.compose(5);
    QCOMPARE(f.view->pageNumber(), 1u);
    QCOMPARE(f.view->zoomPercent(), 200u);
    QCOMPARE(h->value(), 0);
    QCOMPARE(v->value(), 0);
}

void TestPreview::pagesKeepTheirSheet_data()
{
    QTest::addColumn<QString>("queue");
    QTest::addColumn<QString>("switchTo");
    QTest::newRow("no printer, turned") << QString() << QString();
    QTest::newRow("600 dpi, turned") << QString(test::Queue600) << QString();
    QTest::newRow("600 dpi, turned and another printer") << QString(test::Queue600) << QString(test::Queue300);
}

void TestPreview::pagesKeepTheirSheet()
{
    // A document composed on a portrait sheet; then the printer turns to
    // landscape (as the next report asks before it is composed) or another
    // printer is chosen. The pages composed stay as they were composed.
    QFETCH(QString, queue);
    QFETCH(QString, switchTo);
    if (needsQueue(queue))
        QSKIP("needs the private CUPS queues");
    Fixture f(queue);
    f.compose(2, [&](int page) { f.doc->Canvas().stretchDraw(QRect(300 * page, 400, 200, 150), blackSquare()); });
    f.view->setShowMargins(false);
    f.view->setZoomPercent(50);
    QVERIFY(f.showAt(700, 700));
    f.view->setPageNumber(2);
    const quint32 width = f.view->GetPreviewPageWidth();
    const quint32 height = f.view->GetPreviewPageHeight();
    QVERIFY(width < height);
    const double ratio = f.view->GetResolutionRatio(true);
    const QImage before = f.grab(QStringLiteral("sheet-before"));

    f.doc->setOrientation(Orientation::Landscape);
    if (!switchTo.isEmpty())
        f.printer->setPrinterIndex(f.printer->indexOf(switchTo));
    QCoreApplication::processEvents();
    QCOMPARE(f.view->GetPreviewPageWidth(), width);
    QCOMPARE(f.view->GetPreviewPageHeight(), height);
    QCOMPARE(f.view->GetResolutionRatio(true), ratio);
    QCOMPARE(f.grab(QStringLiteral("sheet-after")), before);
    f.view->ZoomToWidth();
    const quint32 fitted = f.view->zoomPercent();
    f.view->setZoomPercent(50);

    // With no page to show, the empty sheet is the printer's as it is now.
    f.doc->Clear();
    QVERIFY(f.view->GetPreviewPageWidth() > f.view->GetPreviewPageHeight());
    // And the width fit measures the sheet shown: the landscape one is wider.
    f.view->ZoomToWidth();
    QVERIFY2(f.view->zoomPercent() < fitted, qPrintable(QStringLiteral("%1 %2").arg(f.view->zoomPercent()).arg(fitted)));
}

void TestPreview::drawingLandsWhereItPrints_data()
{
    QTest::addColumn<QString>("queue");
    QTest::addColumn<quint32>("zoom");
    QTest::newRow("no printer, 100 %") << QString() << 100u;
    QTest::newRow("no printer, 200 %") << QString() << 200u;
    QTest::newRow("600 dpi, 100 %") << QString(test::Queue600) << 100u;
    QTest::newRow("300 dpi, 75 %") << QString(test::Queue300) << 75u;
}

void TestPreview::drawingLandsWhereItPrints()
{
    QFETCH(QString, queue);
    QFETCH(quint32, zoom);
    if (needsQueue(queue))
        QSKIP("needs the private CUPS queues");
    Fixture f(queue);
    // A black square on each page, in millimetres from the paper's corner;
    // page pixels count from the printable area's corner.
    const QList<QRectF> squares{QRectF(30, 40, 30, 30), QRectF(100, 80, 25, 20)};
    const PagePrinter &doc = *f.doc;
    f.compose(2, [&](int page) {
        const QRectF mm = squares.at(page - 1);
        const int gx = int(doc.MeasureUnitsToPixelsH(doc.GutterLeft()));
        const int gy = int(doc.MeasureUnitsToPixelsV(doc.GutterTop()));
        const QRect square(
            QPoint(int(doc.MeasureUnitsToPixelsH(mm.left())) - gx, int(doc.MeasureUnitsToPixelsV(mm.top())) - gy),
            QPoint(int(doc.MeasureUnitsToPixelsH(mm.right())) - gx - 1,
                   int(doc.MeasureUnitsToPixelsV(mm.bottom())) - gy - 1));
        f.doc->Canvas().stretchDraw(square, blackSquare());
    });
    QCOMPARE(f.doc->PageCount(), 2u);
    f.view->setShowMargins(false);
    f.view->setZoomPercent(zoom);
    QVERIFY(f.showAt(1000, 800));

    for (quint32 page = 1; page <= 2; ++page) {
        f.view->setPageNumber(page);
        const QImage image = f.grab(QStringLiteral("drawing-page%1").arg(page));
        const int sheetLeft = firstBlackInRow(image, 5);
        const int sheetTop = firstBlackInColumn(image, qMax(sheetLeft, 0) + 5);
        QVERIFY(sheetLeft >= 0 && sheetTop >= 0);
        // In preview pixels of 96 dpi at this zoom, within the rounding of the
        // stretched drawing (one pixel) and of the outline (one more).
        const double scale = 96 / 25.4 * zoom / 100.0;
        const QRectF mm = squares.at(page - 1);
        const QRect expected(
            QPoint(qRound(sheetLeft + mm.left() * scale), qRound(sheetTop + mm.top() * scale)),
            QPoint(qRound(sheetLeft + mm.right() * scale) - 1, qRound(sheetTop + mm.bottom() * scale) - 1));
        const QRect inside = QRect(sheetLeft + 2, sheetTop + 2, int(f.view->GetPreviewPageWidth()) - 4,
                                   int(f.view->GetPreviewPageHeight()) - 4) &
                             image.rect();
        const QRect found = blackBox(image, inside);
        QVERIFY2(qAbs(found.left() - expected.left()) <= 2 && qAbs(found.top() - expected.top()) <= 2 &&
                     qAbs(found.right() - expected.right()) <= 2 && qAbs(found.bottom() - expected.bottom()) <= 2,
                 qPrintable(QStringLiteral("page %9: square at %1,%2 %3x%4, expected %5,%6 %7x%8")
                                .arg(found.x())
                                .arg(found.y())
                                .arg(found.width())
                                .arg(found.height())
                                .arg(expected.x())
                                .arg(expected.y())
                                .arg(expected.width())
                                .arg(expected.height())
                                .arg(page)));
    }
}

void TestPreview::emptySheetWithDottedSilverMargins()
{
    Fixture f;
    f.doc->setMargins(20, 25); // 20 mm top and bottom, 25 mm at the sides
    f.view->setZoomPercent(50);
    QVERIFY(f.showAt(600, 700));
    QCOMPARE(f.view->pageNumber(), 0u);

    const QImage image = f.grab(QStringLiteral("margins"));
    const int sheetLeft = (600 - 397) / 2, sheetTop = (700 - 562) / 2;
    QCOMPARE(firstBlackInRow(image, sheetTop + 5), sheetLeft);
    // 25 mm and 20 mm at 50 %: 94.5 / 2 = 47.2 and 75.6 / 2 = 37.8 preview pixels.
    const int marginLeft = sheetLeft + 47, marginTop = sheetTop + 38;
    const int marginRight = sheetLeft + 397 - 47 - 1, marginBottom = sheetTop + 562 - 38 - 1;
    auto checkDotted = [&](QPoint from, QPoint step, int count, const char *side) {
        int silver = 0, white = 0;
        for (int i = 0; i < count; ++i) {
            const QRgb pixel = image.pixel(from + step * i);
            if (pixel == Silver)
                ++silver;
            else if (pixel == White)
                ++white;
            else
                QFAIL(qPrintable(QStringLiteral("%1 edge: colour %2 at step %3").arg(side).arg(pixel, 8, 16).arg(i)));
        }
        // Dotted: both colours, neither dominant.
        QVERIFY2(silver >= count / 5 && white >= count / 5, side);
    };
    checkDotted(QPoint(marginLeft, marginTop + 2), QPoint(0, 1), marginBottom - marginTop - 4, "left");
    checkDotted(QPoint(marginRight, marginTop + 2), QPoint(0, 1), marginBottom - marginTop - 4, "right");
    checkDotted(QPoint(marginLeft + 2, marginTop), QPoint(1, 0), marginRight - marginLeft - 4, "top");
    checkDotted(QPoint(marginLeft + 2, marginBottom), QPoint(1, 0), marginRight - marginLeft - 4, "bottom");
    // Nothing beside the lines: the rest of the sheet is white.
    for (int y = marginTop + 2; y < marginBottom - 2; y += 7) {
        QCOMPARE(image.pixel(marginLeft - 1, y), White);
        QCOMPARE(image.pixel(marginLeft + 1, y), White);
        QCOMPARE(image.pixel(marginRight + 1, y), White);
    }

    // Without margin display, only the white sheet.
    f.view->setShowMargins(false);
    const QImage plain = f.grab();
    for (int y = marginTop + 2; y < marginBottom - 2; ++y)
        QCOMPARE(plain.pixel(marginLeft, y), White);
}

void TestPreview::crispAtDoubleDensity()
{
    Fixture f;
    f.view->setZoomPercent(50);
    QVERIFY(f.showAt(500, 600));
    QWidget *port = f.view->viewport();
    QImage image(port->size() * 2, QImage::Format_RGB32);
    image.setDevicePixelRatio(2);
    port->render(&image);
    image.setDevicePixelRatio(1);
    keepShot(image, QStringLiteral("double-density"));

    const int sheetLeft = (500 - 397) / 2, sheetTop = (600 - 562) / 2;
    const int marginLeft = sheetLeft + 19; // 10 mm: 38 preview pixels at 100 %, 19 at 50 %
    const int y = 2 * (sheetTop + 200);
    // The outline is two device pixels of black, the margin two of silver or
    // white; no blended greys anywhere along the row.
    QCOMPARE(image.pixel(2 * sheetLeft - 1, y), f.view->palette().color(QPalette::Dark).rgb());
    QCOMPARE(image.pixel(2 * sheetLeft, y), Black);
    QCOMPARE(image.pixel(2 * sheetLeft + 1, y), Black);
    QCOMPARE(image.pixel(2 * sheetLeft + 2, y), White);
    for (int x = 2 * sheetLeft + 2; x < 2 * (sheetLeft + 100); ++x) {
        const QRgb pixel = image.pixel(x, y);
        const bool onMargin = x == 2 * marginLeft || x == 2 * marginLeft + 1;
        if (onMargin)
            QVERIFY2(pixel == Silver || pixel == White, qPrintable(QString::number(x)));
        else
            QCOMPARE(pixel, White);
    }
    int silverRows = 0;
    for (int row = y; row < y + 40; ++row) {
        QCOMPARE(image.pixel(2 * marginLeft, row), image.pixel(2 * marginLeft + 1, row));
        silverRows += image.pixel(2 * marginLeft, row) == Silver;
    }
    QVERIFY(silverRows > 5 && silverRows < 35);
}

void TestPreview::visiblePartPaintsAsTheWhole()
{
    Fixture f;
    const QString line = QStringLiteral("Faktúra č. 2026/0815  Odberateľ: Žilinská  Množstvo  Cena  Spolu €");
    f.compose(1, [&](int) {
        for (int i = 0; i < 40; ++i) {
            f.doc->SetLineSpace(60);
            if (i > 0)
                f.doc->NewLine();
            f.doc->WriteS(line);
        }
    });
    f.view->setZoomPercent(300);
    QVERIFY(f.showAt(700, 500));
    f.view->verticalScrollBar()->setValue(400);
    f.view->horizontalScrollBar()->setValue(150);

    QWidget *port = f.view->viewport();
    const QImage whole = f.grab(QStringLiteral("zoom300"));
    QVERIFY(!blackBox(whole, whole.rect()).isEmpty()); // text is on screen
    // Strips that cut through lines of text, painted on their own.
    for (const QRect strip :
         {QRect(0, 37, port->width(), 23), QRect(211, 0, 57, port->height()), QRect(333, 251, 120, 9)}) {
        const QImage part = port->grab(strip).toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(part, whole.copy(strip));
    }
}

void TestPreview::focusOnDocumentChangesOnly()
{
    Fixture f;
    f.compose(3);
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *field = new QLineEdit(&window);
    field->setAccessibleName(QStringLiteral("Strana"));
    layout->addWidget(field);
    layout->addWidget(f.view.get());
    window.resize(500, 500);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QCoreApplication::processEvents();

    field->setFocus();
    QTRY_VERIFY(field->hasFocus());
    // Exposes and scrolling leave the focus where the user put it.
    f.view->viewport()->repaint();
    f.view->verticalScrollBar()->setValue(50);
    QCoreApplication::processEvents();
    QVERIFY(field->hasFocus());

    // A page change hands it to the preview.
    f.view->setPageNumber(2);
    QTRY_VERIFY(f.view->hasFocus());

    // A disabled preview never takes it.
    field->setFocus();
    QTRY_VERIFY(field->hasFocus());
    f.view->setEnabled(false);
    f.view->setZoomPercent(80);
    f.view->viewport()->repaint();
    QCoreApplication::processEvents();
    QVERIFY(field->hasFocus());
    layout->removeWidget(f.view.get());
    f.view->setParent(nullptr);
}

void TestPreview::wheelAndMouse()
{
    Fixture f;
    f.compose(1);
    QVERIFY(f.showAt(400, 400));
    QScrollBar *v = f.view->verticalScrollBar();
    QWidget *port = f.view->viewport();

    QList<QPair<Qt::KeyboardModifiers, int>> offered;
    bool handled = true;
    f.view->setWheelHandler([&](Qt::KeyboardModifiers modifiers, int delta) {
        offered.append({modifiers, delta});
        return handled;
    });
    auto wheel = [&](int delta, Qt::KeyboardModifiers modifiers) {
        const QPointF at(50, 50);
        QWheelEvent event(at, port->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(port, &event);
    };

    // Taken by the handler: the view does not scroll.
    wheel(-120, Qt::ControlModifier);
    QCOMPARE(offered.size(), 1);
    QCOMPARE(offered.first().first, Qt::KeyboardModifiers(Qt::ControlModifier));
    QCOMPARE(offered.first().second, -120);
    QCOMPARE(v->value(), 0);

    // Left to the view: it scrolls down.
    handled = false;
    wheel(-120, Qt::NoModifier);
    QCOMPARE(offered.size(), 2);
    QVERIFY(v->value() > 0);

    // A press announces itself before the view acts on it, on the sheet and on a scroll bar.
    QSignalSpy activated(f.view.get(), &PreviewView::mouseActivated);
    QTest::mousePress(port, Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
    QTest::mouseRelease(port, Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
    QCOMPARE(activated.size(), 1);
    QTest::mouseClick(v, Qt::LeftButton, Qt::NoModifier, QPoint(v->width() / 2, v->height() - 30));
    QCOMPARE(activated.size(), 2);
}

void TestPreview::accessibleAndCursor()
{
    Fixture f;
    QVERIFY(!f.view->accessibleName().isEmpty());
    QVERIFY(!f.view->horizontalScrollBar()->accessibleName().isEmpty());
    QVERIFY(!f.view->verticalScrollBar()->accessibleName().isEmpty());
    QCOMPARE(f.view->viewport()->cursor().shape(), Qt::CrossCursor);
    QCOMPARE(f.view->viewport()->backgroundRole(), QPalette::Dark);
}

QTEST_MAIN(TestPreview)
#include "tst_preview.moc"
