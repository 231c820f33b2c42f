#pragma once

#include <QString>

namespace zorv {

// One watcher per queue folder, whoever runs it (the window or watch mode,
// this user or another, through whatever path or link): a lock on the
// folder itself, taken without waiting and released by the system when the
// process ends, however it ends.
class QueueLock final {
public:
    enum class State {
        Unlocked,  // not tried yet, or the folder was missing
        Acquired,  // this process watches the queue
        HeldByOther,
        Unavailable, // the folder cannot be locked (a share without locks): watched unlocked
    };

    QueueLock() = default;
    ~QueueLock();
    QueueLock(const QueueLock &) = delete;
    QueueLock &operator=(const QueueLock &) = delete;

    // Tries to take the lock of folder; repeated calls after it was
    // acquired do nothing. *error tells why it is unavailable.
    State tryAcquire(const QString &folder, QString *error = nullptr);
    State state() const { return m_state; }
    bool watching() const { return m_state == State::Acquired || m_state == State::Unavailable; }
    void release();

private:
    int m_fd = -1;
    State m_state = State::Unlocked;
};

} // namespace zorv
