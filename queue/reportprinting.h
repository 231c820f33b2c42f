#pragma once

#include "pageprinter/pageprinter.h"
#include "pageprinter/printer.h"
#include "languages/registry.h"
#include "settings/params.h"

#include <QStringList>
#include <functional>
#include <memory>

namespace zorv {

// How a report is printed without a dialog.
struct PrintOptions {
    quint32 copies = 1;
    quint32 from = 0; // 0: from the first page
    quint32 to = 0;   // 0: to the last page
    bool collate = true;
    QString codes; // --codes: the command set; empty keeps the setting
    // How the job is marked and let go (see Printer::SubmitControl); for
    // watch mode's print processes.
    QByteArray jobTag;
    std::function<bool(int job)> jobCreated;
    // An earlier attempt at the same report: -1 none; 0 one that may have
    // left a job without its document; a job id: the job it created. A job
    // that has the document is not printed again; one without it is
    // withdrawn first.
    int earlierJob = -1;
    // The job's name in the printing system; empty: the report's file name.
    QString title;
};

// What printing one report file came to.
struct PrintOutcome {
    enum Status {
        Printed,     // the job was handed to CUPS and CUPS accepted it
        LoadFailed,  // the report could not be composed; nothing was printed
        PrintFailed, // composed, but no printer took the job
        // Not printed: the job an earlier attempt created has the report
        // already (PrintOptions::earlierJob)
        PrintedBefore,
    };
    Status status = Printed;
    // The reason of a failure, one line per fact (message, then detail).
    QStringList reason;
    quint32 pages = 0;
    // PrintFailed because the process that printed it crashed, was killed or
    // ended without saying how it went.
    bool crashed = false;
    // The job in the printing system (0: none known).
    int job = 0;
};

// The settings and printer a report is composed with outside the window:
// the settings of a program folder (never written) and the printer the
// options name.
struct ReportJob {
    std::unique_ptr<Printer> printer;
    TParamRec params;
    QString programFolder;
    QString iniPath;
    // What is wrong with the settings (they print with built-in values then).
    QStringList settingsProblems;

    // printerOption empty: the printer of the settings; codes empty: the
    // command set of the settings. Returns false with the reason in *error
    // when the printer named is not installed.
    bool prepare(const QString &dirOption, bool noPrinter, const QString &printerOption, const QString &codes,
                 QString *error);
    // Composes the report onto doc with the margins of the settings.
    LoadResult compose(const QString &report, PagePrinter &doc, ReportHost &host) const;
};

// Composes a report with the settings of the program folder (never writing
// them) and prints it as one job on printerOption, or on the printer of the
// settings when it is empty. A report that fails to load is not printed at
// all. progress receives the status line of every page while the report is
// composed and printed; warning what is wrong with the settings. Never throws.
PrintOutcome PrintReportFile(const QString &report, const QString &dirOption, const QString &printerOption,
                             const PrintOptions &options = {},
                             const std::function<void(const QString &)> &progress = {},
                             const std::function<void(const QString &)> &warning = {});

// "1 strana", "3 strany", "5 strán": a page count as the log and the
// dialogs say it.
QString PagesText(quint32 pages);

// "plný disk: voľných N kB" when the file system of folder has (almost) no
// room left; empty otherwise.
QString FullDiskReason(const QString &folder);

} // namespace zorv
