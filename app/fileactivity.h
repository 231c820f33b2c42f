#pragma once

#include "report/reportfile.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QtGlobal>
#include <memory>
#include <optional>

namespace zorv {

// A process that holds a file open for writing.
struct OpenWriter {
    qint64 pid = 0;
    QString command; // its name, as the process list shows it
};

// Looks through the processes of this machine that this user may see, in
// one walk, for those that have one of the files (by device and inode,
// wherever it is linked now) open for writing or for reading and writing.
// One answer per file. Processes of other users are not visible to an
// ordinary user: for them the answer is "none".
QList<std::optional<OpenWriter>> FindOpenWriters(const QList<FileIdentity> &files);

// Tells when a writer has finished a file in a folder: closed a file it had
// open for writing, or moved a file in. Where the system cannot tell
// (no such service, a network share whose writer is another machine, the
// watch limit reached), active() is false and the owner falls back to
// looking at the folder on its own.
class FolderNotifier : public QObject {
    Q_OBJECT

public:
    static std::unique_ptr<FolderNotifier> create(const QString &folder);
    ~FolderNotifier() override = default;

    // Starts watching when the folder exists and is not watched yet (it may
    // have been missing, or removed and made again). Cheap when watching.
    virtual void ensureWatching() = 0;
    virtual bool active() const = 0;

signals:
    // The file's name as the file system holds it.
    void finished(const QByteArray &rawName);
    // Events were lost: every file may have changed.
    void overflowed();

protected:
    using QObject::QObject;
};

} // namespace zorv
