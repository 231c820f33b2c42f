#pragma once

#include "pageprinter/canvasfont.h"

#include <QImage>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QSize>
#include <QSizeF>
#include <QHash>
#include <QString>
#include <vector>

class QPainter;

namespace zorv {

// One recorded page: a display list in page pixels of the printer it was
// recorded for. It is filled through a PageCanvas and complete once that
// canvas is closed; then it can be replayed at its own size or stretched.
class PageDrawing final {
public:
    struct TextRun {
        QPointF pos; // top-left corner of the first character's cell
        int font;    // index into fonts()
        qreal extra; // pixels added after every character
        qreal width; // measured width, extra included
        QString text;
    };
    // A bitmap drawn into a rectangle. A printer's dot graphics are 1-bit
    // images (QImage::Format_Mono) whose colour table is black for 0 and
    // white for 1, so that every PDF writer keeps them as 1-bit images; they
    // are recorded beneath the page's text (PageCanvas::drawBeneath) and
    // their white is paper, never meant to hide anything.
    struct Picture {
        QRect target; // where the bitmap lands, in page pixels
        QImage image;
    };
    struct Item {
        enum Kind { Text, Bitmap } kind;
        int index; // into runs() or pictures()
    };

    // The resolution of the printer a page was recorded for.
    struct Device {
        int dpiX = 300;
        int dpiY = 300;
    };

    // The sheet a page was composed on, taken from the printer when the page
    // began: whoever shows or prints the page later measures it from here,
    // so a printer turned or switched afterwards (a report's next page in
    // landscape, another printer chosen) leaves the pages already composed
    // as they are.
    struct Sheet {
        Device device;
        // The paper and where its printable area begins (the left and top
        // gutters), in page pixels and in millimetres.
        QSize paper;
        QPoint printableOffset;
        QSizeF paperMm;
        QPointF gutterMm;
        // Measured from a printer. Without one the page lies on the fallback
        // paper at a nominal resolution, which a preview shows at the
        // screen's own resolution instead.
        bool fromPrinter = false;
    };

    explicit PageDrawing(QSize nominalSize) : m_size(nominalSize) {}

    QSize size() const { return m_size; }
    void setSheet(const Sheet &sheet) { m_sheet = sheet; }
    const Sheet &sheet() const { return m_sheet; }
    Device device() const { return m_sheet.device; }
    QPoint printableOffset() const { return m_sheet.printableOffset; }
    bool isComplete() const { return m_complete; }

    const std::vector<CanvasFont> &fonts() const { return m_fonts; }
    const std::vector<TextRun> &runs() const { return m_runs; }
    const std::vector<Picture> &pictures() const { return m_pictures; }
    const std::vector<Item> &items() const { return m_items; }
    // Everything recorded is replayed scaled by this factor about the
    // origin (the printable area's corner): a form longer or wider than the
    // sheet, recorded at its own size, fitted onto the sheet. 1 for most
    // pages; below 1 otherwise.
    qreal scale() const { return m_scale; }

    // Paints the page with its origin at `at`, one page pixel per painter unit.
    void replay(QPainter &painter, QPoint at = QPoint()) const;
    // Paints the page stretched into `target`.
    void replay(QPainter &painter, const QRectF &target) const;
    // The same, leaving out the items that lie wholly outside `visible` (in the
    // painter's coordinates): a zoomed preview shows a small part of a page.
    void replay(QPainter &painter, const QRectF &target, const QRectF &visible) const;

    // Bytes held by the display list (for the memory figures of the benchmarks).
    qsizetype memoryUsage() const;

    // How often one spot of a page may be drawn over before further
    // drawing there is left out (see addRun).
    static constexpr int MaxOverprints = 64;
    // Runs and pictures left out because they could no longer be seen.
    qsizetype droppedItems() const { return m_dropped; }

private:
    friend class PageCanvas;
    int fontIndex(const CanvasFont &font);
    // Record a run or a picture. A report can put any number of things on
    // one spot (zero line spacing and millions of lines, carriage returns
    // without line feeds): once a spot has been drawn over MaxOverprints
    // times, what comes there and reaches no further than what it already
    // holds is ink on ink and is left out, so that the page's memory
    // follows what can be seen, not what the report repeats. A picture
    // drawn again exactly where it already stands is left out at once.
    void addRun(TextRun run);
    void addPicture(const QRect &target, const QImage &image);
    // Ends recording: the bookkeeping of the spots is not needed any more.
    void complete();
    // `cull` in page pixels; items wholly outside it are skipped. Null: paint all.
    void paintItems(QPainter &painter, const QRectF &cull = QRectF()) const;

    QSize m_size;
    Sheet m_sheet;
    bool m_complete = false;
    qreal m_scale = 1.0;
    std::vector<CanvasFont> m_fonts;
    std::vector<TextRun> m_runs;
    std::vector<Picture> m_pictures;
    std::vector<Item> m_items;

    // While recording: what each spot (a start point in a font, or a
    // picture's corner) has been drawn over with since the last opaque
    // picture.
    struct SpotKey {
        int x, y, font; // font -1: pictures
        bool operator==(const SpotKey &) const = default;
        friend size_t qHash(const SpotKey &k, size_t seed = 0) { return qHashMulti(seed, k.x, k.y, k.font); }
    };
    struct Spot {
        int count = 0;
        qreal right = 0;  // the farthest right edge drawn from there
        qreal bottom = 0; // pictures: the farthest bottom edge
    };
    QHash<SpotKey, Spot> m_spots;
    qsizetype m_dropped = 0;
};

} // namespace zorv
