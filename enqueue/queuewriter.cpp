/*
 * Writes one report into a queue folder in stages. openFolder keeps a descriptor of the folder,
 * and begin creates a hidden temporary file in it. copyFrom or write then append to that file, and
 * commit syncs it, closes it and renames it to a free name. After openFolder, every step works
 * relative to m_folderFd and never uses the path again. A failing step records a Problem and a
 * message, and where a temporary file exists it is removed first.
 */
#include "enqueue/queuewriter.h"

#include <QFile>
#include <QRandomGenerator>
#include <QStringList>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace zorv {

namespace {

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// These errors mean the disk or quota is out of room, or the file grew too large; failWrite
// reports them as DiskFull rather than Failed.
bool diskFull(int error)
{
    return error == ENOSPC || error == EDQUOT || error == EFBIG;
}

// How a finished report gets its name without replacing a waiting one, from
// the best a file system offers to what a network mount leaves.
enum class RenameWay { NoReplace, Link, LookFirst };

} // namespace

// A report that was begun but never committed is removed here, so an early return by the caller
// leaves no temporary file behind.
QueueWriter::~QueueWriter()
{
    discard();
    if (m_folderFd >= 0)
        ::close(m_folderFd);
}

// Returns false so that a step can end with return fail(...); a later failure overwrites the
// problem and text of an earlier one.
bool QueueWriter::fail(Problem problem, const QString &text)
{
    m_problem = problem;
    m_error = text;
    return false;
}

bool QueueWriter::failWrite(int error)
{
    if (diskFull(error))
        return fail(Problem::DiskFull, QStringLiteral("Vo fronte %1 nie je miesto (plný disk): %2; zostava sa nezapísala.")
                                           .arg(m_folder, systemError(error)));
    return fail(Problem::Failed,
                QStringLiteral("Zostava sa nedá zapísať do fronty %1: %2.").arg(m_folder, systemError(error)));
}

bool QueueWriter::openFolder(const QString &folder, Links links)
{
    m_folder = folder;
    // Maps the errno of an open or stat call to a Problem. path is the part of the way that
    // failed, and it is shown only for a non-folder.
    const auto openFailed = [this](int error, const QString &path) {
        switch (error) {
        case ENOENT:
            return fail(Problem::FolderMissing, QStringLiteral("Priečinok fronty %1 neexistuje.").arg(m_folder));
        case ENOTDIR:
            return fail(Problem::NotAFolder, QStringLiteral("%1 nie je priečinok.").arg(path));
        case EACCES:
        case EPERM:
            return fail(Problem::NoAccess,
                        QStringLiteral("Do priečinka fronty %1 sa nedá dostať: %2.").arg(m_folder, systemError(error)));
        default:
            return fail(Problem::Failed,
                        QStringLiteral("Priečinok fronty %1 sa nedá otvoriť: %2.").arg(m_folder, systemError(error)));
        }
    };
    if (!folder.startsWith(u'/'))
        return fail(Problem::FolderMissing, QStringLiteral("Priečinok fronty %1 nie je zadaný celou cestou.").arg(folder));
    if (links == Links::Follow) {
        m_folderFd = ::open(QFile::encodeName(folder).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (m_folderFd < 0)
            return openFailed(errno, folder);
    } else {
        // One step at a time from the root, each a real folder: a link
        // anywhere on the way could lead a root process into any folder.
        m_folderFd = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
        QString walked;
        // Empty parts are skipped, so /a//b/ walks a, then b.
        for (const QString &part : folder.split(u'/', Qt::SkipEmptyParts)) {
            walked += u'/' + part;
            // These are refused by name because they are not links, so the checks below would pass
            // them, yet .. leads out of the folder just checked.
            if (part == QLatin1String(".") || part == QLatin1String(".."))
                return fail(Problem::Link, QStringLiteral("Cesta k priečinku fronty %1 nesmie obsahovať „.“ ani „..“.")
                                               .arg(m_folder));
            const QByteArray name = QFile::encodeName(part);
            struct stat st {};
            if (::fstatat(m_folderFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
                return openFailed(errno, walked);
            if (S_ISLNK(st.st_mode))
                return fail(Problem::Link, QStringLiteral("Cesta k priečinku fronty %1 vedie cez odkaz %2; zostava sa "
                                                          "cez odkaz nezapíše (zadajte skutočný priečinok).")
                                               .arg(m_folder, walked));
            if (!S_ISDIR(st.st_mode))
                return openFailed(ENOTDIR, walked);
            // O_NOFOLLOW is needed again: an entry swapped for a link after the fstatat check
            // makes openat fail with ELOOP, which is reported below as not a folder.
            const int next = ::openat(m_folderFd, name.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            // errno is saved here because the close below may change it.
            const int error = errno;
            ::close(m_folderFd);
            m_folderFd = next;
            if (next < 0)
                return openFailed(error == ELOOP ? ENOTDIR : error, walked);
        }
    }
    // Records the owner, group and mode of the folder actually opened, which begin and the callers
    // use for the report's owner and permissions.
    if (::fstat(m_folderFd, &m_folderStatus) != 0)
        return openFailed(errno, folder);
    return true;
}

bool QueueWriter::begin(mode_t mode, bool folderOwner)
{
    // Any report still open from before is dropped, so begin may be called once for each copy.
    discard();
    m_problem = Problem::None;
    m_error.clear();
    // Tries up to 100 random names. Only EEXIST moves on to another name; any other error ends at
    // once.
    for (int attempt = 0; attempt < 100; ++attempt) {
        // A hidden name that no watcher takes for a report.
        m_tempName = ".zorvprinter-" + QByteArray::number(QRandomGenerator::system()->generate64(), 16) + ".part";
        m_fd = ::openat(m_folderFd, m_tempName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (m_fd >= 0)
            break;
        if (errno == EEXIST)
            continue;
        const int error = errno;
        m_tempName.clear();
        // ENOENT here means the folder that was opened earlier has been removed since.
        if (error == ENOENT)
            return fail(Problem::FolderMissing, QStringLiteral("Priečinok fronty %1 neexistuje.").arg(m_folder));
        if (error == EACCES || error == EPERM || error == EROFS)
            return fail(Problem::NoAccess, QStringLiteral("Do priečinka fronty %1 sa nedá zapisovať: %2.")
                                               .arg(m_folder, systemError(error)));
        return failWrite(error);
    }
    if (m_fd < 0) {
        m_tempName.clear();
        return fail(Problem::Failed, QStringLiteral("Vo fronte %1 sa nedá založiť dočasný súbor.").arg(m_folder));
    }
    // Ownership is given away right after creation, before any data is written; if that fails, the
    // empty temporary file is removed.
    if (folderOwner && ::fchown(m_fd, m_folderStatus.st_uid, m_folderStatus.st_gid) != 0) {
        const int error = errno;
        discard();
        return fail(Problem::NoAccess, QStringLiteral("Zostave vo fronte %1 sa nedá dať vlastník priečinka: %2.")
                                           .arg(m_folder, systemError(error)));
    }
    return true;
}

bool QueueWriter::write(const char *data, qint64 size)
{
    // write may take fewer bytes than asked, so the loop advances past what was taken and retries
    // a call that a signal interrupted.
    while (size > 0) {
        const ssize_t written = ::write(m_fd, data, size_t(size));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            // On a write error the temporary file is removed before the problem is recorded, so
            // neither copyFrom nor the caller needs to discard again.
            discard();
            return failWrite(error);
        }
        data += written;
        size -= written;
    }
    return true;
}

qint64 QueueWriter::copyFrom(int fd, const std::function<bool()> &stop)
{
    // Reads in 64 KiB pieces. total counts the bytes written, so 0 means the input was empty and
    // the temporary file is still open, waiting for commit or discard.
    QByteArray buffer(1 << 16, Qt::Uninitialized);
    qint64 total = 0;
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), size_t(buffer.size()));
        if (got == 0)
            return total;
        if (got < 0) {
            if (errno == EINTR) {
                // stop is asked only when a read returns EINTR; with no stop given, the read is
                // simply retried.
                if (stop && stop()) {
                    discard();
                    fail(Problem::Interrupted, QStringLiteral("Zápis zostavy bol prerušený; do fronty sa nič nezapísalo."));
                    return -1;
                }
                continue;
            }
            const int error = errno;
            discard();
            fail(Problem::ReadFailed, QStringLiteral("Zostava sa nedá čítať: %1.").arg(systemError(error)));
            return -1;
        }
        // write has already removed the file and recorded why.
        if (!write(buffer.constData(), got))
            return -1;
        total += got;
    }
}

QString QueueWriter::commit(const std::function<QString(int attempt)> &nameFor)
{
    // Whole on the disk before it has a report's name: a watcher that takes
    // it at once reads all of it, also over a network file system.
    if (::fsync(m_fd) != 0 && errno != EINVAL) {
        const int error = errno;
        discard();
        failWrite(error);
        return {};
    }
    // m_fd is cleared before close so that discard never closes the descriptor a second time;
    // after EINTR the descriptor is taken as released.
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0 && errno != EINTR) {
        const int error = errno;
        discard();
        failWrite(error);
        return {};
    }
    // The rename way only ever gets weaker. When the file system lacks a way, the loop switches to
    // the next one and retries the same attempt number without counting it.
    RenameWay way = RenameWay::NoReplace;
    const char *temp = m_tempName.constData();
    for (int attempt = 0; attempt < 100000;) {
        const QString name = nameFor(attempt);
        const QByteArray target = QFile::encodeName(name);
        int result = -1;
        switch (way) {
        case RenameWay::NoReplace:
            result = ::renameat2(m_folderFd, temp, m_folderFd, target.constData(), RENAME_NOREPLACE);
            // EINVAL or ENOSYS here means the flag or the call is unsupported, not that the name
            // is taken.
            if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
                way = RenameWay::Link; // a file system without the flag
                continue;
            }
            break;
        case RenameWay::Link:
            // A hard link never replaces anything either.
            result = ::linkat(m_folderFd, temp, m_folderFd, target.constData(), 0);
            if (result == 0) {
                ::unlinkat(m_folderFd, temp, 0);
            } else if (errno == EPERM || errno == EOPNOTSUPP || errno == ENOSYS || errno == EMLINK) {
                way = RenameWay::LookFirst; // a mount without links (an SMB share through FUSE)
                continue;
            }
            break;
        case RenameWay::LookFirst: {
            // The best such a mount allows: a writer that takes the same name
            // in the instant between the look and the rename loses its report.
            struct stat st {};
            // Any entry under the name, even a link, counts as taken and moves the loop on to the
            // next number.
            if (::fstatat(m_folderFd, target.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
                errno = EEXIST;
                break;
            }
            result = ::renameat(m_folderFd, temp, m_folderFd, target.constData());
            break;
        }
        }
        if (result == 0) {
            // The temporary name no longer exists, so discard must not unlink it.
            m_tempName.clear();
            return name;
        }
        // Only a taken name moves on to the next number: if nameFor(0) is taken and nameFor(1) is
        // free, the result is nameFor(1). Any other error ends the commit.
        if (errno != EEXIST) {
            const int error = errno;
            discard();
            failWrite(error);
            return {};
        }
        ++attempt;
    }
    // After 100000 taken names, the temporary file is removed and the commit fails.
    discard();
    fail(Problem::Failed, QStringLiteral("Vo fronte %1 niet voľného mena pre zostavu.").arg(m_folder));
    return {};
}

// Does nothing when no report was begun. The temporary file is unlinked relative to the folder
// descriptor, never by path.
void QueueWriter::discard()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_tempName.isEmpty()) {
        ::unlinkat(m_folderFd, m_tempName.constData(), 0);
        m_tempName.clear();
    }
}

} // namespace zorv
