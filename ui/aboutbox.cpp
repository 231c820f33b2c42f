/*
 * Reads an os-release file and turns it into the about box's text. readFile parses its KEY=value
 * lines, and unquote strips each value's quoting. ReadWinCurrent tries the given path, then
 * /usr/lib/os-release only for the default path. WindowsVersionText returns PRETTY_NAME or a
 * reason it is unknown, and stores VERSION_ID in WinCurrentVersion only when a name was found.
 * itTrayInfoClick shows AboutText of that name in a modal message box.
 */
#include "ui/aboutbox.h"

#include "zorv/version.h"

#include <QFile>
#include <QMessageBox>

namespace zorv {

QString WinCurrentVersion;

namespace {

// A value of os-release: unquoted, in single quotes (literal) or in double
// quotes with the shell's backslash escapes.
QString unquote(QStringView raw)
{
    raw = raw.trimmed();
    // Single quotes are literal: the inside is returned with no backslash handling.
    if (raw.size() >= 2 && raw.front() == u'\'' && raw.back() == u'\'')
        return raw.mid(1, raw.size() - 2).toString();
    const bool quoted = raw.size() >= 2 && raw.front() == u'"' && raw.back() == u'"';
    if (quoted)
        raw = raw.mid(1, raw.size() - 2);
    QString out;
    out.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        // A backslash keeps the next character as it is, in quoted and unquoted values alike:
        // "a\"b" gives a"b. A lone trailing backslash is kept.
        if (raw[i] == u'\\' && i + 1 < raw.size())
            ++i;
        out += raw[i];
    }
    return out;
}

bool readFile(const QString &path, TWinCurrentRec &rec)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    const QString text = QString::fromUtf8(file.readAll());
    for (const QString &line : text.split(u'\n')) {
        const QStringView l = QStringView(line).trimmed();
        const qsizetype eq = l.indexOf(u'=');
        // eq <= 0 skips lines with no '=' and lines with an empty key such as "=x"; a key seen
        // twice keeps its last value.
        if (l.startsWith(u'#') || eq <= 0)
            continue;
        const QStringView key = l.left(eq);
        const QString value = unquote(l.mid(eq + 1));
        if (key == u"PRETTY_NAME")
            rec.ProductName = value;
        else if (key == u"VERSION_ID")
            rec.CurrentVersion = value;
        else if (key == u"BUILD_ID")
            rec.CurrentBuildNumber = value;
        else if (key == u"VARIANT_ID")
            rec.EditionId = value;
        else if (key == u"VERSION_CODENAME")
            rec.ReleaseId = value;
        else if (key == u"VERSION")
            rec.BuildLab = value;
    }
    return true;
}

} // namespace

bool ReadWinCurrent(TWinCurrentRec &rec, const QString &osReleasePath)
{
    // rec is emptied before each try, so a failed call leaves it empty.
    rec = TWinCurrentRec();
    if (readFile(osReleasePath, rec))
        return true;
    rec = TWinCurrentRec();
    if (osReleasePath == DefaultOsReleasePath && readFile(QStringLiteral("/usr/lib/os-release"), rec))
        return true;
    rec = TWinCurrentRec();
    return false;
}

QString WindowsVersionText(const QString &osReleasePath)
{
    TWinCurrentRec rec;
    if (!ReadWinCurrent(rec, osReleasePath))
        return QStringLiteral("Neznáma verzia operačného systému (súbor os-release nenájdený).");
    // A readable file without PRETTY_NAME leaves WinCurrentVersion as it was.
    if (rec.ProductName.isEmpty())
        return QStringLiteral("Neznáma verzia operačného systému (položka PRETTY_NAME je prázdna).");
    WinCurrentVersion = rec.CurrentVersion;
    return rec.ProductName;
}

QString AboutText(const QString &os)
{
    // Real line breaks: a carriage return alone is no line break for Qt.
    return QStringList{QString::fromUtf8(version::FileDescription),
                       QStringLiteral("verzia v") + QString::fromUtf8(version::FileVersion),
                       QString::fromUtf8(version::LegalCopyright),
                       QStringLiteral("Licencia: ") + QString::fromUtf8(version::Comments), QStringLiteral("OS: ") + os}
        .join(u'\n');
}

void itTrayInfoClick(QWidget *parent, const QString &osReleasePath)
{
    const QString os = WindowsVersionText(osReleasePath);
    // exec() blocks until OK is pressed; the box lives only for this call.
    QMessageBox box(QMessageBox::Information, QStringLiteral("O programe"), AboutText(os), QMessageBox::Ok, parent);
    box.setObjectName(QStringLiteral("AboutBox"));
    box.exec();
}

} // namespace zorv
