#pragma once

#include "core/fileidentity.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtGlobal>
#include <memory>

namespace zorv {

// Opens a report for reading: only a regular file is a report. The open
// never blocks (a FIFO named like a report would otherwise hang the reader
// until someone writes into it) and never follows a link (a link in a
// shared queue must not print a file from elsewhere). Returns the
// descriptor (close-on-exec) or -1 with the reason in *error.
int OpenReportFile(const QByteArray &nativePath, FileIdentity *identity, QString *error);

// A report file to be read: opened once, through OpenReportFile, by whichever
// interpreter reads it; what was opened is told by identity().
class ReportSource final {
public:
    ReportSource(QByteArray nativePath, QString shownPath);
    ~ReportSource();

    // The file, rewound to its start. Throws Error with the reason when it
    // cannot be opened.
    QFile &open();
    const QString &shownPath() const { return m_shownPath; }
    FileIdentity identity() const { return m_identity; }

private:
    QByteArray m_nativePath;
    QString m_shownPath;
    FileIdentity m_identity;
    std::unique_ptr<QFile> m_file;
};

// A file name as the file system holds it, in the form the user reads: UTF-8
// when it is valid UTF-8, else the bytes of a DOS application, code page 852.
QString DecodeFileName(const QByteArray &rawName);

} // namespace zorv
