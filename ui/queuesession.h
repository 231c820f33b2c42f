#pragma once

#include "ui/platform/windowservice.h"
#include "queue/queuelock.h"
#include "queue/reportqueue.h"
#include "settings/params.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>
#include <optional>

namespace zorv {

// The queue watcher of the window, without any widget: it owns the queue,
// its lock and its timer, remembers the DOS application's window, decides at
// every tick whether a report is taken, and deletes, erases and copies
// reports. The window shows what it says through its signals.
//
// A report that is shown is known by its identity: closing the window
// deletes it only while it is still the file that was read, so that a DOS
// application that prints every report under the same name never loses the
// next one.
class QueueSession final : public QObject {
    Q_OBJECT

public:
    struct Options {
        QString programFolder;
        int tickInterval = 1500;
        ReportQueue::Options queue;
    };

    // What a request to copy a test page came to.
    enum class CopyResult { Copied, NoSource, Failed };

    // The session owns the window service (none: one that does nothing).
    QueueSession(Options options, std::unique_ptr<WindowService> windows, const TParamRec &params,
                 QObject *parent = nullptr);
    // Gives the DOS application's window back if it is still held.
    ~QueueSession() override;

    // The settings the session acts on after the user changed them
    // (minimising the DOS application's window when a report is taken).
    void applySettings(const TParamRec &params);

    // The queue folder with its trailing separator, as the caption shows it.
    QString queuePath() const;
    // Where the test pages are: the queue's path with its own "Temp" (the
    // last "temp" in it, in any case) replaced by "DEF".
    QString testPageFolder() const;
    ReportQueue &queue() { return m_queue; }
    QTimer &timer() { return m_timer; }

    // TimerTimer: one look at the queue.
    void TimerTimer();

    // The report shown (or being composed), if any.
    const std::optional<QueuedReport> &shownReport() const { return m_shown; }
    // Its path, for the caption; empty when none.
    QString shownPath() const { return m_shown ? m_shown->path : QString(); }
    // ReportFileExists: the shown report is still in the queue.
    bool shownReportExists() const;
    // The shown report as it was read (a load or a reload).
    void reportRead(const FileIdentity &identity);
    // Deletes the shown report if it is still the file that was read, and
    // forgets it. Returns whether a file was deleted.
    bool deleteShownReport();
    // Forgets the shown report and leaves its file (the program ends).
    void forgetShownReport()
    {
        m_shown.reset();
        m_shownCheck.stop();
    }

    // The window that was in front when the report came (PWHandle).
    ForeignWindow dosWindow() const { return m_dosWindow; }
    // Gives the DOS application's window back: restored and with the focus.
    void restoreDosWindow();
    // The same, unless it has been given back already: whenever the program
    // lets go of it (also when it ends), the DOS window must not stay minimised.
    void releaseDosWindow();

    // While a report is shown: looks whether its file has changed since it
    // was read and is finished again (its writer may have closed it and
    // appended more); then shownReportChanged() is emitted.
    void checkShownReport();

    // itEraseFilesClick: deletes every waiting report; the shown document's
    // file goes too (its pages stay in the window).
    void eraseQueue();
    bool testPageAvailable(const QString &name) const;
    CopyResult copyTestPage(const QString &name);

signals:
    void folderMissing(const QString &queuePath);
    // The queue folder is there, but cannot be read or written: why.
    void folderUnreachable(const QString &queuePath, const QString &reason);
    // Another program watches the queue (holder says which): nothing is taken.
    void queueTakenByOther(const QString &queuePath, const QString &holder);
    void waiting();
    // How many reports wait in the queue besides the one shown.
    void queueCounted(int waiting);
    // The shown report's file was changed and finished again.
    void shownReportChanged();
    // A report has been taken; the window shows and composes it.
    void reportTaken(const QueuedReport &report);
    void notice(const QString &text);

private:
    Options m_options;
    std::unique_ptr<WindowService> m_windows;
    // Settings the session acts on; the window hands in new ones
    // (applySettings) when the user changes them.
    bool m_minimizeDosWindow = true;
    ReportQueue m_queue;
    QueueLock m_lock;
    QTimer m_timer;
    std::optional<QueuedReport> m_shown;
    ForeignWindow m_dosWindow = 0;
    // The DOS window has been taken (minimised, or its focus taken) and not
    // given back yet.
    bool m_dosWindowHeld = false;
    QTimer m_shownCheck;
};

} // namespace zorv

Q_DECLARE_METATYPE(zorv::QueuedReport)
