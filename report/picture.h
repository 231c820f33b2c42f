#pragma once

#include <QHash>
#include <QImage>
#include <QPoint>
#include <QSize>
#include <QString>

namespace zorv {

class PagePrinter;

// Where picture names of a report lead: the program's folder (bare names are
// looked up in its bmp/ folder) and the folders that stand for DOS drive
// letters (section [Drives] of the INI file: C=/srv/dos/c).
struct PictureContext {
    QString programFolder;
    QHash<QChar, QString> drives; // upper-case letter -> folder

    static PictureContext fromIni(const QString &programFolder, const QString &iniPath);
};

// A loaded picture: its pixels, the size it is drawn at in page pixels and
// the resolution its file records (0: none).
struct ReportBitmap {
    QImage image;
    QSize size;
    int dpi = 0;
};

// Horizontal resolution recorded in a BMP file (pixels per metre at byte 38),
// in dots per inch; 0 when the file records none.
int BitmapDpi(const QByteArray &bmpFile);
// The current printer's horizontal resolution; throws EPrinter without one.
int PrinterDpiX(const PagePrinter &prn);
// Rescales the bitmap from its own resolution to the printer's by a whole factor.
void FitBitmapToPrinter(ReportBitmap &bitmap, int printerDpi);

// The file a picture name leads to, or an empty string when there is none
// (wrong extension, unknown drive, missing file). Names match without regard
// to case, as they do on DOS.
QString ResolvePicturePath(const QString &fileName, const PictureContext &context);

// Loads pictures once per report: a logo on every page is decoded once and
// shared by all the pages that show it.
class PictureCache {
public:
    // Throws Error when the file is no readable BMP (or claims an absurd size).
    ReportBitmap load(const QString &path);

private:
    QHash<QString, ReportBitmap> m_loaded;
};

// Draws the picture named by a report's picture text (name[,cols,rows]) at
// pos on the current page. Throws Error for the failures that end the load.
void DrawReportPicture(PagePrinter &prn, QPoint pos, int lineSpace, const QString &text, const PictureContext &context,
                       PictureCache &cache);

} // namespace zorv
