#pragma once

#include "app/fileactivity.h"
#include "report/reportfile.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <functional>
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
};

// The queue folder a DOS application prints into. Every regular file whose
// name ends in ".txt" in any case is a report; folders, links, FIFOs and
// devices named like one are not (a link in a shared queue would print a
// file from elsewhere, a FIFO would hang whoever opens it).
//
// The queue also knows when a report is finished, so that it is never taken
// half written:
// - a report that a process of this machine holds open for writing is not
//   finished, however long its writer pauses (a DOS emulator keeps what DOS
//   writes in its own buffer and the file sits at 0 bytes until DOS closes it);
// - a report whose writer has closed it is finished at once (the folder's
//   file events say so, and wake the owner through writerFinished());
// - otherwise (a writer this user cannot see: another user's process, a
//   network share written from another machine) a report is finished when it
//   has not been modified for a second and its size has not changed since
//   the previous look.
// Every decision is logged in the category zorv.queue at debug level.
class ReportQueue final : public QObject {
    Q_OBJECT

public:
    using Clock = std::function<QDateTime()>;
    // Which of the files (by identity) a process holds open for writing.
    using WriterFinder = std::function<QList<std::optional<OpenWriter>>(const QList<FileIdentity> &files)>;

    struct Options {
        Clock clock;              // none: the system clock
        WriterFinder findWriters; // none: the processes of this machine
        bool fileEvents = true;   // off: only the settle rule, looked at by the owner's ticks
    };

    // How long a report must have been left alone before it is taken when
    // its writer cannot be seen.
    static constexpr qint64 SettleMs = 1000;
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

    // The reports in the folder, in name order. Entries named like reports
    // that are not regular files are told once each through notice().
    QList<QueuedReport> reports();

    // The first finished report that skip does not pass over (reports that
    // have been dealt with but could not leave the queue must not block the
    // others). Every call is a look: sizes are remembered for the next one.
    std::optional<QueuedReport> takeReady(const std::function<bool(const QueuedReport &)> &skip = {});
    // The same for reports the caller has just listed with reports().
    std::optional<QueuedReport> takeReady(const QList<QueuedReport> &listed,
                                          const std::function<bool(const QueuedReport &)> &skip);

    // The path of a name in the folder, for showing.
    QString pathOf(const QString &name) const;

    // A process of this machine that holds the report open for writing, if
    // one can be seen.
    std::optional<OpenWriter> writerOf(const QueuedReport &report) const;

signals:
    // A writer has finished a report: look now rather than at the next tick.
    void writerFinished();
    // Something the owner's log should say (once per entry).
    void notice(const QString &text);

private:
    void onFinished(const QByteArray &rawName);
    void decide(const QueuedReport &report, const QString &reason);

    QString m_folder;
    QByteArray m_nativeFolder;
    Options m_options;
    std::unique_ptr<FolderNotifier> m_notifier;
    QTimer m_wake;
    struct SeenSize {
        qint64 size = 0;
        QDateTime since; // the first look that saw this size
    };
    QHash<QByteArray, SeenSize> m_lastSizes;
    // The identity a report had when its writer closed it.
    QHash<QByteArray, FileIdentity> m_closed;
    // The last reason given for each report, so that the log tells changes only.
    QHash<QByteArray, QString> m_reasons;
    QSet<QByteArray> m_noticed;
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
