#include "app/singleinstance.h"

#include <QDir>
#include <QStandardPaths>

namespace zorv {

SingleInstance::SingleInstance(const QString &folder)
{
    QString dir = folder;
    if (dir.isEmpty())
        dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath();
    m_path = QDir(dir).filePath(QStringLiteral("ZorvPrinter.lock"));
    m_lock = std::make_unique<QLockFile>(m_path);
    // Only a lock whose process has ended is stale, however old it is.
    m_lock->setStaleLockTime(0);
    m_acquired = m_lock->tryLock(0);
}

} // namespace zorv
