// Recording and replaying one full page of text.
#include "bench/benchutil.h"
#include "pageprinter/pageprinter.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

using namespace zorv;

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    Printer printer(false); // the 300-dpi fallback: the same figures on every machine
    PagePrinter doc(printer);
    const QString left = QStringLiteral("Faktúra č. 2026/0815  Odberateľ: Žilinská").leftJustified(40, u'.');
    const QString right = QStringLiteral("  Množstvo  Cena bez DPH   Spolu €").leftJustified(40, u' ');

    auto recordPage = [&] {
        doc.SetLineSpace(46 + 8);
        doc.BeginDoc();
        for (int line = 0; line < 61; ++line) {
            if (line > 0)
                doc.NewLine();
            // Fresh strings, as each converted run of a report is.
            doc.WriteS(QString(left.constData(), left.size()));
            doc.WriteS(QString(right.constData(), right.size()));
        }
        doc.EndDoc();
    };
    recordPage(); // fonts resolved once, as in a running program
    const double recordMs = bench::medianMs(200, recordPage);
    const PageDrawing *page = doc.GetPageDrawing(1);
    const double kb = page->memoryUsage() / 1024.0;

    QImage image(qRound(210 / 25.4 * 100), qRound(297 / 25.4 * 100), QImage::Format_RGB32);
    const QRectF target(0, 0, page->size().width() * 100.0 / 300, page->size().height() * 100.0 / 300);
    const double replayMs = bench::medianMs(50, [&] {
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        page->replay(painter, target);
    });

    if (argc > 1)
        image.save(QString::fromLocal8Bit(argv[1])); // to look at what was measured
    std::printf("One page: 61 lines of 80 characters in two runs, Courier New 11 pt, 300 dpi\n");
    bench::figure("record the page (median of 200)", recordMs, "ms", 2);
    bench::figure("display list of the page", kb, "KB", 64);
    bench::figure("replay into a 100-dpi image (median of 50)", replayMs, "ms", 5);
    return 0;
}
