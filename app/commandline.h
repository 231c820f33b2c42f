#pragma once

#include <QStringList>
#include <functional>

namespace zorv {

class Printer;
struct ParamsContext;

// Where the settings of a program folder live and what the store needs to
// know of the printers.
ParamsContext paramsContext(const QString &programFolder, const Printer &printer);

// Exit codes of the command-line modes.
enum ExitCode { ExitOk = 0, ExitFailed = 1, ExitUsage = 2 };

// How a report is printed without a dialog.
struct PrintOptions {
    quint32 copies = 1;
    quint32 from = 0; // 0: from the first page
    quint32 to = 0;   // 0: to the last page
    bool collate = true;
    QString codes; // --codes: the command set; empty keeps the setting
};

// What printing one report file came to.
struct PrintOutcome {
    enum Status {
        Printed,     // the job was handed to CUPS and CUPS accepted it
        LoadFailed,  // the report could not be composed; nothing was printed
        PrintFailed, // composed, but no printer took the job
    };
    Status status = Printed;
    // The reason of a failure, one line per fact (message, then detail).
    QStringList reason;
    quint32 pages = 0;
};

// Composes a report with the settings of the program folder (never writing
// them) and prints it as one job on printerOption, or on the printer of the
// settings when it is empty. A report that fails to load is not printed at
// all. progress receives the status line of every page. Never throws.
PrintOutcome PrintReportFile(const QString &report, const QString &dirOption, const QString &printerOption,
                             const PrintOptions &options = {},
                             const std::function<void(const QString &)> &progress = {});

// Runs a headless mode; the caller has created the application object.
int runCommandLine(const QStringList &arguments);

} // namespace zorv
