#pragma once

#include "pageprinter/pageprinter.h"
#include "report/picture.h"
#include "report/reportfile.h"
#include "settings/params.h"

#include <QString>

namespace zorv {

// What the interpreter asks of whoever hosts a report while it is composed
// (the window, the command line, the tests): where to tell its progress,
// whether the user asked to interrupt it, and letting pending window
// messages run once per page (DocumentHost). Everything else (locking the
// window, the page fields, the failure message, the orientation) its caller
// does with what LoadReportFile returns.
class ReportHost : public DocumentHost {
public:
    // Status bar panel 1: "Načítanie dokumentu: Strana 3", "Dokument načítaný...".
    virtual void setStatusText(const QString &text) { Q_UNUSED(text); }
    // Checked before every line: true stops the load there, keeping what was
    // composed so far.
    virtual bool interruptRequested() const { return false; }
};

inline const QString LoadFailedMessage = QStringLiteral("Chyba pri načítaní dokumentu!");

// What composing a report came to.
struct LoadResult {
    enum class Status { Completed, Interrupted, Failed };
    Status status = Status::Completed;
    // Failed: what went wrong, for the log (the host was told as well).
    QString reason;
    // The printer orientation the report asked for.
    Orientation orientation = Orientation::Portrait;
    // The file as it was opened: what was read is this file and no other.
    FileIdentity identity;

    bool failed() const { return status == Status::Failed; }
};

// What a failed load says, one line per fact: the message the user sees,
// then what went wrong.
QStringList LoadFailureLines(const LoadResult &result);

// Reads the report file at nativePath (the name as the file system holds it;
// shownPath is the same path as the user reads it) and composes it onto prn
// with the fonts and spacings of params. Raises nothing: a failure is
// reported through the host and ends the document at the failing line.
LoadResult LoadReportFile(const QByteArray &nativePath, const QString &shownPath, PagePrinter &prn,
                          const TParamRec &params, ReportHost &host, const PictureContext &pictures);

// The same for a path given as text. Returns false when it failed.
bool LoadReport(const QString &path, PagePrinter &prn, const TParamRec &params, ReportHost &host,
                const PictureContext &pictures);

} // namespace zorv
