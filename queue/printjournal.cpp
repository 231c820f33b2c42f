#include "queue/printjournal.h"

#include "queue/fileactivity.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zorv {

namespace {

// The file is rewritten whole once this many lines were appended to it
// while reports stayed in it.
constexpr int CompactAfterLines = 200;

QByteArray attemptLine(const QByteArray &tag, const QByteArray &rawName, qint64 size, qint64 modifiedNs)
{
    return "T " + tag + ' ' + QByteArray::number(size) + ' ' + QByteArray::number(modifiedNs) + ' ' +
           rawName.toHex() + '\n';
}

QByteArray jobLine(const QByteArray &tag, int job)
{
    return "J " + tag + ' ' + QByteArray::number(job) + '\n';
}

// The file takes the working folder's permissions for reading and writing
// (a watcher of another user of the same share may follow this one), never
// more, whatever the umask.
void giveFolderMode(int fd, const QByteArray &folder)
{
    struct stat st {};
    if (::stat(folder.constData(), &st) == 0)
        ::fchmod(fd, st.st_mode & 0660);
}

} // namespace

PrintJournal::PrintJournal(QString workFolder) : m_folder(std::move(workFolder)) {}

QByteArray PrintJournal::path() const
{
    return QFile::encodeName(QDir(m_folder).filePath(FileName));
}

void PrintJournal::load(const Present &present)
{
    m_entries.clear();
    // A rewrite that a crash broke off: the file itself is still whole.
    ::unlink((path() + ".novy").constData());
    QFile file(QFile::decodeName(path()));
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QList<QByteArray> lines = file.readAll().split('\n');
    // The last piece follows the last newline: a line cut short, or nothing.
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        const QList<QByteArray> f = lines.at(i).split(' ');
        if (f.size() == 5 && f[0] == "T") {
            Entry entry;
            bool ok[2] = {};
            entry.size = f[2].toLongLong(&ok[0]);
            entry.modifiedNs = f[3].toLongLong(&ok[1]);
            entry.rawName = QByteArray::fromHex(f[4]);
            if (ok[0] && ok[1] && !entry.rawName.isEmpty())
                m_entries.insert(f[1], entry);
        } else if (f.size() == 3 && f[0] == "J" && m_entries.contains(f[1])) {
            m_entries[f[1]].job = f[2].toInt();
        } else if (f.size() == 2 && f[0] == "D") {
            m_entries.remove(f[1]);
        }
    }
    file.close();
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        FileIdentity identity;
        identity.size = it->size;
        identity.modifiedNs = it->modifiedNs;
        it = present(it->rawName, identity) ? std::next(it) : m_entries.erase(it);
    }
    rewrite();
}

PrintJournal::Attempt PrintJournal::begin(const QueuedReport &report)
{
    for (auto it = m_entries.constBegin(); it != m_entries.constEnd(); ++it) {
        if (it->rawName == report.rawName && it->size == report.identity.size &&
            it->modifiedNs == report.identity.modifiedNs)
            return {it.key(), it->job, true};
    }
    const QByteArray tag = QByteArray::number(QRandomGenerator::system()->generate64(), 16).rightJustified(16, '0');
    m_entries.insert(tag, {report.rawName, report.identity.size, report.identity.modifiedNs, 0});
    append(attemptLine(tag, report.rawName, report.identity.size, report.identity.modifiedNs));
    return {tag, 0, false};
}

void PrintJournal::jobCreated(const QByteArray &tag, int job)
{
    const auto it = m_entries.find(tag);
    if (it == m_entries.end())
        return;
    it->job = job;
    append(jobLine(tag, job));
}

void PrintJournal::finished(const QByteArray &tag)
{
    if (!m_entries.remove(tag))
        return;
    if (m_entries.isEmpty() || m_linesWritten >= CompactAfterLines)
        rewrite();
    else
        append("D " + tag + '\n');
}

void PrintJournal::keepOnly(const Present &present)
{
    QList<QByteArray> gone;
    for (auto it = m_entries.constBegin(); it != m_entries.constEnd(); ++it) {
        FileIdentity identity;
        identity.size = it->size;
        identity.modifiedNs = it->modifiedNs;
        if (!present(it->rawName, identity))
            gone << it.key();
    }
    for (const QByteArray &tag : std::as_const(gone))
        finished(tag);
}

void PrintJournal::append(const QByteArray &lines)
{
    // A mounted share (FUSE in particular) is not trusted with appends: the
    // file is written whole beside the old one and renamed over it.
    if (!m_network)
        m_network = !NetworkFileSystemOf(m_folder).isEmpty();
    if (*m_network) {
        if (!lines.isEmpty())
            rewrite(false);
        return;
    }
    const QByteArray file = path();
    const int fd = ::open(file.constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        m_error = QStringLiteral("%1: %2").arg(QFile::decodeName(file), QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size == 0) {
        giveFolderMode(fd, QFile::encodeName(m_folder));
        m_linesWritten = 0;
    }
    // One write per fact: appended whole or not at all, as far as another
    // reader of this machine can tell.
    if (::write(fd, lines.constData(), size_t(lines.size())) != ssize_t(lines.size()))
        m_error = QStringLiteral("%1: %2").arg(QFile::decodeName(file), QString::fromLocal8Bit(std::strerror(errno)));
    ::close(fd);
    m_linesWritten += int(lines.count('\n'));
}

void PrintJournal::rewrite(bool appendOnFailure)
{
    const QByteArray file = path();
    if (m_entries.isEmpty()) {
        if (::unlink(file.constData()) != 0 && errno != ENOENT)
            m_error = QStringLiteral("%1: %2").arg(QFile::decodeName(file), QString::fromLocal8Bit(std::strerror(errno)));
        m_linesWritten = 0;
        return;
    }
    QByteArray text;
    for (auto it = m_entries.constBegin(); it != m_entries.constEnd(); ++it) {
        text += attemptLine(it.key(), it->rawName, it->size, it->modifiedNs);
        if (it->job > 0)
            text += jobLine(it.key(), it->job);
    }
    // Written beside it and renamed over it: the old one stays whole until
    // the new one is.
    const QByteArray temporary = file + ".novy";
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    bool written = fd >= 0;
    if (written) {
        giveFolderMode(fd, QFile::encodeName(m_folder));
        written = ::write(fd, text.constData(), size_t(text.size())) == ssize_t(text.size());
        ::close(fd);
    }
    if (!written || ::rename(temporary.constData(), file.constData()) != 0) {
        m_error = QStringLiteral("%1: %2").arg(QFile::decodeName(file), QString::fromLocal8Bit(std::strerror(errno)));
        ::unlink(temporary.constData());
        // The facts still hold when appended.
        if (appendOnFailure)
            append(text);
        return;
    }
    m_linesWritten = int(text.count('\n'));
}

} // namespace zorv
