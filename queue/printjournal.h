#pragma once

#include "queue/reportqueue.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <functional>
#include <optional>

namespace zorv {

// What watch mode handed to the printing system, kept in a small file of the
// queue's working folder (TLAC/.zorvprinter.dennik) so that it outlives the
// watcher. Before a claimed report's print process starts, the attempt is
// written down with a tag of its own (the job the process creates carries
// it); once the scheduler has created the job, and before the job gets its
// document, the job's id is written down; when the report leaves the
// working folder, its entry goes. A watcher that starts after a crash (its
// own, or the machine's) finds there which claimed report may already be in
// the printing system, and asks the scheduler before printing it again.
//
// One line per fact, appended (a crash in the middle of a line leaves a line
// that is not read): "T tag size mtime name" when an attempt begins, "J tag
// job" when the job exists, "D tag" when the report is gone. The file goes
// when no report is left in it.
class PrintJournal final {
public:
    static inline const QString FileName = QStringLiteral(".zorvprinter.dennik");

    // An attempt to print one claimed report.
    struct Attempt {
        QByteArray tag;
        int job = 0;          // the job the printing system created for an earlier attempt; 0: none known
        bool earlier = false; // the report was tried before (by this watcher or an earlier one)
    };

    // workFolder: the queue's working folder, where the file lives.
    explicit PrintJournal(QString workFolder);

    // Reads what was written before (by this watcher or one that ended
    // without cleaning up); entries whose report is no longer in the working
    // folder, as present tells, are dropped.
    using Present = std::function<bool(const QByteArray &rawName, const FileIdentity &identity)>;
    void load(const Present &present);
    // The attempt to print a report of the working folder now: the tag it
    // had before, or a new one, written down before this returns.
    Attempt begin(const QueuedReport &report);
    // The printing system has created job for the attempt with tag.
    void jobCreated(const QByteArray &tag, int job);
    // The report of that attempt has left the working folder.
    void finished(const QByteArray &tag);
    // Finishes the entries whose report is no longer there.
    void keepOnly(const Present &present);
    qsizetype size() const { return m_entries.size(); }

    // Why the file could not be written, since the last call; empty when it could.
    QString takeError() { return std::exchange(m_error, {}); }

private:
    struct Entry {
        QByteArray rawName;
        qint64 size = -1;
        qint64 modifiedNs = 0;
        int job = 0;
    };
    QByteArray path() const;
    void append(const QByteArray &lines);
    // Writes the file whole; where that fails, appends the facts (unless on
    // a share, where appends are not made).
    void rewrite(bool appendOnFailure = true);

    QString m_folder;
    QHash<QByteArray, Entry> m_entries; // by tag
    int m_linesWritten = 0;
    QString m_error;
    // Whether the working folder is on a network share (told at the first write).
    std::optional<bool> m_network;
};

} // namespace zorv
