#pragma once

#include "languages/printerlanguage.h"
#include "pageprinter/pageprinter.h"
#include "pageprinter/printer.h"
#include "settings/params.h"

#include <QObject>
#include <QString>
#include <functional>

class QWidget;

namespace zorv {

struct QueuedReport;

// What the shown document is doing: nothing (commands may act on it), being
// composed from its report, or being printed. While it is busy the window's
// commands that would discard, rebuild or re-page it are disabled.
enum class DocumentBusy { Idle, Composing, Printing };

// The shown document and the printers it goes to: composing a report into
// it, printing it through the print dialog, the PDF export, and the choice of
// printer around them (the PDF export puts the printer of the settings back;
// the document keeps its own orientation, which no command changes). The
// window hosts it and shows what it says; it draws no widget of its own
// besides the standard dialogs it opens.
class DocumentControl final : public QObject {
    Q_OBJECT

public:
    struct Context {
        Printer &printer;
        PagePrinter &prn;
        // The window's settings record, read at each command.
        const TParamRec &params;
        const ParamsContext &paramsContext;
        QString programFolder;
        // The path of the shown report ("" when none): titles and file names.
        std::function<QString()> shownPath;
        // The parent of the dialogs and message boxes (none while the window
        // is hidden).
        std::function<QWidget *()> dialogParent;
    };

    explicit DocumentControl(Context context, QObject *parent = nullptr);

    DocumentBusy busyState() const { return m_busy; }
    bool busy() const { return m_busy != DocumentBusy::Idle; }

    // Composes the report into the document with the window as its host.
    LoadResult compose(const QueuedReport &report, ReportHost &host);

    // btnPrintClick: the print dialog for the document's pages, then the job.
    void print();
    // btnPDFClick: the document through the PDF printer of the settings.
    void exportPdf();
    // The PDF printer of the settings is installed.
    bool pdfPrinterAvailable() const;

signals:
    void busyChanged(zorv::DocumentBusy state);
    // Status bar panel 1.
    void statusText(const QString &text);
    // Whether the PDF printer was found when the export was asked for.
    void pdfPrinterFound(bool found);

private:
    void setBusy(DocumentBusy state);
    // m_prn.Print() with the busy state set around it.
    void runJob();
    // Reads the installed printers again after a command (keeping the
    // current one while it is installed).
    void refreshPrinters();
    // Sets up the next job of the document: its range, copies, their order
    // and its title.
    void prepareJob(quint32 from, quint32 to, quint32 copies = 1, bool collate = true);
    // The user's own PDF file, through the program's own PDF printer.
    void exportSaveAsPdf();
    // Prints the selected range into a PDF file at the paper of the printer
    // the document was composed for, through the same job a printer gets.
    void printIntoPdf(const QString &path);
    void showError(const QString &text);
    void showInfo(const QString &text);

    Context m_context;
    Printer &m_printer;
    PagePrinter &m_prn;
    DocumentBusy m_busy = DocumentBusy::Idle;
    // The name of the shown report's file: the title of its print jobs.
    QString m_documentTitle;
};

} // namespace zorv
