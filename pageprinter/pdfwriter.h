#pragma once

#include <QString>
#include <memory>

class QIODevice;

namespace zorv {

class PageDrawing;

// Writes page drawings as a PDF file, one sheet per page at the paper size of
// the printer the page was recorded for, with the drawing at the printable
// area's origin, exactly where a print job puts it.
//
// Each text run becomes one text object: its start, the character extra as
// character spacing, a narrowed or widened face as horizontal scaling, and
// one show-text operator with one byte per character. Glyphs are placed from
// the same layout the preview paints (ResolvedFont::layOut); where the PDF's
// own advance would drift from it (a glyph of the fallback face in a
// fixed-pitch run) the string carries a correction, so every glyph lands
// where it lands on screen. Faces are embedded as subsets (HarfBuzz's
// subsetter) with a ToUnicode map, so the text can be searched and copied.
// Pictures are stored losslessly at their own resolution, one-bit pictures
// as one-bit images (a printer's dots with nothing between them as image
// masks), each picture once however many pages show it.
//
// Pages are written out as they come: memory does not grow with the page
// count. Nothing here throws; failures to write are collected and told by
// finish().
class PdfWriter final {
public:
    // Writes into out, which must be open for writing and stay so until finish().
    explicit PdfWriter(QIODevice *out);
    ~PdfWriter();
    PdfWriter(const PdfWriter &) = delete;
    PdfWriter &operator=(const PdfWriter &) = delete;

    void setTitle(const QString &title);
    void setCreator(const QString &creator);

    // Adds one sheet. The same drawing added again (a further copy) reuses
    // the content written for it the first time.
    void addPage(const PageDrawing &page);
    // Adds an empty A4 sheet (a document without pages still gives a valid file).
    void addBlankPage();
    int pageCount() const;

    // Writes the fonts, the page tree and the cross-reference table. False
    // when anything could not be written; errorString() says why.
    bool finish();
    QString errorString() const;

    // Bytes of page content before compression, for the benchmarks' figures.
    qint64 contentBytes() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace zorv
