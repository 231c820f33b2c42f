#include "app/queuelock.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace zorv {

namespace {

// The name of the lock file inside a queue whose folder cannot be locked
// itself (network file systems lock only files open for writing).
constexpr char LockFileName[] = "/.zorvprinter.lock";

bool locked(int fd, int *error)
{
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        return true;
    *error = errno;
    return false;
}

} // namespace

QueueLock::~QueueLock()
{
    release();
}

void QueueLock::release()
{
    if (m_fd >= 0)
        ::close(m_fd); // closing the last descriptor releases the lock
    m_fd = -1;
    m_state = State::Unlocked;
}

QueueLock::State QueueLock::tryAcquire(const QString &folder, QString *error)
{
    if (m_state == State::Acquired)
        return m_state;
    release();
    const QByteArray path = QFile::encodeName(folder);
    const int dirFd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return m_state = State::Unlocked;
    int e = 0;
    if (locked(dirFd, &e)) {
        m_fd = dirFd;
        return m_state = State::Acquired;
    }
    ::close(dirFd);
    if (e == EWOULDBLOCK)
        return m_state = State::HeldByOther;
    const int fileFd = ::open((path + LockFileName).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fileFd >= 0 && locked(fileFd, &e)) {
        m_fd = fileFd;
        return m_state = State::Acquired;
    }
    if (fileFd < 0)
        e = errno;
    else
        ::close(fileFd);
    if (e == EWOULDBLOCK)
        return m_state = State::HeldByOther;
    if (error)
        *error = QString::fromLocal8Bit(std::strerror(e));
    return m_state = State::Unavailable;
}

} // namespace zorv
