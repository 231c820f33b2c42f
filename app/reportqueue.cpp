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

std::optional<QString> ReportQueue::takeReady(bool includeFolders)
{
    const QDateTime now = m_clock();
    QHash<QString, qint64> sizes;
    std::optional<QString> ready;
    for (const QString &name : entries(includeFolders)) {
        const QFileInfo info(pathOf(name));
        if (info.isDir()) {
            if (!ready)
                ready = name;
            continue;
        }
        const qint64 size = info.size();
        sizes.insert(name, size);
        if (ready)
            continue;
        const auto previous = m_lastSizes.constFind(name);
        const bool sizeSteady = previous == m_lastSizes.constEnd() || previous.value() == size;
        const qint64 age = info.lastModified().toUTC().msecsTo(now);
        // A modification time in the future (a share whose clock runs ahead)
        // says nothing: then only a size seen twice unchanged counts.
        const bool settled = age >= SettleMs || (age < 0 && previous != m_lastSizes.constEnd());
        if (sizeSteady && settled)
            ready = name;
    }
    m_lastSizes = std::move(sizes);
    return ready;
}

} // namespace zorv
