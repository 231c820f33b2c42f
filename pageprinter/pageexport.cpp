/*
 * Exports the pages of a finished PagePrinter to files: one PDF written through PdfWriter, or one
 * PNG per page painted with QPainter. Both take each page's paper from its own recording, the
 * drawing's size plus its printable offset at the page's own dpi, so every page keeps the sheet it
 * was composed on. A failure puts a message naming the path into *error and returns false.
 */
#include "pageprinter/pageexport.h"

#include "pageprinter/pageprinter.h"
#include "pageprinter/pdfwriter.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPageLayout>
#include <QPainter>

namespace zorv {

double PaperWidthMm(const PageDrawing &page)
{
    // The drawing already leaves out the right gutter, so adding the left offset gives the whole
    // sheet: 2460 + 60 = 2520 px at 300 dpi is 2520 * 25.4 / 300 = 213.36 mm.
    return (page.size().width() + page.printableOffset().x()) * 25.4 / page.device().dpiX;
}

double PaperHeightMm(const PageDrawing &page)
{
    return (page.size().height() + page.printableOffset().y()) * 25.4 / page.device().dpiY;
}

QPageSize PaperSize(const PageDrawing &page)
{
    // ExactMatch keeps the measured size instead of snapping it to a nearby standard paper, and
    // width and height are used as given, so a landscape page yields a sheet wider than it is
    // tall.
    return QPageSize(QSizeF(PaperWidthMm(page), PaperHeightMm(page)), QPageSize::Millimeter, QString(),
                     QPageSize::ExactMatch);
}

bool WritePdf(const PagePrinter &doc, const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("Súbor %1 sa nedá zapísať: %2").arg(path, file.errorString());
        return false;
    }
    PdfWriter writer(&file);
    writer.setCreator(QStringLiteral("ZorvPrinter"));
    writer.setTitle(doc.Title());
    // Pages are numbered from 1, the range GetPageDrawing accepts.
    for (quint32 p = 1; p <= doc.PageCount(); ++p)
        writer.addPage(*doc.GetPageDrawing(p));
    // A document without pages still gives a valid file: one blank sheet.
    if (writer.pageCount() == 0)
        writer.addBlankPage();
    // The writer finishes before the file is closed, so that closing, which flushes the data, is
    // checked too.
    const bool written = writer.finish();
    file.close();
    if (!written || file.error() != QFileDevice::NoError) {
        *error = QStringLiteral("Súbor %1 sa nedá zapísať: %2")
                     .arg(path, written ? file.errorString() : writer.errorString());
        return false;
    }
    return true;
}

bool WritePngs(const PagePrinter &doc, const QString &folder, int dpi, QString *error)
{
    if (!QDir().mkpath(folder)) {
        *error = QStringLiteral("Priečinok %1 sa nedá vytvoriť.").arg(folder);
        return false;
    }
    for (quint32 p = 1; p <= doc.PageCount(); ++p) {
        const PageDrawing *page = doc.GetPageDrawing(p);
        // The paper goes back from millimetres to inches and then to image pixels: 210 mm at 150
        // dpi is 8.2677 in * 150 = 1240.2, which rounds to 1240 px.
        const QSize size(qRound(PaperWidthMm(*page) / 25.4 * dpi), qRound(PaperHeightMm(*page) / 25.4 * dpi));
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::white);
        // Dots per metre are dpi / 0.0254: 150 dpi gives 5905.5, which rounds to 5906.
        image.setDotsPerMeterX(qRound(dpi / 0.0254));
        image.setDotsPerMeterY(qRound(dpi / 0.0254));
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // This maps the page's device pixels onto image pixels: a 300 dpi page written at 150 dpi
        // is scaled by 0.5.
        painter.scale(double(dpi) / page->device().dpiX, double(dpi) / page->device().dpiY);
        // The drawing's origin is the printable corner, so it is shifted by the gutters to land
        // where a printer would put it on the whole sheet.
        page->replay(painter, page->printableOffset());
        // Painting has to end before the image is saved.
        painter.end();
        const QString path = QDir(folder).filePath(QStringLiteral("page-%1.png").arg(p));
        if (!image.save(path, "PNG")) {
            *error = QStringLiteral("Súbor %1 sa nedá zapísať.").arg(path);
            return false;
        }
    }
    return true;
}

} // namespace zorv
