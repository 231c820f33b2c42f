#pragma once

// What a printer language is to the rest of the program. A language is the
// set of control codes a DOS program writes into its reports for one kind
// of printer, and the way such a report is composed onto the page
// document. Each lives in a folder of its own beside this header and is
// listed once in the registry (registry.cpp), which the settings, the
// settings dialog, the command line and "auto" read.

#include "pageprinter/pageprinter.h"
#include "report/picture.h"
#include "report/reportfile.h"
#include "settings/params.h"

#include <QByteArrayView>
#include <QString>

namespace zorv {

// What a language asks of whoever hosts a report while it is composed (the
// window, the command line, the tests): where to tell its progress, whether
// the user asked to interrupt it, and letting pending window messages run
// once per page (DocumentHost). Everything else (locking the window, the
// page fields, the failure message) its caller does with what
// LoadReportFile returns; the orientation is the document's.
class ReportHost : public DocumentHost {
public:
    // Status bar panel 1: "Načítanie dokumentu: Strana 3", "Dokument načítaný...".
    virtual void setStatusText(const QString &text) { Q_UNUSED(text); }
    // Checked before every line (or command): true stops the load there,
    // keeping what was composed so far.
    virtual bool interruptRequested() const { return false; }
};

inline const QString LoadFailedMessage = QStringLiteral("Chyba pri načítaní dokumentu!");
// The status text of a load that reached its end (or was interrupted).
inline const QString LoadedText = QStringLiteral("Dokument načítaný...");
// The status text while page `page` is being composed.
inline QString LoadingPageText(quint32 page)
{
    return QStringLiteral("Načítanie dokumentu: Strana %1").arg(page);
}

// What composing a report came to.
struct LoadResult {
    enum class Status { Completed, Interrupted, Failed };
    Status status = Status::Completed;
    // Failed: what went wrong, for the log (the host was told as well).
    QString reason;
    // The file as it was opened: what was read is this file and no other.
    FileIdentity identity;

    bool failed() const { return status == Status::Failed; }
};

// A report being composed: where it comes from, where it goes and with
// which settings. The settings can print (an unknown profile, a font size
// of 0 and the like were replaced before), the printer of the settings is
// selected, the document is in portrait with the profile's base font, and
// no page is begun yet.
struct Composition {
    ReportSource &source;
    PagePrinter &prn;
    const TParamRec &params;
    ReportHost &host;
    const PictureContext &pictures;
};

class PrinterLanguage {
public:
    virtual ~PrinterLanguage() = default;

    // The value of the ControlCodes setting and of --codes that chooses it:
    // lower-case letters and digits.
    virtual QString id() const = 0;
    // Its name in the settings dialog's list.
    virtual QString label() const = 0;
    // How strongly a report's first bytes look like this language: 0 when
    // nothing in them belongs to it, up to 100 when they hold what only it
    // uses. "auto" reads a report with the language that scores highest, the
    // earlier one of the registry on a tie.
    virtual int likeness(QByteArrayView head) const = 0;
    // Begins the document, composes the report onto it and tells the result
    // (interrupted, failed) in `result`. Throws Error (or any
    // std::exception) to end the load as failed where it stands; whatever
    // happens, the caller ends the document.
    virtual void compose(const Composition &report, LoadResult &result) const = 0;
};

} // namespace zorv
