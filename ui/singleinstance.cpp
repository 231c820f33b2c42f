/*
 * Takes the lock file at construction and names each program folder's queue lock.
 */
#include "ui/singleinstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace zorv {

SingleInstance::SingleInstance(const QString &name, const QString &folder)
{
    QString dir = folder;
    // An empty folder falls back to the runtime location, then to the temporary folder.
    if (dir.isEmpty())
        dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath();
    m_path = QDir(dir).filePath(name + QStringLiteral(".lock"));
    m_lock = std::make_unique<QLockFile>(m_path);
    // Only a lock whose process has ended is stale, however old it is.
    m_lock->setStaleLockTime(0);
    // With a zero timeout tryLock returns at once instead of waiting for the other copy.
    m_acquired = m_lock->tryLock(0);
}

QString QueueLockName(const QString &programFolder)
{
    // The absolute path lets relative and absolute spellings of one folder share one lock name.
    const QByteArray path = QFileInfo(programFolder).absoluteFilePath().toUtf8();
    return QStringLiteral("ZorvPrinter-queue-") +
           QString::fromLatin1(QCryptographicHash::hash(path, QCryptographicHash::Sha1).toHex().left(16));
}

} // namespace zorv
