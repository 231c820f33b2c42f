#pragma once

#include "pageprinter/pageprinter.h"
#include "report/picture.h"
#include "report/reportfile.h"
#include "settings/params.h"

#include <QString>

namespace zorv {

// The window that hosts a report while it is composed. The main window
// implements it; the command line and the tests implement it without one.
class ReportHost : public DocumentHost {
public:
    // Keep the window's commands away from the document while it is composed.
    virtual void LockWindow() {}
    virtual void UnlockWindow() {}
    // Status bar panel 1.
    virtual void setStatusText(const QString &text) { Q_UNUSED(text); }
    // editStrana and editPocetStran.
    virtual void setPageFields(quint32 pageNumber, quint32 pageCount)
    {
        Q_UNUSED(pageNumber);
        Q_UNUSED(pageCount);
    }
    virtual void UpdatePageFieldState() {}
    // The beep and the modal error message of a failed load.
    virtual void reportLoadFailure(const QString &message, const QString &detail)
    {
        Q_UNUSED(message);
        Q_UNUSED(detail);
    }

    // Request to interrupt loading; cleared at the start of every load.
    bool Prerus = false;
    // The printer orientation the last report asked for.
    Orientation DocumentOrientation = Orientation::Portrait;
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
