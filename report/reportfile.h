#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtGlobal>
#include <memory>

struct stat;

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
// The identity of what stat() told; invalid for anything but a regular file.
FileIdentity IdentityFromStat(const struct stat &st);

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
