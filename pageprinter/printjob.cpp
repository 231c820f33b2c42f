// Printing of a finished document as one job on the current printer.
#include "pageprinter/errors.h"
#include "pageprinter/pageprinter.h"

#include <QPainter>
#include <QPrinter>

namespace zorv {

bool PagePrinter::Print()
{
    if (m_printing)
        EndDoc();
    if (PageCount() == 0)
        return true;
    if (m_jobActive)
        throw EPagePrinter(QStringLiteral("Prebieha tlač dokumentu!"));

    const quint32 count = PageCount();
    const quint32 first = m_printFromPage == 0 ? 1 : qMin(m_printFromPage, count);
    const quint32 last = m_printToPage == 0 ? count : qMin(m_printToPage, count);

    // The program makes the copies itself; the printer's own count stays 1.
    m_printer.jobDevice(); // no printer installed: its error, before anything starts
    const int savedCopies = m_printer.copies();
    m_printer.setCopies(1);
    m_jobActive = true;

    auto finish = [&] {
        m_jobActive = false;
        if (m_onPrinting)
            m_onPrinting(QStringLiteral("Dokument odoslaný do tlačiarne..."), 0, 0, 0);
        if (!m_printer.printing())
            m_printer.setCopies(savedCopies);
    };

    try {
        m_printer.beginDoc();
        if (m_collate) {
            for (quint32 k = 1; k <= m_copies; ++k)
                for (quint32 p = first; p <= last; ++p)
                    PrintPage(p, first, last, p == last && k == m_copies);
        } else {
            for (quint32 p = first; p <= last; ++p)
                for (quint32 k = 1; k <= m_copies; ++k)
                    PrintPage(p, first, last, p == last && k == m_copies);
        }
        m_printer.endDoc();
    } catch (...) {
        // A job broken off half way is withdrawn rather than sent incomplete.
        m_printer.abort();
        finish();
        throw;
    }
    finish();
    return true;
}

void PagePrinter::PrintPage(quint32 page, quint32 first, quint32 last, bool final)
{
    if (m_showProgress && m_showCancel && m_host)
        m_host->processPendingMessages();
    if (m_onPrinting)
        m_onPrinting(QStringLiteral("Tlač dokumentu: Strana %1  z %2").arg(page).arg(last), page, first, last);

    // The job paints the whole sheet from the paper's corner. The page keeps
    // its physical size and place whatever printer it was recorded for: it is
    // scaled by the ratio of the resolutions and starts where the recording
    // printer's printable area began.
    const PageDrawing &drawing = *m_pages[page - 1];
    QPainter &painter = m_printer.canvas();
    const double sx = double(m_printer.jobDevice().resolution()) / drawing.device().dpiX;
    const double sy = double(m_printer.jobDevice().resolution()) / drawing.device().dpiY;
    painter.save();
    painter.translate(drawing.printableOffset().x() * sx, drawing.printableOffset().y() * sy);
    painter.scale(sx, sy);
    drawing.replay(painter);
    painter.restore();

    if (!final)
        m_printer.newPage();
}

} // namespace zorv
