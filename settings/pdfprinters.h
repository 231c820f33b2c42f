#pragma once

#include <QString>
#include <QStringList>

namespace zorv {

// The program's own PDF printer: it asks for the file with a save dialog and
// writes the pages with their text searchable. It is always available, but it
// is not one of the installed printers a document is composed for.
inline const QString SaveAsPdfPrinter = QStringLiteral("Uložiť ako PDF");

inline bool IsSaveAsPdfPrinter(const QString &name)
{
    return name.trimmed().compare(SaveAsPdfPrinter, Qt::CaseInsensitive) == 0;
}

// The PDF printers a user can choose from: our own first, then the installed
// queues whose name contains PDF, in the order the system lists them.
inline QStringList PdfPrinterList(const QStringList &installed)
{
    QStringList list{SaveAsPdfPrinter};
    for (const QString &name : installed) {
        if (name.contains(QLatin1String("PDF"), Qt::CaseInsensitive))
            list << name;
    }
    return list;
}

// True when name is our own PDF printer or one of the installed printers
// (the whole name, letter case aside).
inline bool PdfPrinterInstalled(const QString &name, const QStringList &installed)
{
    if (IsSaveAsPdfPrinter(name))
        return true;
    for (const QString &p : installed) {
        if (!name.isEmpty() && p.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

} // namespace zorv
