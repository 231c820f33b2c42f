#pragma once

#include "queue/reportqueue.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>

namespace zorv {

// The reports that were printed but could not leave the queue (a queue the
// watcher may read but not change): each by its name, identity and a hash
// of its content, kept in a small file of the program folder, so that such a
// report is printed again only when it has changed, also after a restart.
// A report touched without a change of its content is still the same one.
class PrintedMemory final {
public:
    static constexpr int MaxEntries = 500;

    // file: where the memory is kept; empty keeps it only while the program runs.
    explicit PrintedMemory(QString file);

    // Whether this report, as it is now, was printed already.
    bool contains(const QueuedReport &report);
    // Remembers a printed report with the hash of its content.
    void remember(const QueuedReport &report, const QByteArray &hash);
    // Forgets every report whose name the queue no longer holds.
    void keepOnly(const std::function<bool(const QByteArray &rawName)> &present);
    qsizetype size() const { return m_entries.size(); }
    // The names of the reports remembered.
    QList<QByteArray> names() const;

    // The hash of a file's content (SHA-256), or empty when it cannot be read.
    static QByteArray hashOf(const QByteArray &nativePath);

private:
    struct Entry {
        QByteArray rawName;
        FileIdentity identity;
        QByteArray hash;
    };
    void load();
    void save();

    QString m_file;
    QList<Entry> m_entries;
};

} // namespace zorv
