#include "app/reportqueue.h"

#include <QDir>
#include <QFileInfo>

namespace zorv {

ReportQueue::ReportQueue(QString folder, Clock clock) : m_folder(std::move(folder)), m_clock(std::move(clock))
{
    if (!m_clock)
        m_clock = [] { return QDateTime::currentDateTimeUtc(); };
}

bool ReportQueue::folderExists() const
{
    return QFileInfo(m_folder).isDir();
}

QString ReportQueue::pathOf(const QString &name) const
{
    return QDir(m_folder).filePath(name);
}

QStringList ReportQueue::entries(bool includeFolders) const
{
    QDir dir(m_folder);
    // DOS writes upper-case names; hidden and system files are reports too.
    QDir::Filters filters = QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    if (includeFolders)
        filters |= QDir::Dirs;
    dir.setFilter(filters);
    dir.setNameFilters({QStringLiteral("*.txt")});
    dir.setSorting(QDir::Name | QDir::IgnoreCase);
    return dir.entryList();
}

std::optional<QString> ReportQueue::takeReady(bool includeFolders, const std::function<bool(const QString &)> &skip)
{
    const QDateTime now = m_clock();
    QHash<QString, SeenSize> sizes;
    std::optional<QString> ready;
    for (const QString &name : entries(includeFolders)) {
        const QFileInfo info(pathOf(name));
        if (info.isDir()) {
            if (!ready && !(skip && skip(name)))
                ready = name;
            continue;
        }
        const qint64 size = info.size();
        const auto previous = m_lastSizes.constFind(name);
        const bool seenBefore = previous != m_lastSizes.constEnd();
        const bool sizeSteady = !seenBefore || previous->size == size;
        sizes.insert(name, {size, seenBefore && sizeSteady ? previous->since : now});
        if (ready || (skip && skip(name)))
            continue;
        const qint64 age = info.lastModified().toUTC().msecsTo(now);
        // A modification time in the future (a share whose clock runs ahead)
        // says nothing: then only a size that has stayed the same for as long
        // as the settle time counts. Comparing with the previous look alone
        // would take a growing file when two looks come in quick succession.
        const bool settled =
            age >= SettleMs || (age < 0 && seenBefore && sizeSteady && previous->since.msecsTo(now) >= SettleMs);
        if (sizeSteady && settled)
            ready = name;
    }
    m_lastSizes = std::move(sizes);
    return ready;
}

} // namespace zorv
