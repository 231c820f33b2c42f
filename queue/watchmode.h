#pragma once

#include "queue/printedmemory.h"
#include "queue/printjournal.h"
#include "queue/printworker.h"
#include "queue/queuelock.h"
#include "enqueue/reportnames.h"
#include "queue/reportqueue.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

namespace zorv {

// The queue watcher without any window (zorvprinter --watch): every report
// that its writer has finished is printed without a dialog and deleted once
// the printer has accepted it. Before it is printed a report is claimed:
// moved into the queue's working folder TLAC, so that the writer's next
// report under the same name is a report of its own, and so that only the
// file that was printed is ever deleted. A report that fails to load goes to
// the queue's subfolder CHYBY, so that it is neither printed half nor tried
// again forever. In a queue the watcher may read but not change, a printed
// report is remembered and printed again only when it changes. Everything it
// does is told to its log, one line per event.
class WatchMode final : public QObject {
    Q_OBJECT

public:
    enum class LogLevel { Info, Error };
    using Logger = std::function<void(LogLevel level, const QString &line)>;

    struct Options {
        // Pause between looks at a queue with nothing ready.
        int intervalMs = 1500;
        // Pause after a printer refused a job, before the report is tried
        // again; after a print process crashed, the pause of that report
        // alone (the others print meanwhile).
        int retryMs = 30000;
        // How long a report being printed may still take when the watcher is
        // asked to stop; then its job is broken off and the report stays.
        int stopGraceMs = 3000;
        ReportQueue::Options queue;
        // Where printed reports that could not leave the queue are remembered;
        // empty: only while the watcher runs.
        QString memoryFile;
        // Say once, at the first look at the folder, which writers are seen.
        bool tellVisibility = false;
    };

    // The queue's subfolder for reports that failed to load (a name DOS can read).
    static inline const QString ErrorFolder = QStringLiteral("CHYBY");
    // The queue's subfolder for reports claimed for printing.
    static inline const QString WorkFolder = QStringLiteral("TLAC");

    // The watcher owns printer.
    WatchMode(const QString &queueFolder, std::unique_ptr<ReportPrinter> printer, Options options,
              QObject *parent = nullptr);
    ~WatchMode() override;

    QString queueFolder() const { return m_queue.folder(); }
    ReportQueue &queue() { return m_queue; }
    void setLogger(Logger logger) { m_log = std::move(logger); }

    // Starts watching; the first look comes at once.
    void start();
    // Stops once the report being printed is done, or after stopGraceMs with
    // that report left in the queue; emits finished() once stopped.
    void stop();
    bool stopping() const { return m_stopping; }
    bool printing() const { return m_current.has_value(); }

signals:
    void reportPrinted(const QString &name, quint32 pages);
    void reportRejected(const QString &name, const QString &movedTo, const QString &reason);
    void printFailed(const QString &name, const QString &reason);
    void finished();

private:
    // The report being printed: where it came from and the file the job reads.
    struct Current {
        QueuedReport report;
        QString claimedPath; // in TLAC; empty when printed in place
        QString copyPath;    // a private copy of a report printed in place
        QByteArray tag;      // the attempt's mark (its journal entry when claimed)
        int job = 0;         // the job the printing system created for it, once known
        QString jobFolder;   // where its print process writes
    };

    void log(LogLevel level, const QString &line) const;
    void tick();
    void schedule(int ms);
    bool lockQueue();
    bool workFolderUsable() const;
    // Forgets what is remembered of reports that are no longer there.
    void forgetWhatLeft();
    // Removes printed reports of TLAC that someone held open before.
    void retryRemovals();
    enum class Claim { Claimed, Copied, InUse, Failed };
    // Moves a report into TLAC (or, in a queue the watcher may not change,
    // copies it) for printing.
    Claim claim(const QueuedReport &report, bool claimable, Current *out);
    void startPrinting(Current current);
    void onJobCreated(int job);
    void onPrinted(const PrintOutcome &outcome);
    // After the first lock of a run: what an earlier watcher of this queue
    // left (its journal, its print processes' job files).
    void takeOverFromEarlierRun();
    // The folder of this run's print processes' job files, made on first use.
    QString runFolder();
    // Whether a report waits after its print process crashed.
    bool backedOff(const QueuedReport &report) const;
    // Tells once that the journal cannot be written.
    void tellJournalError();
    // pages: what was printed, for the log ("3 strany").
    void afterPrinted(const Current &current, const QString &pages);
    // Removes a claimed report whose job the printer has accepted.
    void removePrinted(const Current &current, const QString &pages);
    // How the printed-reports memory names a report of TLAC: "TLAC/NAME".
    QByteArray workKey(const QueuedReport &report) const;

    void afterLoadFailed(const Current &current, const QString &reason);
    void dropEmpty(const Current &current);
    // Leaves a report that cannot leave the queue where the user looks for
    // it, not taken again while it stays the same.
    void holdBack(const Current &current);
    void removeWorkFolderIfEmpty() const;
    // Puts a claimed report back into the queue; returns where it is now.
    QString giveBack(const Current &current, bool tell = true);
    void finishStop();
    bool stuck(const QueuedReport &report) const;
    bool alreadyPrinted(const QueuedReport &report);

    ReportQueue m_queue;
    // The working folder TLAC, looked at for reports claimed before.
    ReportQueue m_work;
    std::unique_ptr<ReportPrinter> m_printer;
    Options m_options;
    Logger m_log;
    QTimer m_timer;
    QTimer m_stopGrace;
    QueueLock m_lock;
    PrintedMemory m_memory;
    PrintJournal m_journal;
    bool m_tookOver = false;
    bool m_toldJournalError = false;
    // This run's job files (print processes, copies), under the temporary folder.
    std::unique_ptr<QTemporaryDir> m_run;
    quint64 m_jobsStarted = 0;
    std::optional<Current> m_current;
    bool m_started = false;
    bool m_stopping = false;
    // Why the queue cannot be watched, as last told; empty while it can.
    QString m_folderProblem;
    bool m_lockTold = false;
    bool m_toldVisibility = false;
    int m_nextPause = 0;
    // Reports that were dealt with but could not leave the queue, by path:
    // not taken again while they stay unchanged.
    QHash<QByteArray, FileIdentity> m_stuck;
    // Printed reports that someone held open when they were to be removed,
    // by path: removed at a later look, never printed again.
    QHash<QByteArray, FileIdentity> m_toRemove;
    // Reports whose failed claim has been told.
    QSet<QByteArray> m_toldClaimErrors;
    // Reports whose stay in the queue has been told.
    QSet<QByteArray> m_toldStays;
    // What the print processes said about the settings, told once each.
    QSet<QString> m_toldWarnings;
    // Reports whose print process crashed, with how often: such a report is
    // set aside after the third time instead of being tried for ever.
    QHash<QByteArray, int> m_crashes;
    // Reports whose print process crashed, by path: not tried again before
    // the time (ms since the epoch) while they stay the same.
    struct Backoff {
        FileIdentity identity;
        qint64 untilMs = 0;
    };
    QHash<QByteArray, Backoff> m_backoff;
};

// Moves a report that failed to load into the queue's subfolder CHYBY,
// creating it when needed. A name that is taken there gets a number
// (REPORT~1.TXT, REPORT~2.TXT, ...); nothing is overwritten. Returns the new
// path, or an empty string with the reason in *error.
QString MoveToErrorFolder(const QString &queueFolder, const QString &reportPath, QString *error);

// A subfolder of the queue, made when missing, with the queue folder's own
// permissions but never more than the owner's group may have (0770; the
// set-group-ID bit is kept), whatever the umask. It must be a real folder of
// the queue: a link in its place would carry reports out of the queue.
// Returns its path, or an empty string with the reason in *error.
QString QueueSubfolder(const QString &queueFolder, const QString &name, QString *error);

// Renames a file to a free name in a folder (name, then NumberedName 1, 2,
// ...) without ever replacing a file there. ownFolder: only the watcher puts
// files into folder, so that where the file system cannot rename without
// replacing (an SMB mount), a free name may be taken by a plain rename.
// Returns the new path, or an empty string with errno set.
QString RenameToFreeName(const QByteArray &from, const QString &folder, const QString &name, bool ownFolder);

// The start of the names of the folders that watchers of queueFolder keep
// their print processes' job files in, in the temporary folder
// ("zorvprinter-watch-<hash of the queue's path>-"): a watcher removes
// those of earlier runs (killed before they could) when it starts.
QString JobFolderPrefix(const QString &queueFolder);

// zorvprinter --watch: watches queueFolder until SIGTERM, SIGINT or SIGHUP
// and returns the exit code (0 after a stop by signal). printArguments are
// given to each print process after the report (--dir, --printer).
// settleSeconds: how long a report whose writer cannot be seen must stay the same.
int RunWatch(const QString &queueFolder, const QString &programFolder, const QStringList &printArguments,
             const QString &printerName, int settleSeconds);

} // namespace zorv
