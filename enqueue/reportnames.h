#pragma once

#include <QDateTime>
#include <QString>

namespace zorv {

// A name for the n-th report of that name in a folder: n = 0 keeps it;
// otherwise the stem gets ~n, shortened so that a DOS name (8.3) stays one.
QString NumberedName(const QString &name, int n);

// The name of a report that came in through a printer port without a usable
// name of its own: LPT-YYYYMMDD-HHMMSS-N.TXT, at the local time the report
// began; N tells apart the reports of one second (or names the print job).
QString PortReportName(const QDateTime &began, qint64 n);

// A print job's title as a report name, where it is a usable DOS-like one:
// the last part of a path (a title may carry the sender's folder, with
// either slash), without the prefixes Samba gives the jobs of a printer share
// ("smbprn.00000012 Remote Downlevel Document "), a stem of 1 to 8 and an extension of up to 3 letters,
// digits or _ - ~ ! # @, and no DOS device name (CON, PRN, LPT1, ...). It is
// written in capitals, as DOS writes names, and always ends in .TXT (the
// queue takes no other name): "faktura" and "FAKTURA.PRN" become
// "FAKTURA.TXT". Empty when the title is not such a name ("(stdin)",
// "Remote Downlevel Document", "Výkaz.txt").
QString ReportNameFromTitle(const QString &title);

// A name given on the command line (--name): a plain file name, never a
// path nor hidden; ".TXT" is added unless it ends in ".txt" (any case).
// Empty, with the reason in *error, when it cannot be a report's name.
QString ReportNameFromOption(const QString &name, QString *error);

} // namespace zorv
