#pragma once

#include "pageprinter/pageprinter.h"
#include "report/picture.h"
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

// Reads the report file at path and composes it onto prn with the fonts and
// spacings of params, in the command set params.ControlCodes chooses (our
// own control codes, or Epson's ESC/P). Raises nothing: a failure is
// reported through the host and ends the document at the failing line.
// Returns false when it failed.
bool LoadReport(const QString &path, PagePrinter &prn, const TParamRec &params, ReportHost &host,
                const PictureContext &pictures);

} // namespace zorv
