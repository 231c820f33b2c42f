#pragma once

#include "app/commandline.h"
#include "app/reportqueue.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>

namespace zorv {

// The queue watcher without any window (zorvprinter --watch): every report
// that has settled in the queue is printed without a dialog and deleted once
// the printer has accepted it. A report that fails to load goes to the
// queue's subfolder CHYBY, so that it is neither printed half nor tried again
// forever. Folders named like reports are left alone. Everything it does is
// told to its log, one line per event.
class WatchMode final : public QObject {
    Q_OBJECT

public:
    // Prints one report file; the watcher's only way to a printer.
    using ReportPrinter = std::function<PrintOutcome(const QString &path)>;
    enum class LogLevel { Info, Error };
    using Logger = std::function<void(LogLevel level, const QString &line)>;

    struct Options {
        // Pause between looks at a queue with nothing ready.
        int intervalMs = 1500;
        // Pause after a printer refused a job, before the report is tried again.
        int retryMs = 30000;
        ReportQueue::Clock clock;
    };

    // The queue's subfolder for reports that failed to load (a name DOS can read).
    static inline const QString ErrorFolder = QStringLiteral("CHYBY");

    WatchMode(const QString &queueFolder, ReportPrinter printer, Options options, QObject *parent = nullptr);

    QString queueFolder() const { return m_queue.folder(); }
    void setLogger(Logger logger) { m_log = std::move(logger); }

    // Starts watching; the first look comes at once.
    void start();
    // Stops after the report being handled (printing is never broken off);
    // emits finished() once stopped.
    void stop();
    bool stopping() const { return m_stopping; }

    // One look at the queue: handles at most one ready report. Returns the
    // pause until the next look, in milliseconds.
    int tick();

signals:
    void reportPrinted(const QString &name, quint32 pages);
    void reportRejected(const QString &name, const QString &movedTo, const QString &reason);
    void printFailed(const QString &name, const QString &reason);
    void finished();

private:
    struct Stuck {
        qint64 size;
        QDateTime modified;
    };
    void log(LogLevel level, const QString &line) const;
    void handle(const QString &name);
    void holdBack(const QString &name);
    bool heldBack(const QString &name) const;
    void schedule(int ms);

    ReportQueue m_queue;
    ReportPrinter m_print;
    Options m_options;
    Logger m_log;
    QTimer m_timer;
    bool m_stopping = false;
    bool m_folderMissing = false;
    int m_nextPause = 0;
    // Reports that were dealt with but could not leave the queue (a folder
    // without write permission): not taken again while they stay unchanged.
    QHash<QString, Stuck> m_stuck;
};

// Moves a report that failed to load into the queue's subfolder CHYBY,
// creating it when needed. A name that is taken there gets a number
// (REPORT~1.TXT, REPORT~2.TXT, ...); nothing is overwritten. Returns the new
// path, or an empty string with the reason in *error.
QString MoveToErrorFolder(const QString &queueFolder, const QString &name, QString *error);

// A name for the n-th report of that name in the error folder: n = 0 keeps
// it; otherwise the stem gets ~n, shortened so that a DOS name (8.3) stays one.
QString NumberedName(const QString &name, int n);

// zorvprinter --watch: watches queueFolder until SIGTERM or SIGINT and
// returns the exit code (0 after a stop by signal).
int RunWatch(const QString &queueFolder, const WatchMode::ReportPrinter &printer, const QString &printerName);

} // namespace zorv
