#pragma once

#include <QLockFile>
#include <QString>
#include <memory>

namespace zorv {

// One running copy per user: a lock file named ZorvPrinter (or another name)
// in the user's runtime folder. A lock left behind by a process that no
// longer runs counts as free, so a crash never keeps the program from
// starting again.
class SingleInstance final {
public:
    // folder: where the lock lives; empty means the user's runtime folder.
    explicit SingleInstance(const QString &name = QStringLiteral("ZorvPrinter"), const QString &folder = QString());
    bool acquired() const { return m_acquired; }
    QString path() const { return m_path; }

private:
    QString m_path;
    std::unique_ptr<QLockFile> m_lock;
    bool m_acquired = false;
};

// The lock of one program folder's queue, taken by whichever watches it:
// the window or the headless watch mode.
QString QueueLockName(const QString &programFolder);

} // namespace zorv
