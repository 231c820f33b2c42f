#include "queue/fileactivity.h"

#include <QFile>
#include <QHash>
#include <QPair>
#include <QLoggingCategory>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <mutex>
#include <pwd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

Q_DECLARE_LOGGING_CATEGORY(lcQueue)

namespace zorv {

namespace {

// A directory stream closed on every way out.
struct Dir {
    explicit Dir(DIR *d) : dir(d) {}
    ~Dir()
    {
        if (dir)
            ::closedir(dir);
    }
    Dir(const Dir &) = delete;
    Dir &operator=(const Dir &) = delete;
    DIR *dir;
};

bool isNumber(const char *s)
{
    if (!*s)
        return false;
    for (; *s; ++s) {
        if (*s < '0' || *s > '9')
            return false;
    }
    return true;
}

// The access mode of an open file, from the "flags:" line of
// /proc/<pid>/fdinfo/<fd> (octal open flags).
bool openForWriting(int procFd, const char *pid, const char *fd)
{
    char path[600];
    std::snprintf(path, sizeof path, "%s/fdinfo/%s", pid, fd);
    const int info = ::openat(procFd, path, O_RDONLY | O_CLOEXEC);
    if (info < 0)
        return false;
    char text[512];
    const ssize_t n = ::read(info, text, sizeof text - 1);
    ::close(info);
    if (n <= 0)
        return false;
    text[n] = '\0';
    const char *flags = std::strstr(text, "flags:");
    if (!flags)
        return false;
    const unsigned long value = std::strtoul(flags + 6, nullptr, 8);
    return (value & O_ACCMODE) == O_WRONLY || (value & O_ACCMODE) == O_RDWR;
}

QString commandOf(int procFd, const char *pid)
{
    char path[300];
    std::snprintf(path, sizeof path, "%s/comm", pid);
    const int fd = ::openat(procFd, path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    char text[64];
    const ssize_t n = ::read(fd, text, sizeof text);
    ::close(fd);
    return n > 0 ? QString::fromLocal8Bit(text, n).trimmed() : QString();
}

} // namespace

WriterLook FindOpenWriters(const QList<FileIdentity> &files)
{
    WriterLook look;
    QList<std::optional<OpenWriter>> &writers = look.writers;
    writers.resize(files.size());
    qsizetype left = files.size();
    if (left == 0)
        return look;
    const int procFd = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (procFd < 0) {
        look.everyProcessSeen = false;
        return look;
    }
    Dir proc(::fdopendir(procFd)); // owns procFd from here on
    if (!proc.dir) {
        ::close(procFd);
        look.everyProcessSeen = false;
        return look;
    }
    // Thousands of reports may wait: each open file is looked up, not
    // compared with every report.
    QHash<QPair<quint64, quint64>, QList<qsizetype>> wanted;
    for (qsizetype i = 0; i < files.size(); ++i)
        wanted[{files.at(i).device, files.at(i).inode}] << i;
    while (const dirent *p = ::readdir(proc.dir)) {
        if (!isNumber(p->d_name))
            continue;
        char fdPath[300];
        std::snprintf(fdPath, sizeof fdPath, "%s/fd", p->d_name);
        // Another user's process: its folder cannot be opened. (A process
        // that ended meanwhile has none either, and hides nothing.)
        const int fdDir = ::openat(procFd, fdPath, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fdDir < 0) {
            if (errno != ENOENT)
                look.everyProcessSeen = false;
            continue;
        }
        Dir fds(::fdopendir(fdDir));
        if (!fds.dir) {
            ::close(fdDir);
            continue;
        }
        while (const dirent *f = ::readdir(fds.dir)) {
            if (!isNumber(f->d_name))
                continue;
            // The link leads to the open file itself, renamed or not.
            struct stat st {};
            if (::fstatat(fdDir, f->d_name, &st, 0) != 0)
                continue;
            const auto found = wanted.constFind({quint64(st.st_dev), quint64(st.st_ino)});
            if (found == wanted.constEnd() || !openForWriting(procFd, p->d_name, f->d_name))
                continue;
            for (const qsizetype i : *found) {
                if (writers.at(i))
                    continue;
                writers[i] = OpenWriter{std::atoll(p->d_name), commandOf(procFd, p->d_name)};
                if (--left == 0)
                    return look;
            }
        }
    }
    return look;
}

namespace {

// The kernel tells a lease holder that someone wants the file by a signal,
// SIGIO unless told otherwise, whose default action ends the process. The
// probe drops its lease at once and needs no telling; the handler only keeps
// the process alive should a writer open the file in that instant. A handler
// (unlike an ignored signal) does not pass on to the print processes.
void onLeaseBreak(int) {}

void keepLeaseBreaksHarmless()
{
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction current {};
        if (::sigaction(SIGIO, nullptr, &current) != 0 || current.sa_handler != SIG_DFL)
            return;
        struct sigaction action {};
        action.sa_handler = onLeaseBreak;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(SIGIO, &action, nullptr);
    });
}

// The effective capabilities of this process (/proc/self/status, CapEff).
quint64 effectiveCapabilities()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("CapEff:"))
            return line.mid(7).trimmed().toULongLong(nullptr, 16);
    }
    return 0;
}

constexpr int CapSysPtrace = 19;
constexpr int CapLease = 28;

// The file system type mountinfo gives the mount that holds st_dev (such as
// "fuse.smbnetfs"), or empty.
QString mountTypeOf(dev_t device)
{
    QFile mounts(QStringLiteral("/proc/self/mountinfo"));
    if (!mounts.open(QIODevice::ReadOnly))
        return {};
    const QByteArray id = QByteArray::number(major(device)) + ':' + QByteArray::number(minor(device));
    for (const QByteArray &line : mounts.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() < 3 || fields.at(2) != id)
            continue;
        const qsizetype dash = fields.indexOf("-");
        if (dash > 0 && dash + 1 < fields.size())
            return QString::fromUtf8(fields.at(dash + 1));
    }
    return {};
}

} // namespace

LeaseAnswer ProbeLease(const QByteArray &nativePath, const FileIdentity &identity)
{
    keepLeaseBreaksHarmless();
    const int fd = ::open(nativePath.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        // Only a conflicting lease makes a non-blocking open fail so: a
        // server (Samba with kernel oplocks) holds the file for a client.
        return errno == EWOULDBLOCK ? LeaseAnswer::Writer : LeaseAnswer::Unknown;
    }
    struct stat st {};
    LeaseAnswer answer = LeaseAnswer::Unknown;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && quint64(st.st_dev) == identity.device &&
        quint64(st.st_ino) == identity.inode) {
        if (::fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
            ::fcntl(fd, F_SETLEASE, F_UNLCK);
            answer = LeaseAnswer::NoWriter;
        } else if (errno == EAGAIN) {
            answer = LeaseAnswer::Writer;
        }
        // EACCES: another user's file; EINVAL: leases switched off or a
        // file system without them.
    }
    ::close(fd);
    return answer;
}

QString NetworkFileSystemOf(const QString &folder)
{
    const QByteArray native = QFile::encodeName(folder);
    struct statfs fs {};
    struct stat st {};
    if (::statfs(native.constData(), &fs) != 0 || ::stat(native.constData(), &st) != 0)
        return {};
    switch (quint32(fs.f_type)) {
    case NFS_SUPER_MAGIC:
    case SMB_SUPER_MAGIC:
    case CIFS_SUPER_MAGIC:
    case SMB2_SUPER_MAGIC:
    case FUSE_SUPER_MAGIC:
    case V9FS_MAGIC:
    case CEPH_SUPER_MAGIC:
    case AFS_SUPER_MAGIC:
    case AFS_FS_MAGIC:
    case CODA_SUPER_MAGIC:
    case 0x564c:     // NCP
    case 0x01161970: // GFS2
    case OCFS2_SUPER_MAGIC:
    case 0x0bd00bd0: // Lustre
        break;
    default:
        return {};
    }
    const QString type = mountTypeOf(st.st_dev);
    return type.isEmpty() ? QStringLiteral("0x%1").arg(quint32(fs.f_type), 0, 16) : type;
}

WriterVisibility VisibilityOf(const QString &folder)
{
    WriterVisibility v;
    QFile enabled(QStringLiteral("/proc/sys/fs/leases-enable"));
    v.leases = !enabled.open(QIODevice::ReadOnly) || enabled.readAll().trimmed() != "0";
    const quint64 caps = effectiveCapabilities();
    v.othersFiles = v.leases && (caps & (quint64(1) << CapLease));
    v.allProcesses = caps & (quint64(1) << CapSysPtrace);
    v.networkFileSystem = NetworkFileSystemOf(folder);
    if (const passwd *user = ::getpwuid(::geteuid()))
        v.userName = QString::fromLocal8Bit(user->pw_name);
    else
        v.userName = QString::number(::geteuid());
    return v;
}

namespace {

class InotifyNotifier final : public FolderNotifier {
public:
    explicit InotifyNotifier(const QString &folder) : m_folder(QFile::encodeName(folder)) {}

    ~InotifyNotifier() override { stop(); }

    void ensureWatching() override
    {
        if (m_watch >= 0)
            return;
        stop();
        struct stat st {};
        if (::stat(m_folder.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
            return;
        m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_fd < 0) {
            warnOnce(QStringLiteral("inotify: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
            return;
        }
        // Besides the closes that finish a report, every entry that comes,
        // changes or goes: the owner keeps its listing by them.
        m_watch = ::inotify_add_watch(m_fd, m_folder.constData(),
                                      IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE |
                                          IN_MODIFY | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
        if (m_watch < 0) {
            // The watch limit of this user, or a file system without events.
            warnOnce(QStringLiteral("inotify_add_watch: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
            stop();
            return;
        }
        ++m_watchesBegun;
        m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
        connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] { readPending(); });
        qCDebug(lcQueue) << "watching" << m_folder << "for finished writers";
    }

    bool active() const override { return m_watch >= 0; }
    quint64 watchesBegun() const override { return m_watchesBegun; }

    void readPending() override
    {
        if (m_fd < 0)
            return;
        alignas(inotify_event) char buffer[16 * 1024];
        bool lost = false;
        for (;;) {
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            for (ssize_t at = 0; at < n;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                at += ssize_t(sizeof(inotify_event) + event->len);
                if (event->mask & IN_Q_OVERFLOW) {
                    emit overflowed();
                } else if (event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
                    lost = true; // the folder itself went away; watched again once it is back
                } else if (event->len > 0) {
                    // The name is padded with zeros to the record's length.
                    const QByteArray name(event->name);
                    emit changed(name);
                    if (event->mask & (IN_CLOSE_WRITE | IN_MOVED_TO))
                        emit finished(name);
                }
            }
        }
        if (lost)
            stop();
    }

private:
    void warnOnce(const QString &text)
    {
        if (m_warned)
            return;
        m_warned = true;
        qCInfo(lcQueue).noquote() << "no file events for" << QString::fromLocal8Bit(m_folder) << "(" << text
                                  << "): the queue is looked at every tick";
    }

    void stop()
    {
        m_notifier.reset();
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        m_watch = -1;
    }

    QByteArray m_folder;
    int m_fd = -1;
    int m_watch = -1;
    quint64 m_watchesBegun = 0;
    bool m_warned = false;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace

std::unique_ptr<FolderNotifier> FolderNotifier::create(const QString &folder)
{
    return std::make_unique<InotifyNotifier>(folder);
}

} // namespace zorv
