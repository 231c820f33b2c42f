#pragma once

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QtGlobal>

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

// The queues that the test scheduler offers (see tests/cups/start-cups.sh).
inline const char *Queue300 = "ZorvPDF300";
inline const char *Queue600 = "ZorvPDF600";
inline const char *Queue1200 = "ZorvPDF1200";

} // namespace zorv::test
