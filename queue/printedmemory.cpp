/*
 * Keeps a bounded list of printed reports, each with its raw name, file identity and SHA-256
 * content hash. The list is loaded from its file at construction and saved whole after every
 * change. contains looks a report up by name and, when only the identity moved but the size is
 * unchanged, settles it by hashing the file again. remember puts the newest entry last, so
 * trimming from the front drops the oldest.
 */
#include "queue/printedmemory.h"

#include <QCryptographicHash>
#include <QFile>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QSet>
#include <fcntl.h>
#include <unistd.h>

Q_DECLARE_LOGGING_CATEGORY(lcQueue)

namespace zorv {

PrintedMemory::PrintedMemory(QString file) : m_file(std::move(file))
{
    load();
}

// A failed open or read gives an empty hash. remember refuses it, and it never equals a stored
// hash, since stored hashes are non-empty.
QByteArray PrintedMemory::hashOf(const QByteArray &nativePath)
{
    FileIdentity identity;
    QString error;
    const int fd = OpenReportFile(nativePath, &identity, &error);
    if (fd < 0)
        return {};
    QFile file;
    // From here the QFile owns fd and closes it; only a failed open leaves fd to be closed by
    // hand.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return {};
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return {};
    return hash.result().toHex();
}

bool PrintedMemory::contains(const QueuedReport &report)
{
    // The first entry with the report's name decides. A different size answers no without reading
    // the file.
    for (Entry &entry : m_entries) {
        if (entry.rawName != report.rawName)
            continue;
        if (entry.identity == report.identity)
            return true;
        if (entry.identity.size != report.identity.size)
            return false;
        // Touched, copied over with the same bytes: the same report.
        if (hashOf(report.nativePath) != entry.hash)
            return false;
        // Storing the new identity lets the next call match without hashing again.
        entry.identity = report.identity;
        save();
        return true;
    }
    return false;
}

void PrintedMemory::remember(const QueuedReport &report, const QByteArray &hash)
{
    if (hash.isEmpty())
        return;
    // Removing the old entry and appending a new one keeps the order oldest-first. At 500 entries,
    // a new name makes 501 and the first entry goes.
    m_entries.removeIf([&](const Entry &e) { return e.rawName == report.rawName; });
    m_entries.append({report.rawName, report.identity, hash});
    while (m_entries.size() > MaxEntries)
        m_entries.removeFirst();
    save();
}

void PrintedMemory::keepOnly(const std::function<bool(const QByteArray &rawName)> &present)
{
    // The file is written only when something was dropped.
    if (m_entries.removeIf([&](const Entry &e) { return !present(e.rawName); }) > 0)
        save();
}

QList<QByteArray> PrintedMemory::names() const
{
    QList<QByteArray> names;
    for (const Entry &entry : m_entries)
        names << entry.rawName;
    return names;
}

// One line per report: hash, size, device, inode, modification time (ns),
// and the name in hexadecimal (a DOS name need not be UTF-8).
void PrintedMemory::load()
{
    if (m_file.isEmpty())
        return;
    QFile file(m_file);
    if (!file.open(QIODevice::ReadOnly))
        return;
    while (!file.atEnd()) {
        const QList<QByteArray> fields = file.readLine(4096).trimmed().split(' ');
        // A line is skipped if it has other than six fields, a bad number, an empty name or a hash
        // that is not 64 characters long.
        if (fields.size() != 6)
            continue;
        Entry entry;
        bool ok[5] = {};
        entry.hash = fields[0];
        entry.identity.size = fields[1].toLongLong(&ok[0]);
        entry.identity.device = fields[2].toULongLong(&ok[1]);
        entry.identity.inode = fields[3].toULongLong(&ok[2]);
        entry.identity.modifiedNs = fields[4].toLongLong(&ok[3]);
        entry.rawName = QByteArray::fromHex(fields[5]);
        ok[4] = !entry.rawName.isEmpty() && entry.hash.size() == 64;
        if (ok[0] && ok[1] && ok[2] && ok[3] && ok[4])
            m_entries.append(entry);
    }
    while (m_entries.size() > MaxEntries)
        m_entries.removeFirst();
}

void PrintedMemory::save()
{
    if (m_file.isEmpty())
        return;
    QByteArray text;
    for (const Entry &e : std::as_const(m_entries)) {
        text += e.hash + ' ' + QByteArray::number(e.identity.size) + ' ' + QByteArray::number(e.identity.device) +
                ' ' + QByteArray::number(e.identity.inode) + ' ' + QByteArray::number(e.identity.modifiedNs) + ' ' +
                e.rawName.toHex() + '\n';
    }
    // QSaveFile replaces the file only on commit, so a failed save leaves the previous list
    // intact.
    QSaveFile file(m_file);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
        qCWarning(lcQueue).noquote() << QStringLiteral("Zoznam vytlačených zostáv sa nedá uložiť do %1: %2")
                                            .arg(m_file, file.errorString());
}

} // namespace zorv
