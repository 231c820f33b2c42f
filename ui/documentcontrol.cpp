#include "ui/documentcontrol.h"

#include "core/errors.h"
#include "languages/registry.h"
#include "queue/reportprinting.h"
#include "queue/reportqueue.h"
#include "settings/inifile.h"
#include "settings/pdfprinters.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QScopeGuard>

Q_LOGGING_CATEGORY(lcDocument, "zorv.document", QtWarningMsg)

namespace zorv {

namespace {

// The folder the last PDF was saved into, kept beside the other settings.
const QString PdfSection = QStringLiteral("Program");
const QString PdfFolderKey = QStringLiteral("PdfFolder");

} // namespace

DocumentControl::DocumentControl(Context context, QObject *parent)
    : QObject(parent), m_context(std::move(context)), m_printer(m_context.printer), m_prn(m_context.prn)
{
}

void DocumentControl::setBusy(DocumentBusy state)
{
    if (state == m_busy)
        return;
    m_busy = state;
    emit busyChanged(state);
}

LoadResult DocumentControl::compose(const QueuedReport &report, ReportHost &host)
{
    m_documentTitle = report.name;
    setBusy(DocumentBusy::Composing);
    const auto idle = qScopeGuard([this] { setBusy(DocumentBusy::Idle); });
    return LoadReportFile(report.nativePath, report.path, m_prn, m_context.params, host,
                          PictureContext{m_context.programFolder, ReadDriveFolders(m_context.paramsContext.iniPath)});
}

void DocumentControl::runJob()
{
    setBusy(DocumentBusy::Printing);
    const auto idle = qScopeGuard([this] { setBusy(DocumentBusy::Idle); });
    m_prn.Print();
}

bool DocumentControl::pdfPrinterAvailable() const
{
    return PdfPrinterInstalled(m_context.params.vPrinterPDF, m_printer.printers());
}

void DocumentControl::showError(const QString &text)
{
    QMessageBox::critical(m_context.dialogParent(), QStringLiteral("ZorvPrinter"), text);
}

void DocumentControl::showInfo(const QString &text)
{
    QMessageBox::information(m_context.dialogParent(), QStringLiteral("ZorvPrinter"), text);
}

void DocumentControl::refreshPrinters()
{
    if (m_printer.hasPrinter())
        m_printer.refresh();
}

void DocumentControl::print()
{
    if (m_prn.PageCount() == 0)
        return;
    try {
        if (!m_printer.hasPrinter()) {
            showError(QStringLiteral("Nie je nainštalovaná žiadna tlačiareň."));
            return;
        }
        // The dialog edits a device of this job's own, turned as the
        // document is (it shows the orientation, and two-sided printing of a
        // landscape document turns on the short edge): the printer's device
        // stays as others read it, and what the dialog chose ends with it.
        const std::unique_ptr<QPrinter> device = m_printer.jobDevice(m_prn.orientation());
        QPrintDialog dialog(device.get(), m_context.dialogParent());
        dialog.setOptions(QAbstractPrintDialog::PrintPageRange | QAbstractPrintDialog::PrintToFile |
                          QAbstractPrintDialog::PrintCollateCopies | QAbstractPrintDialog::PrintShowPageSize);
        dialog.setMinMax(1, int(m_prn.PageCount()));
        dialog.setFromTo(1, int(m_prn.PageCount()));
        dialog.setPrintRange(QAbstractPrintDialog::AllPages);
        // With direct printing the dialog is all the user sees of a report:
        // its title says which one it prints.
        const QString shown = QFileInfo(m_context.shownPath()).fileName();
        if (!shown.isEmpty())
            dialog.setWindowTitle(QStringLiteral("Tlač zostavy %1 (%2)").arg(shown).arg(PagesText(m_prn.PageCount())));
        if (dialog.exec() == QDialog::Accepted) {
            QPrinter *chosen = dialog.printer();
            quint32 from = 1, to = m_prn.PageCount();
            if (chosen->printRange() == QPrinter::PageRange && chosen->fromPage() > 0) {
                from = quint32(chosen->fromPage());
                to = quint32(chosen->toPage());
            }
            const int copies = chosen->copyCount();
            const bool collate = chosen->collateCopies();
            const bool toFile = chosen->outputFormat() == QPrinter::PdfFormat && !chosen->outputFileName().isEmpty();
            const QString file = chosen->outputFileName();
            const int index = m_printer.indexOf(chosen->printerName());
            // The engine lays out the range itself and hands the copies and
            // the dialog's other choices to CUPS with the job: the device
            // must not apply them a second time.
            const Printer::CupsOptionList choices = Printer::dialogChoices(*chosen);
            if (index >= 0 && index != m_printer.printerIndex())
                m_printer.setPrinterIndex(index);
            prepareJob(from, to, quint32(qMax(1, copies)), collate);
            if (toFile) {
                printIntoPdf(file);
            } else {
                m_printer.setDialogChoices(choices);
                runJob();
            }
        }
    } catch (const Error &e) {
        showError(e.message());
    }
    refreshPrinters();
}

void DocumentControl::prepareJob(quint32 from, quint32 to, quint32 copies, bool collate)
{
    // Every job states all of it: what a print command chose (copies, their
    // order, a range) belongs to that command alone, and a later PDF export
    // must not make each page twice.
    m_prn.setPrintFromPage(from);
    m_prn.setPrintToPage(to);
    m_prn.setCopies(copies);
    m_prn.setCollate(collate);
    // Named after its report, so that jobs in the printer's queue, on its
    // display and in the files of a PDF printer can be told apart.
    m_prn.setTitle(m_documentTitle.isEmpty() ? PagePrinter::DefaultTitle : m_documentTitle);
}

void DocumentControl::printIntoPdf(const QString &path)
{
    m_printer.setPdfTarget(path);
    const auto backToThePrinter = qScopeGuard([this] { m_printer.clearPdfTarget(); });
    runJob();
}

void DocumentControl::exportSaveAsPdf()
{
    if (m_prn.PageCount() == 0)
        return;
    IniFile ini(m_context.paramsContext.iniPath);
    QString folder = ini.readString(PdfSection, PdfFolderKey, QString());
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QDir::homePath();
    QString base = QFileInfo(m_context.shownPath()).completeBaseName();
    if (base.isEmpty() || base.contains(QLatin1Char('*')))
        base = QStringLiteral("zostava");
    const QString path = QFileDialog::getSaveFileName(m_context.dialogParent(), QStringLiteral("Uložiť ako PDF"),
                                                      QDir(folder).filePath(base + QStringLiteral(".pdf")),
                                                      QStringLiteral("Dokumenty PDF (*.pdf)"));
    if (path.isEmpty())
        return;
    prepareJob(1, m_prn.PageCount());
    printIntoPdf(path);
    emit statusText(QStringLiteral("PDF uložené: %1").arg(QDir::toNativeSeparators(path)));
    try {
        IniFile store(m_context.paramsContext.iniPath);
        store.writeString(PdfSection, PdfFolderKey, QFileInfo(path).absolutePath());
        store.save();
    } catch (const Error &e) {
        qCInfo(lcDocument) << "PDF folder not remembered:" << e.message();
    }
}

void DocumentControl::exportPdf()
{
    const TParamRec &params = m_context.params;
    const QString name =
        params.vPrinterPDF.trimmed().isEmpty() ? QStringLiteral("pre prevod dokumentu do PDF") : params.vPrinterPDF;
    if (m_prn.Printing()) {
        showInfo(QStringLiteral("Prebieha tlač..."));
    } else {
        const bool available = pdfPrinterAvailable();
        emit pdfPrinterFound(available);
        if (!available) {
            showInfo(QStringLiteral("Virtuálna tlačiareň %1 nenájdená.").arg(name));
        } else {
            try {
                if (IsSaveAsPdfPrinter(params.vPrinterPDF)) {
                    exportSaveAsPdf();
                } else {
                    m_printer.setPrinterIndex(m_printer.indexOf(params.vPrinterPDF));
                    prepareJob(1, m_prn.PageCount());
                    runJob();
                }
            } catch (const Error &e) {
                showError(e.message());
                return;
            }
        }
    }
    // Not while a report is composed: its interpreter reads the printer.
    if (const int index = m_printer.indexOf(params.Printer); index >= 0 && !m_prn.Printing())
        m_printer.setPrinterIndex(index);
    refreshPrinters();
}

} // namespace zorv
