// Printing of a finished document as one job on the current printer.
#include "pageprinter/errors.h"
#include "pageprinter/pageprinter.h"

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

    // The printer object's own copy count stays 1 for the job.
    if (!m_printer.hasPdfTarget())
        m_printer.device(); // no printer installed: its error, before anything starts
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

    // A job for a printer holds each page of the range once: the copies are
    // CUPS's (or the printer's) to make, in the order asked for, so that the
    // job is as small as one copy. A PDF file has nobody to make them: it
    // gets every sheet itself.
    const bool toPrinter = !m_printer.hasPdfTarget();
    const quint32 copies = toPrinter ? 1 : m_copies;
    try {
        m_printer.beginDoc();
        if (m_collate) {
            for (quint32 k = 1; k <= copies; ++k)
                for (quint32 p = first; p <= last; ++p)
                    PrintPage(p, first, last);
        } else {
            for (quint32 p = first; p <= last; ++p)
                for (quint32 k = 1; k <= copies; ++k)
                    PrintPage(p, first, last);
        }
        Printer::JobOptions options;
        options.copies = int(toPrinter ? m_copies : 1);
        options.collate = m_collate;
        m_printer.endDoc(options);
    } catch (...) {
        // A job broken off half way is withdrawn rather than sent incomplete.
        m_printer.abort();
        finish();
        throw;
    }
    finish();
    return true;
}

void PagePrinter::PrintPage(quint32 page, quint32 first, quint32 last)
{
    if (m_showProgress && m_showCancel && m_host)
        m_host->processPendingMessages();
    if (m_onPrinting)
        m_onPrinting(QStringLiteral("Tlač dokumentu: Strana %1  z %2").arg(page).arg(last), page, first, last);
    // Each sheet has the paper the page was recorded for, with the drawing
    // at its printable area's origin: the page keeps its physical size and
    // place whatever printer it goes to.
    m_printer.addPage(*m_pages[page - 1]);
}

} // namespace zorv
