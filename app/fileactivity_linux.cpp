/*
 * Detects writers in a queue folder on Linux. FindOpenWriters scans /proc for processes that hold
 * given files open for writing. The inotify notifier reports files closed after writing or moved
 * into the folder. The scan walks the fd folder of each visible process once, matches each link by
 * device and inode, and confirms the access mode from fdinfo before reading the process name. The
 * notifier keeps one inotify descriptor and watch and turns their events into Qt signals through a
 * QSocketNotifier; when the folder goes away it stops, and a later ensureWatching starts it again.
 */
#include "app/fileactivity.h"

#include <QFile>
#include <QLoggingCategory>
#include <QSocketNotifier>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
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

// Empty names are refused, so only all-digit names count: process folders and descriptor numbers
// in /proc.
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
    // flags + 6 skips "flags:", and strtoul skips the tab before the octal digits. Example: flags
    // 0100001 masked with O_ACCMODE gives 1, which is O_WRONLY. A vanished process or an
    // unreadable file counts as not writing.
    const unsigned long value = std::strtoul(flags + 6, nullptr, 8);
    return (value & O_ACCMODE) == O_WRONLY || (value & O_ACCMODE) == O_RDWR;
}

// Any failure gives an empty name; trimmed removes the newline that ends the comm text.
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

QList<std::optional<OpenWriter>> FindOpenWriters(const QList<FileIdentity> &files)
{
    // One empty answer per file, in the order of files; left counts the files still without a
    // writer.
    QList<std::optional<OpenWriter>> writers(files.size());
    qsizetype left = files.size();
    if (left == 0)
        return writers;
    const int procFd = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Without /proc every answer stays empty.
    if (procFd < 0)
        return writers;
    Dir proc(::fdopendir(procFd)); // owns procFd from here on
    if (!proc.dir) {
        ::close(procFd);
        return writers;
    }
    while (const dirent *p = ::readdir(proc.dir)) {
        if (!isNumber(p->d_name))
            continue;
        char fdPath[300];
        std::snprintf(fdPath, sizeof fdPath, "%s/fd", p->d_name);
        // Another user's process: its folder cannot be opened.
        const int fdDir = ::openat(procFd, fdPath, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fdDir < 0)
            continue;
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
            // fstatat follows the descriptor link to the open file, so st has its device and inode
            // even after a rename.
            if (::fstatat(fdDir, f->d_name, &st, 0) != 0)
                continue;
            for (qsizetype i = 0; i < files.size(); ++i) {
                const FileIdentity &file = files.at(i);
                // A file that already has an answer keeps its first writer. The cheap identity
                // test comes before reading fdinfo.
                if (writers.at(i) || quint64(st.st_ino) != file.inode || quint64(st.st_dev) != file.device)
                    continue;
                if (!openForWriting(procFd, p->d_name, f->d_name))
                    continue;
                writers[i] = OpenWriter{std::atoll(p->d_name), commandOf(procFd, p->d_name)};
                // The walk ends as soon as every file has a writer.
                if (--left == 0)
                    return writers;
            }
        }
    }
    return writers;
}

namespace {

class InotifyNotifier final : public FolderNotifier {
public:
    // encodeName gives the path bytes the system calls need.
    explicit InotifyNotifier(const QString &folder) : m_folder(QFile::encodeName(folder)) {}

    ~InotifyNotifier() override { stop(); }

    void ensureWatching() override
    {
        // Already watching: nothing to do.
        if (m_watch >= 0)
            return;
        // Clears anything left from an earlier watch before starting again.
        stop();
        struct stat st {};
        if (::stat(m_folder.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
            return;
        m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_fd < 0) {
            warnOnce(QStringLiteral("inotify: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
            return;
        }
        // IN_ONLYDIR refuses a path that is no longer a folder; IN_DELETE_SELF and IN_MOVE_SELF
        // tell when the folder itself goes away.
        m_watch = ::inotify_add_watch(m_fd, m_folder.constData(),
                                      IN_CLOSE_WRITE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
        if (m_watch < 0) {
            // The watch limit of this user, or a file system without events.
            warnOnce(QStringLiteral("inotify_add_watch: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
            stop();
            return;
        }
        m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
        connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] { readEvents(); });
        qCDebug(lcQueue) << "watching" << m_folder << "for finished writers";
    }

    bool active() const override { return m_watch >= 0; }

private:
    // Only the first failure is logged during the notifier's life, so a folder that keeps failing
    // does not flood the log.
    void warnOnce(const QString &text)
    {
        if (m_warned)
            return;
        m_warned = true;
        qCInfo(lcQueue).noquote() << "no file events for" << QString::fromLocal8Bit(m_folder) << "(" << text
                                  << "): the queue is looked at every tick";
    }

    // The socket notifier is dropped before the descriptor is closed, so it never watches a closed
    // descriptor; m_warned stays as it is.
    void stop()
    {
        m_notifier.reset();
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        m_watch = -1;
    }

    // Reads until the non-blocking descriptor has nothing left, walking each buffer event by
    // event: each event is its fixed header plus len bytes of name.
    void readEvents()
    {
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
                } else if (event->len > 0 && (event->mask & (IN_CLOSE_WRITE | IN_MOVED_TO))) {
                    emit finished(QByteArray(event->name));
                }
            }
        }
        // stop waits until the loop has ended because it closes m_fd, which the loop is still
        // reading.
        if (lost)
            stop();
    }

    QByteArray m_folder;
    int m_fd = -1;
    int m_watch = -1;
    bool m_warned = false;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace

// On Linux the inotify notifier is always returned; active() tells whether watching actually
// works.
std::unique_ptr<FolderNotifier> FolderNotifier::create(const QString &folder)
{
    return std::make_unique<InotifyNotifier>(folder);
}

} // namespace zorv
