/*
 * Builds a FileIdentity from stat data, either of a path (without following a link) or of an open
 * descriptor. A failed call or an entry that is not a regular file gives the default, invalid
 * identity.
 */
#include "core/fileidentity.h"

#include <sys/stat.h>

namespace zorv {

FileIdentity IdentityFromStat(const struct stat &st)
{
    if (!S_ISREG(st.st_mode))
        return {};
    FileIdentity id;
    id.device = quint64(st.st_dev);
    id.inode = quint64(st.st_ino);
    id.size = qint64(st.st_size);
    // Seconds and nanoseconds are joined into one count: 3 s and 500 ns give 3000000500.
    id.modifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return id;
}

FileIdentity IdentityOf(const QByteArray &nativePath)
{
    struct stat st {};
    if (::lstat(nativePath.constData(), &st) != 0)
        return {};
    return IdentityFromStat(st);
}

FileIdentity IdentityOfDescriptor(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return {};
    return IdentityFromStat(st);
}

} // namespace zorv
