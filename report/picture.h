#pragma once

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QPoint>
#include <QSet>
#include <QSize>
#include <QString>
#include <QStringList>

namespace zorv {

class PagePrinter;

// Where picture names of a report lead: the program's folder (bare names are
// looked up in its bmp/ folder) and the folders that stand for DOS drive
// letters (section [Drives] of the INI file: C=/srv/dos/c).
struct PictureContext {
    QString programFolder;
    QHash<QChar, QString> drives; // upper-case letter -> folder (ReadDriveFolders)
};

// Horizontal resolution recorded in a BMP file (pixels per metre at byte 38),
// in dots per inch; 0 when the file records none.
int BitmapDpi(const QByteArray &bmpFile);
// The current printer's horizontal resolution, or the 300 dpi that pages are
// composed at without a printer.
int PrinterDpiX(const PagePrinter &prn);
// The size a bitmap of bitmapDpi is drawn at on a printer of printerDpi:
// rescaled by a whole factor (a 96-dpi picture on a 600-dpi printer grows
// six times); unchanged when the bitmap records no resolution.
QSize FitBitmapToPrinter(QSize size, int bitmapDpi, int printerDpi);

// The file a picture name leads to, or an empty string when there is none
// (wrong extension, unknown drive, missing file). Names match without regard
// to case, as they do on DOS.
QString ResolvePicturePath(const QString &fileName, const PictureContext &context);

// A picture file as its header describes it.
struct PictureFile {
    QString path;
    QSize size;            // in the file's pixels
    int dpi = 0;           // recorded resolution; 0: none
    QByteArray content;    // a digest of the file's bytes: files with equal bytes are one picture
    qint64 decodedBytes;   // what its pixels take once decoded
};

// The pictures of one report, with a bound on their memory whatever the
// report names:
// - a picture file is read once and decoded once however often, and under
//   however many names, the report shows it (hard links, copies of one
//   file); shown at several sizes, it is decoded again only when another
//   picture was decoded in between;
// - a picture is kept no larger than it is drawn on the page (a 5000-pixel
//   bitmap stretched into a few lines of text is kept at that size), and
//   its full-size original only until the next picture is decoded;
// - the decoded pictures of the report together stay within a budget; a
//   picture that no longer fits is not decoded, and the caller draws a
//   placeholder and says so (warning()).
class PictureCache {
public:
    static constexpr qint64 DefaultBudget = qint64(256) << 20;

    explicit PictureCache(qint64 budgetBytes = DefaultBudget) : m_budget(budgetBytes) {}

    // The picture file at path, read once per file. Throws Error when it is
    // no readable BMP (or claims an absurd size).
    const PictureFile &file(const QString &path);
    // Its pixels for drawing into `drawn` page pixels. A null image when they
    // would not fit into the budget; name is then remembered for warning().
    // Throws Error when the file's pixels cannot be decoded.
    QImage pixels(const PictureFile &file, QSize drawn, const QString &name);

    // Bytes of decoded pictures held now.
    qint64 heldBytes() const { return m_held + m_spare; }
    qint64 budget() const { return m_budget; }
    // The names of the pictures drawn as placeholders, in the order met.
    const QStringList &placeholders() const { return m_placeholders; }
    // What the user is told about them; empty when every picture fitted.
    QString warning() const;

private:
    struct Decoded {
        QImage image;
        bool kept = false; // drawn at its full size: on the pages, never released
    };
    struct KeptKey {
        QByteArray content;
        QSize size;
        bool operator==(const KeptKey &) const = default;
        friend size_t qHash(const KeptKey &k, size_t seed = 0)
        {
            return qHashMulti(seed, k.content, k.size.width(), k.size.height());
        }
    };
    // Releases the decoded originals that no page holds, but `keep`.
    void releaseSpares(const QByteArray &keep);

    qint64 m_budget;
    qint64 m_held = 0;  // pictures the pages hold
    qint64 m_spare = 0; // a decoded original kept only to be drawn again at another size
    QHash<QByteArray, PictureFile> m_files;    // by the file's identity on disk
    QHash<QByteArray, Decoded> m_decoded;      // by content
    QHash<KeptKey, QImage> m_kept;             // by content and size kept
    QStringList m_placeholders;
    QSet<QString> m_placeholderNames;
};

// Draws the picture named by a report's picture text (name[,cols,rows]) at
// pos on the current page, or its placeholder when the report's pictures
// have spent their budget. Throws Error for the failures that end the load.
void DrawReportPicture(PagePrinter &prn, QPoint pos, int lineSpace, const QString &text, const PictureContext &context,
                       PictureCache &cache);

} // namespace zorv
