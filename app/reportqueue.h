#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace zorv {

// The queue folder a DOS application prints into: every entry whose name
// ends in ".txt" in any case is a report. The queue also knows when a report
// is complete: a DOS application writes its report over a while, and a file
// taken too early would be shown half and then deleted with the rest unread.
class ReportQueue final {
public:
    using Clock = std::function<QDateTime()>;

    // How long a report must have been left alone before it is taken.
    static constexpr qint64 SettleMs = 1000;

    explicit ReportQueue(QString folder, Clock clock = {});

    QString folder() const { return m_folder; }
    bool folderExists() const;

    // Names of the entries that look like reports, files and (when asked
    // for) folders alike, in name order.
    QStringList entries(bool includeFolders = true) const;

    // The first report that is ready to be taken: one not modified within
    // the last second whose size has not changed since the previous look.
    // Every call is a look: sizes are remembered for the next one. Entries
    // for which skip returns true are passed over (a report that has been
    // dealt with but could not leave the queue must not block the others).
    std::optional<QString> takeReady(bool includeFolders = true,
                                     const std::function<bool(const QString &name)> &skip = {});

    // The full path of an entry of the queue.
    QString pathOf(const QString &name) const;

private:
    QString m_folder;
    Clock m_clock;
    struct SeenSize {
        qint64 size = 0;
        QDateTime since; // the first look that saw this size
    };
    QHash<QString, SeenSize> m_lastSizes;
};

} // namespace zorv
