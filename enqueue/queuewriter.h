#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <sys/stat.h>

namespace zorv {

// Puts one report into a queue folder whole and at once, for writers that
// receive a report as a stream (a DOS emulator's printer port piped into
// `zorvprinter --enqueue`, a print job handed to the CUPS backend).
//
// The bytes go into a file under a temporary name that is not a report's
// (".zorvprinter-…", no ".txt"), which is flushed and closed and only then
// renamed to the report's name: a watcher never sees the report half
// written, and sees its name appear once, by a rename. The rename never
// replaces a waiting report: a name that is taken gets a number. Whatever
// fails (a full disk, an interruption), the temporary file is removed.
//
// Every step works on the folder as it was opened, never on its path again:
// a folder that is replaced meanwhile, or a link put in its place, cannot
// carry the report elsewhere.
class QueueWriter final {
public:
    enum class Links {
        Follow, // the folder's path is the caller's own (a user's --dir)
        Refuse, // no link anywhere in the path (a root process writing into a user's folder)
    };
    enum class Problem { None, FolderMissing, NotAFolder, Link, NoAccess, DiskFull, ReadFailed, Interrupted, Failed };

    QueueWriter() = default;
    ~QueueWriter();
    QueueWriter(const QueueWriter &) = delete;
    QueueWriter &operator=(const QueueWriter &) = delete;

    // Opens the queue folder, an absolute path.
    bool openFolder(const QString &folder, Links links);
    const QString &folder() const { return m_folder; }
    // The opened folder (owner, group, mode).
    const struct stat &folderStatus() const { return m_folderStatus; }
    int folderDescriptor() const { return m_folderFd; }

    // Starts a report under a temporary name, created with mode (less the
    // umask); with owner set (a root process) it is given the folder's
    // owner and group.
    bool begin(mode_t mode, bool folderOwner = false);
    // Appends everything that can be read from fd until its end, as it
    // comes. stop is asked whenever a read is interrupted by a signal.
    // Returns the number of bytes, or -1.
    qint64 copyFrom(int fd, const std::function<bool()> &stop = {});
    bool write(const char *data, qint64 size);
    // Flushes the report to the disk and renames it to the first free name
    // that nameFor(0), nameFor(1), ... gives. Returns the name, or an empty
    // string (the temporary file removed).
    QString commit(const std::function<QString(int attempt)> &nameFor);
    // Drops a report that was begun.
    void discard();

    Problem problem() const { return m_problem; }
    // What went wrong, in the user's words.
    const QString &errorString() const { return m_error; }

private:
    bool fail(Problem problem, const QString &text);
    bool failWrite(int error);

    QString m_folder;
    int m_folderFd = -1;
    struct stat m_folderStatus {};
    int m_fd = -1;
    QByteArray m_tempName;
    Problem m_problem = Problem::None;
    QString m_error;
};

} // namespace zorv
