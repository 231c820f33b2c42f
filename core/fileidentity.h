#pragma once

#include <QByteArray>
#include <QtGlobal>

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

} // namespace zorv
