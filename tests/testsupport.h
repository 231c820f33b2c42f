#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <unistd.h>

namespace zorv::test {

// True when the test runs against the private CUPS scheduler of the test
// scripts, false when it runs without any printer.
inline bool withCups()
{
    return qgetenv("ZORV_TEST_CUPS") == "1";
}

inline QString sourceDir()
{
    return QString::fromLocal8Bit(ZORV_TEST_SOURCE_DIR);
}

inline QString cupsDir()
{
    return QString::fromLocal8Bit(qgetenv("ZORV_CUPS_DIR"));
}

inline QString programPath()
{
    return QString::fromLocal8Bit(ZORV_TEST_PROGRAM);
}

// Makes a folder one whose entries cannot be added, renamed or removed (a
// queue the program may read but not change), or changeable again. Root is
// not held back by permissions: for root the folder is made immutable.
// Returns false when the system does not allow it.
inline bool freezeFolder(const QString &path, bool frozen)
{
    if (::geteuid() == 0) {
        QProcess chattr;
        chattr.start(QStringLiteral("chattr"), {frozen ? QStringLiteral("+i") : QStringLiteral("-i"), path});
        return chattr.waitForFinished(10000) && chattr.exitStatus() == QProcess::NormalExit && chattr.exitCode() == 0;
    }
    const QFile::Permissions readOnly = QFile::ReadOwner | QFile::ExeOwner;
    return QFile::setPermissions(path, frozen ? readOnly : readOnly | QFile::WriteOwner);
}

// What a program that a test ran did: its exit code (-1 when it did not
// finish in time, -2 when it crashed) and what it wrote.
struct ProcessResult {
    int exitCode = -1;
    QString out, err;
};

inline ProcessResult runProcess(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    ProcessResult r;
    if (!p.waitForFinished(120000))
        return r;
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// A report line of exactly n columns: "Zaciatok", words of wide and narrow
// letters, "Koniec" in the last columns.
inline QByteArray columnsLine(int n)
{
    QByteArray line = "Zaciatok";
    const QByteArray word = " MWiHmw0189";
    while (line.size() + word.size() <= n - 7)
        line += word;
    line += QByteArray(n - 7 - line.size(), '.');
    return line + " Koniec";
}

// The queues that the test scheduler offers (see tests/cups/start-cups.sh).
inline const char *Queue300 = "ZorvPDF300";
inline const char *Queue600 = "ZorvPDF600";
inline const char *Queue1200 = "ZorvPDF1200";

} // namespace zorv::test
