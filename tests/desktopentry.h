#pragma once

#include "settings/winshell.h"

#include <QFile>
#include <QProcess>
#include <QString>
#include <QtTest>

namespace zorv::test {

// Runs desktop-file-validate on an entry; the output on failure.
inline bool validDesktopEntry(const QString &path, QString *output)
{
    QProcess validate;
    validate.setProcessChannelMode(QProcess::MergedChannels);
    validate.start(QStringLiteral("desktop-file-validate"), {path});
    if (!validate.waitForFinished(30000)) {
        *output = QStringLiteral("desktop-file-validate did not run: ") + validate.errorString();
        return false;
    }
    *output = QString::fromUtf8(validate.readAll());
    return validate.exitStatus() == QProcess::NormalExit && validate.exitCode() == 0 &&
           !output->contains(QLatin1String("error:"));
}

inline QString readText(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

inline void writeText(const QString &path, const QString &text)
{
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(path));
    f.write(text.toUtf8());
}

// The value of a key of the [Desktop Entry] group, as written in the file.
inline QString entryValue(const QString &text, const QString &key)
{
    bool inGroup = false;
    for (const QString &line : text.split(u'\n')) {
        if (line.startsWith(u'['))
            inGroup = line == QLatin1String("[Desktop Entry]");
        else if (inGroup && line.startsWith(key + u'='))
            return line.mid(key.size() + 1);
    }
    return QString();
}

// The program and arguments of an entry's Exec line.
inline QStringList execArguments(const QString &entryPath)
{
    QStringList args;
    SplitExecLine(entryValue(readText(entryPath), QStringLiteral("Exec")), &args);
    return args;
}

} // namespace zorv::test
