#include "queue/queuelock.h"

#include <QFile>
#include <QRandomGenerator>
#include <QSysInfo>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zorv {

namespace {

// What a lock file says about its watcher.
struct LockInfo {
    QString host;
    qint64 pid = 0;
    QString user;
    QDateTime heartbeat;
    QByteArray token;
    bool valid = false;
};

LockInfo parse(const QByteArray &text)
{
    LockInfo info;
    const QList<QByteArray> lines = text.split('\n');
    if (lines.value(0) != "ZorvPrinter")
        return info;
    for (const QByteArray &line : lines) {
        const qsizetype eq = line.indexOf('=');
        if (eq <= 0)
            continue;
        const QByteArray key = line.left(eq);
        const QByteArray value = line.mid(eq + 1);
        if (key == "host")
            info.host = QString::fromUtf8(value);
        else if (key == "pid")
            info.pid = value.toLongLong();
        else if (key == "user")
            info.user = QString::fromUtf8(value);
        else if (key == "heartbeat")
            info.heartbeat = QDateTime::fromString(QString::fromLatin1(value), Qt::ISODate);
        else if (key == "token")
            info.token = value;
    }
    info.valid = !info.host.isEmpty() && info.pid > 0 && info.heartbeat.isValid() && !info.token.isEmpty();
    return info;
}

// A small file read whole; *exists false when there is none.
QByteArray readSmall(const QByteArray &path, bool *exists, QDateTime *modified = nullptr)
{
    *exists = true;
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        *exists = errno != ENOENT;
        return {};
    }
    struct stat st {};
    if (modified && ::fstat(fd, &st) == 0)
        *modified = QDateTime::fromSecsSinceEpoch(st.st_mtim.tv_sec, Qt::UTC);
    QByteArray text(4096, '\0');
    const ssize_t n = ::read(fd, text.data(), size_t(text.size()));
    ::close(fd);
    text.resize(n > 0 ? n : 0);
    return text;
}

QString userName()
{
    if (const passwd *user = ::getpwuid(::geteuid()))
        return QString::fromLocal8Bit(user->pw_name);
    return QString::number(::geteuid());
}

QString describe(const LockInfo &info)
{
    if (!info.valid)
        return QStringLiteral("iný ZorvPrinter");
    return QStringLiteral("ZorvPrinter na počítači %1 (proces %2, používateľ %3), naposledy sa ozval %4")
        .arg(info.host)
        .arg(info.pid)
        .arg(info.user.isEmpty() ? QStringLiteral("?") : info.user,
             info.heartbeat.toLocalTime().toString(QStringLiteral("d.M.yyyy hh:mm:ss")));
}

// Whether the watcher a lock file names has ended without removing it.
bool abandoned(const LockInfo &info, const QDateTime &modified, bool folderLocked)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (!info.valid) {
        // Being written, or not ours to read: only its age tells.
        return modified.isValid() && modified.msecsTo(now) > QueueLock::StaleMs;
    }
    // This very process, which could not remove it before (a file server
    // that did not answer), or a watcher of this machine that is gone. Only
    // while this process holds the folder's own lock: a live one watching
    // through this path would hold it.
    if (folderLocked && info.host == QSysInfo::machineHostName() &&
        (info.pid == ::getpid() || (::kill(pid_t(info.pid), 0) != 0 && errno == ESRCH)))
        return true;
    // A heartbeat ahead of this clock (another machine's clock) is fresh.
    return info.heartbeat.msecsTo(now) > QueueLock::StaleMs;
}

} // namespace

QueueLock::QueueLock()
{
    m_heartbeat.setInterval(HeartbeatMs);
    QObject::connect(&m_heartbeat, &QTimer::timeout, [this] { heartbeat(); });
}

QueueLock::~QueueLock()
{
    release();
}

QByteArray QueueLock::content() const
{
    return "ZorvPrinter\nhost=" + QSysInfo::machineHostName().toUtf8() + "\npid=" + QByteArray::number(::getpid()) +
           "\nuser=" + userName().toUtf8() + "\nstarted=" + m_started.toString(Qt::ISODate).toLatin1() +
           "\nheartbeat=" + QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toLatin1() + "\ntoken=" + m_token +
           "\n";
}

bool QueueLock::stillOurs() const
{
    bool exists = false;
    const QByteArray text = readSmall(m_lockPath, &exists);
    if (!exists)
        return false;
    // A read that fails (a share that does not answer for a moment) is no
    // sign of a successor.
    if (text.isEmpty())
        return true;
    return parse(text).token == m_token;
}

void QueueLock::heartbeat()
{
    if (m_fileFd < 0)
        return;
    const QByteArray text = content();
    if (::pwrite(m_fileFd, text.constData(), size_t(text.size()), 0) == ssize_t(text.size())) {
        [[maybe_unused]] const int truncated = ::ftruncate(m_fileFd, text.size());
        ::fsync(m_fileFd);
    }
}

void QueueLock::release()
{
    m_heartbeat.stop();
    if (m_fileFd >= 0) {
        // Only our own: a successor's lock file stays. Closed first: a file
        // server refuses to delete a file that is open, even by its remover.
        const bool ours = stillOurs();
        ::close(m_fileFd);
        if (ours)
            ::unlink(m_lockPath.constData());
    }
    m_fileFd = -1;
    if (m_dirFd >= 0)
        ::close(m_dirFd); // closing the last descriptor releases the lock
    m_dirFd = -1;
    m_state = State::Unlocked;
}

QueueLock::State QueueLock::tryAcquire(const QString &folder, QString *error)
{
    if (m_state == State::Acquired && folder == m_folder) {
        if (m_fileFd < 0 || stillOurs())
            return m_state;
        // Taken over by a successor: its lock file stays, ours is gone.
        bool exists = false;
        m_holder = describe(parse(readSmall(m_lockPath, &exists)));
        ::close(m_fileFd);
        m_fileFd = -1;
        release();
        return m_state = State::HeldByOther;
    }
    release();
    m_folder = folder;
    m_holder.clear();
    m_lockPath = QFile::encodeName(folder) + '/' + QFile::encodeName(FileName);
    const int dirFd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return m_state = State::Unlocked;
    bool folderLocked = ::flock(dirFd, LOCK_EX | LOCK_NB) == 0;
    if (!folderLocked && errno == EWOULDBLOCK) {
        ::close(dirFd);
        bool exists = false;
        const LockInfo info = parse(readSmall(m_lockPath, &exists));
        m_holder = info.valid ? describe(info) : QStringLiteral("iný ZorvPrinter na tomto počítači");
        return m_state = State::HeldByOther;
    }
    if (folderLocked)
        m_dirFd = dirFd;
    else
        ::close(dirFd);

    int e = 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int fd = ::open(m_lockPath.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0) {
            m_fileFd = fd;
            m_started = QDateTime::currentDateTimeUtc();
            m_token = QByteArray::number(QRandomGenerator::system()->generate64(), 16);
            heartbeat();
            m_heartbeat.start();
            return m_state = State::Acquired;
        }
        e = errno;
        if (e != EEXIST)
            break;
        bool exists = false;
        QDateTime modified;
        const QByteArray text = readSmall(m_lockPath, &exists, &modified);
        if (!exists)
            continue; // its watcher ended just now
        const LockInfo info = parse(text);
        if (!abandoned(info, modified, folderLocked)) {
            m_holder = describe(info);
            release();
            return m_state = State::HeldByOther;
        }
        // Left over: removed only while it still says what was judged.
        m_holder = describe(info);
        bool still = false;
        if (readSmall(m_lockPath, &still) == text)
            ::unlink(m_lockPath.constData());
    }
    if (folderLocked) {
        // A queue this user may read but not change: no other watcher can
        // claim its reports either, and this machine's lock holds.
        return m_state = State::Acquired;
    }
    if (error)
        *error = QString::fromLocal8Bit(std::strerror(e));
    return m_state = State::Unavailable;
}

} // namespace zorv
