#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace zorv {

// What makes a report file the one that was looked at: a file written anew
// under the same name, or grown, or rewritten in place, is another report.
struct FileIdentity {
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = -1;
    qint64 modifiedNs = 0; // modification time, nanoseconds since the epoch

    bool isValid() const { return size >= 0; }
    bool operator==(const FileIdentity &) const = default;
};

// The identity of the entry at a path, not following a link; invalid when
// there is none or it is not a regular file.
FileIdentity IdentityOf(const QByteArray &nativePath);
// The identity of an open file.
FileIdentity IdentityOfDescriptor(int fd);

// Opens a report for reading: only a regular file is a report. The open
// never blocks (a FIFO named like a report would otherwise hang the reader
// until someone writes into it) and never follows a link (a link in a
// shared queue must not print a file from elsewhere). Returns the
// descriptor (close-on-exec) or -1 with the reason in *error.
int OpenReportFile(const QByteArray &nativePath, FileIdentity *identity, QString *error);

// A file name as the file system holds it, in the form the user reads: UTF-8
// when it is valid UTF-8, else the bytes of a DOS application, code page 852.
QString DecodeFileName(const QByteArray &rawName);

} // namespace zorv
