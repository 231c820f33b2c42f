#pragma once

#include "queue/fileactivity.h"
#include "report/reportfile.h"
#include "settings/params.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace zorv {

// One report in the queue, as it was when it was looked at.
struct QueuedReport {
    QString name;          // as the user reads it (a DOS name in code page 852 decoded)
    QByteArray rawName;    // as the file system holds it
    QString path;          // the folder and name, for showing
    QByteArray nativePath; // the folder and raw name, for opening, renaming and deleting
    FileIdentity identity;
    // Whether no process can still be writing it. False only for a report
    // taken early (Unseen::TakeEarly) whose writer cannot be ruled out.
    bool writerRuledOut = true;
};

// The queue folder a DOS application prints into. Every regular file whose
// name ends in ".txt" in any case is a report; folders, links, FIFOs and
// devices named like one are not (a link in a shared queue would print a
// file from elsewhere, a FIFO would hang whoever opens it).
//
// The queue also knows when a report is finished, so that it is never taken
// half written. First, as ever, a report must look finished: its writer has
// closed it (the folder's file events say so, and wake the owner through
// writerFinished()), or it has not been modified for a second. Then the
// writers are asked for:
// - the kernel refuses a read lease on a file that any process, of any
//   user, holds open for writing: where it grants one (the report is this
//   user's file, or this process has CAP_LEASE) the answer is certain;
// - otherwise the processes of this machine that this user may read
//   (/proc/<pid>/fd): a report one of them holds open for writing waits,
//   however long its writer pauses (a DOS emulator keeps what DOS writes in
//   its own buffer and the file sits at 0 bytes until DOS closes it); when
//   every process could be read, none holding it means none;
// - a writer that still cannot be ruled out (another user's file when this
//   user cannot read that user's processes, a folder on a network or FUSE
//   file system that other machines write) is waited for: the report is
//   taken once it has stayed the same (size and modification time) for
//   settleMs by this machine's clock, and a report of 0 bytes for at least
//   a minute (a DOS emulator on a mapped share holds its report at 0 bytes
//   while DOS computes it).
// Every decision is logged in the category zorv.queue at debug level.
class ReportQueue final : public QObject {
    Q_OBJECT

public:
    using Clock = std::function<QDateTime()>;
    // Which of the files (by identity) a process holds open for writing.
    using WriterFinder = std::function<WriterLook(const QList<FileIdentity> &files)>;
    // Whether the kernel knows of a writer of one file (see ProbeLease).
    using LeaseProbe = std::function<LeaseAnswer(const QByteArray &nativePath, const FileIdentity &identity)>;

    struct Options {
        Clock clock;              // none: the system clock
        WriterFinder findWriters; // none: the processes of this machine
        LeaseProbe probeLease;    // none: the kernel's leases
        bool fileEvents = true;   // off: only the settle rule, looked at by the owner's ticks
        // Whether other machines write the folder; none: told by its file system.
        std::optional<bool> network;
        // How long a report whose writer cannot be ruled out must stay the same.
        qint64 settleMs = qint64(DefaultSettleSeconds) * 1000;
    };

    // How long a report must have been left alone before its writers are
    // asked for.
    static constexpr qint64 SettleMs = 1000;
    // A report of 0 bytes whose writer cannot be ruled out waits at least this long.
    static constexpr qint64 EmptySettleMs = qint64(EmptySettleSeconds) * 1000;
    // The pause between a writer's close and the look it wakes: a writer that
    // closes a report and at once reopens it to append is then seen again.
    static constexpr int WakeDelayMs = 100;

    explicit ReportQueue(QString folder);
    ReportQueue(QString folder, Options options, QObject *parent = nullptr);
    ~ReportQueue() override;

    QString folder() const { return m_folder; }
    bool folderExists() const;
    // Whether a writer's close wakes the owner; otherwise only its ticks look.
    bool fileEventsActive() const;
    // Whether other machines may write the folder (a network or FUSE file
    // system): their writers are never seen.
    bool networkFolder() const;
    qint64 settleMs() const { return m_options.settleMs; }

    // One sentence for the user: which writers this process sees, and how
    // long the reports of the others wait.
    QString visibilityNote() const;

    // The reports in the folder, in name order. Entries named like reports
    // that are not regular files are told once each through notice().
    QList<QueuedReport> reports();
    // Brings what the queue knows of the folder up to date: where the
    // folder's file events tell what came, changed and went, only those
    // entries are looked at again; the whole folder is listed only at the
    // first look, after events were lost, when the folder was made anew or
    // something was mounted over it, and at every look where no events come
    // (a network folder, no inotify).
    void look();
    // Whether the last look found a report of that name (as the file system holds it).
    bool holds(const QByteArray &rawName) const { return m_folded.contains(rawName); }
    // The report of that name as the last look found it.
    std::optional<QueuedReport> find(const QByteArray &rawName) const;
    // How many times the whole folder has been listed.
    quint64 fullListings() const { return m_fullListings; }

    // What takeReady does with a report whose writer cannot be ruled out.
    enum class Unseen {
        Wait,      // it is not taken before it has settled
        TakeEarly, // it is taken as soon as it looks finished, with writerRuledOut false: the caller moves it
                   // where no new report lands (a writer that still has it open writes on into it) and prints
                   // it once it has settled there
    };

    // Looks (see look()) and returns the first finished report, in name
    // order, that skip does not pass over (reports that have been dealt with
    // but could not leave the queue must not block the others); with after,
    // the first such report behind that one, so that a caller taking several
    // in one look walks the folder once. What each report was is remembered
    // for the next look.
    std::optional<QueuedReport> takeReady(const std::function<bool(const QueuedReport &)> &skip = {},
                                          Unseen unseen = Unseen::Wait, const QueuedReport *after = nullptr);

    // The path of a name in the folder, for showing.
    QString pathOf(const QString &name) const;

signals:
    // A writer has finished a report: look now rather than at the next tick.
    void writerFinished();
    // Something the owner's log should say (once per entry).
    void notice(const QString &text);

private:
    // A report as the queue keeps it between looks.
    struct Entry {
        QueuedReport report;
        qint64 sinceMs = 0;    // when it was first seen as it is now, by the clock
        quint64 grewAt = 0;    // the look at which its size last changed
        bool writerHeld = false; // a writer held it at the last look, and no event has come for it since
    };
    // Name order: the name as the user reads it, folded to one case, then
    // the bytes, so that two names differing only in case keep one order.
    using Key = std::pair<QString, QByteArray>;

    void watchFolder();
    void onFinished(const QByteArray &rawName);
    void decide(const QueuedReport &report, const QString &reason);
    qint64 nowMs() const;
    // Whether the folder's events tell every change (a local folder watched by inotify).
    bool eventsTellAll() const;
    void listAll(qint64 now);
    void update(const QByteArray &rawName, qint64 now);
    void store(const QByteArray &rawName, const FileIdentity &identity, qint64 now);
    void forget(QByteArray rawName);
    // Tells once that an entry named like a report is none.
    void noticeNotAReport(const QByteArray &rawName, unsigned mode);

    QString m_folder;
    QByteArray m_nativeFolder;
    Options m_options;
    std::unique_ptr<FolderNotifier> m_notifier;
    QTimer m_wake;
    std::map<Key, Entry> m_entries;
    // The folded name of each report, by the name the file system holds.
    QHash<QByteArray, QString> m_folded;
    // Names an event came for since the last look.
    QSet<QByteArray> m_dirty;
    bool m_listAll = true;
    quint64 m_looks = 0;
    quint64 m_lastTakeLook = 0;
    quint64 m_watchesSeen = 0;
    quint64 m_fullListings = 0;
    // The folder as it was at the last look: another one is listed whole.
    quint64 m_folderDevice = 0;
    quint64 m_folderInode = 0;
    // The identity a report had when its writer closed it.
    QHash<QByteArray, FileIdentity> m_closed;
    // The last reason given for each report, so that the log tells changes only.
    QHash<QByteArray, QString> m_reasons;
    QSet<QByteArray> m_noticed;
    mutable std::optional<bool> m_network;
};

// What keeps a program from a queue folder that exists (permissions, an
// unchangeable folder, a file system mounted read-only), as the effective
// user of the calling thread meets it.
struct FolderAccess {
    bool readable = true; // the folder can be listed and its files opened
    bool writable = true; // reports can be added to it and removed from it
    QString problem;      // why not, for the user; empty when both hold
};
FolderAccess QueueFolderAccess(const QString &folder);

} // namespace zorv
