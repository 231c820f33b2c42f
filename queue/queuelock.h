#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QTimer>

namespace zorv {

// One watcher per queue folder, whoever runs it (the window or watch mode,
// this user or another, through whatever path, on this machine or another
// that reaches the queue over a share): two would print every report twice.
//
// Two locks, both taken without waiting:
// - flock on the folder itself, released by the system when the process
//   ends, however it ends; it holds on this machine only (a network file
//   system keeps such locks to the machine that takes them);
// - a lock file in the queue, created only where none is (O_EXCL, which a
//   file server decides for all its clients), naming the watcher's
//   machine, process and user and renewed every HeartbeatMs. A lock file
//   whose heartbeat is older than StaleMs, or whose process on this machine
//   is gone, is left over from a watcher that ended without removing it and
//   is taken over.
// The holder checks at every look that the lock file is still its own: a
// watcher that was taken over (frozen for minutes, a share cut off) stops
// taking reports rather than print beside its successor.
class QueueLock final {
public:
    enum class State {
        Unlocked,    // not tried yet, or the folder was missing
        Acquired,    // this process watches the queue
        HeldByOther, // holder() says who
        Unavailable, // the folder can be locked in neither way: watched unlocked
    };

    // The lock file's name in the queue (not a report: reports end in .txt).
    static inline const QString FileName = QStringLiteral(".zorvprinter.lock");
    static constexpr int HeartbeatMs = 30000;
    static constexpr qint64 StaleMs = 120000;

    QueueLock();
    ~QueueLock();
    QueueLock(const QueueLock &) = delete;
    QueueLock &operator=(const QueueLock &) = delete;

    // Tries to take the lock of folder. Once acquired, each call checks that
    // it is still held (HeldByOther when a successor took it over). *error
    // tells why it is unavailable.
    State tryAcquire(const QString &folder, QString *error = nullptr);
    State state() const { return m_state; }
    bool watching() const { return m_state == State::Acquired || m_state == State::Unavailable; }
    // Who holds the queue, for the user: "ZorvPrinter na počítači … (proces
    // …, používateľ …), naposledy sa ozval …", after HeldByOther; after
    // Acquired, whose abandoned lock file was taken over (empty: none).
    QString holder() const { return m_holder; }
    // Renews the lock file's heartbeat; called by its own timer while an
    // event loop runs, and by whoever wants it renewed now.
    void heartbeat();
    // Removes the lock file (when still this process's) and drops the lock.
    void release();

private:
    QByteArray content() const;
    bool stillOurs() const;

    QString m_folder;
    QByteArray m_lockPath;
    int m_dirFd = -1;
    int m_fileFd = -1;
    QByteArray m_token;
    QDateTime m_started;
    QString m_holder;
    QTimer m_heartbeat;
    State m_state = State::Unlocked;
};

} // namespace zorv
