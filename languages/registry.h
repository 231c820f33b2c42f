#pragma once

// The printer languages the program knows, and everything that chooses one:
// the ControlCodes setting and its check, "auto", the settings dialog's list,
// --codes and its help text all read this list. A new language is a folder
// of its own and one line in registry.cpp.

#include "languages/printerlanguage.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace zorv {

// The languages in the order the settings dialog lists them. The first one
// reads every report that no other claims.
const std::vector<const PrinterLanguage *> &PrinterLanguages();
// The language of an id, or null.
const PrinterLanguage *FindPrinterLanguage(const QString &id);

// A ControlCodes value as it acts: a language's id or "auto", whatever the
// case and blanks around it; anything else counts as "auto".
QString EffectiveControlCodes(const QString &stored);
// True for the values --codes takes: "auto" or an id, exactly.
bool IsControlCodesValue(const QString &value);
// The values --codes takes, as the usage text and its messages list them:
// "auto, zorv, escp alebo escp9".
QString ControlCodesValues();
// The lines of --help that describe --codes.
QString ControlCodesUsage();

// What in the settings cannot print as written (ParamsProblems) and a
// ControlCodes value that names no language, one message each.
QStringList SettingsProblems(const TParamRec &rec);

// How many bytes of a report "auto" looks at.
inline constexpr qsizetype SniffedBytes = 1024 * 1024;
// The language a report is read with under a ControlCodes setting. "auto"
// looks into the file; a file that cannot be read goes to the first
// language, so that its load tells why.
const PrinterLanguage &ChooseLanguage(ReportSource &source, const QString &setting);
const PrinterLanguage &ChooseLanguage(const QString &path, const QString &setting);
// The language "auto" takes for these first bytes of a report.
const PrinterLanguage &LanguageOfBytes(QByteArrayView head);

// Reads the report file at nativePath (the name as the file system holds it;
// shownPath is the same path as the user reads it) in the language that
// params.ControlCodes chooses and composes it onto prn. Settings that cannot
// print text are replaced by the built-in profile's values first. Raises
// nothing: a failure is told in the result and ends the document at the
// failing line.
LoadResult LoadReportFile(const QByteArray &nativePath, const QString &shownPath, PagePrinter &prn,
                          const TParamRec &params, ReportHost &host, const PictureContext &pictures);

// The same for a path given as text. Returns false when it failed.
bool LoadReport(const QString &path, PagePrinter &prn, const TParamRec &params, ReportHost &host,
                const PictureContext &pictures);

// What a failed load says, one line per fact: the message the user sees,
// then what went wrong.
QStringList LoadFailureLines(const LoadResult &result);

} // namespace zorv
