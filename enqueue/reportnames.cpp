#include "enqueue/reportnames.h"

#include <QRegularExpression>
#include <algorithm>
#include <QStringList>

namespace zorv {

namespace {

// The characters a name taken from a job's title may hold: those of DOS
// names that no shell, share or DOS program reads as something else.
bool dosNameCharacter(QChar c)
{
    if (c.unicode() >= 0x80)
        return false;
    return c.isLetterOrNumber() || QStringView(u"_-~!#@").contains(c);
}

bool dosNamePart(const QString &part, qsizetype maxLength)
{
    return part.size() <= maxLength && std::all_of(part.begin(), part.end(), dosNameCharacter);
}

// Names DOS takes for its devices whatever the extension: a report named
// PRN.TXT on a share would print on the DOS seat's own printer port.
bool dosDeviceName(const QString &stem)
{
    static const QRegularExpression device(QStringLiteral("^(CON|PRN|AUX|NUL|COM[1-9]|LPT[1-9])$"),
                                           QRegularExpression::CaseInsensitiveOption);
    return device.match(stem).hasMatch();
}

} // namespace

QString NumberedName(const QString &name, int n)
{
    if (n <= 0)
        return name;
    const qsizetype dot = name.lastIndexOf(u'.');
    QString stem = dot > 0 ? name.left(dot) : name;
    const QString extension = dot > 0 ? name.mid(dot) : QString();
    const QString number = QStringLiteral("~%1").arg(n);
    const bool dosName = stem.size() <= 8 && extension.size() <= 4 && !stem.contains(u'.');
    if (dosName)
        stem = stem.left(qMax<qsizetype>(1, 8 - number.size()));
    return stem + number + extension;
}

QString PortReportName(const QDateTime &began, qint64 n)
{
    return QStringLiteral("LPT-%1-%2.TXT").arg(began.toString(QStringLiteral("yyyyMMdd-HHmmss"))).arg(n);
}

QString ReportNameFromTitle(const QString &title)
{
    // Samba names a printer share's job "smbprn.<number> <document>", and a
    // document written to the share as a file (a DOS seat's LPT1, smbclient's
    // print) "Remote Downlevel Document <file name>".
    static const QRegularExpression sambaPrefix(QStringLiteral("^smbprn\\.\\d{8} (Remote Downlevel Document( |$))?"));
    QString name = title.trimmed();
    name.remove(sambaPrefix);
    name = name.section(QRegularExpression(QStringLiteral("[/\\\\]")), -1);
    const QStringList parts = name.split(u'.');
    if (parts.size() > 2)
        return {};
    const QString stem = parts.at(0);
    const QString extension = parts.size() == 2 ? parts.at(1) : QString();
    if (stem.isEmpty() || !dosNamePart(stem, 8) || !dosNamePart(extension, 3) || dosDeviceName(stem))
        return {};
    return stem.toUpper() + QStringLiteral(".TXT");
}

QString ReportNameFromOption(const QString &name, QString *error)
{
    if (name.isEmpty() || name.contains(u'/') || name.contains(QChar(0)) || name.startsWith(u'.')) {
        *error = QStringLiteral("Meno zostavy --name „%1“ musí byť meno súboru bez priečinka, "
                                "nezačína bodkou (napríklad FAKTURA.TXT).")
                     .arg(name);
        return {};
    }
    const QString report = name.endsWith(QLatin1String(".txt"), Qt::CaseInsensitive) ? name : name + QStringLiteral(".TXT");
    // The longest name most file systems hold, with room for the ~n of a second report.
    if (report.toUtf8().size() > 240) {
        *error = QStringLiteral("Meno zostavy --name je príliš dlhé.");
        return {};
    }
    return report;
}

} // namespace zorv
