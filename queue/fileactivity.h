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

// What one walk through the processes found.
struct WriterLook {
    QList<std::optional<OpenWriter>> writers; // one answer per file
    // Every process's open files could be read: "none" then means none on
    // this machine. An ordinary user cannot read those of other users'
    // processes (smbd serving a share changes its user for each client).
    bool everyProcessSeen = true;
};

// Looks through the processes of this machine that this user may see, in
// one walk, for those that have one of the files (by device and inode,
// wherever it is linked now) open for writing or for reading and writing.
WriterLook FindOpenWriters(const QList<FileIdentity> &files);

// What the kernel says about writers of one file, asked through a read
// lease: it is refused while any process, of any user, holds the file open
// for writing. The lease can be taken only on files of this user (or with
// CAP_LEASE) on a file system that grants them; otherwise the kernel says
// nothing.
enum class LeaseAnswer {
    NoWriter,
    Writer,
    Unknown, // another user's file, leases switched off, a file system without them
};
// Asks about the file at nativePath, if it is still the one with identity's
// device and inode. The lease is held only for the instant between taking
// and dropping it: a writer that opens the file in that instant waits no
// longer than that.
LeaseAnswer ProbeLease(const QByteArray &nativePath, const FileIdentity &identity);

// What this process can see of the writers in a folder, for telling the
// user once.
struct WriterVisibility {
    bool leases = false;         // the kernel grants leases
    bool othersFiles = false;    // also on other users' files (CAP_LEASE)
    bool allProcesses = false;   // every process's open files (CAP_SYS_PTRACE)
    QString networkFileSystem;   // the folder's file system when another machine may write it; empty: local
    QString userName;            // whose files are seen
};
WriterVisibility VisibilityOf(const QString &folder);

// The name of the folder's file system when it is one that other machines
// write to (NFS, SMB/CIFS, FUSE mounts such as smbnetfs or sshfs, 9p, ...):
// their writers are never visible here, and the local file events do not
// see their writes. Empty for a local file system.
QString NetworkFileSystemOf(const QString &folder);

// Tells when a writer has finished a file in a folder: closed a file it had
// open for writing, or moved a file in; and which entries came, changed or
// went, so that the owner can keep its listing of the folder between looks
// instead of listing it whole each time. Where the system cannot tell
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
    // Reads the events that have come so far, at once rather than at the
    // event loop's next turn, so that a look sees everything before it.
    virtual void readPending() = 0;
    // Counts the watches begun: what happened in the folder between two of
    // them was not told.
    virtual quint64 watchesBegun() const = 0;

signals:
    // The file's name as the file system holds it.
    void finished(const QByteArray &rawName);
    // An entry of that name was made, written, moved in or out, or removed.
    void changed(const QByteArray &rawName);
    // Events were lost: every file may have changed.
    void overflowed();

protected:
    using QObject::QObject;
};

} // namespace zorv
