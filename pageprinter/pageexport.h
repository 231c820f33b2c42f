#pragma once

#include <QPageSize>
#include <QString>

namespace zorv {

class PagePrinter;
class PageDrawing;

// Writes every page of a finished document as one PDF page of its paper's
// size and orientation, with the drawing at the printable area's origin,
// exactly where a print job puts it. Text stays text, with its fonts embedded.
// Returns false (with the reason in *error) when the file cannot be written.
bool WritePdf(const PagePrinter &doc, const QString &path, QString *error);

// Writes page-1.png, page-2.png, ... of the whole sheet at dpi into folder.
bool WritePngs(const PagePrinter &doc, const QString &folder, int dpi, QString *error);

// Paper size of a recorded page in millimetres (drawing plus printable offset).
double PaperWidthMm(const PageDrawing &page);
double PaperHeightMm(const PageDrawing &page);
// The paper of a recorded page, turned the way the page is.
QPageSize PaperSize(const PageDrawing &page);

} // namespace zorv
