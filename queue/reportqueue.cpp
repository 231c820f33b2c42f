/*
 * Keeps an ordered picture of the report files in one queue folder and decides which of them may
 * be handed out as finished. look() refreshes that picture, either from the names the folder
 * notifier marked dirty or by listing the whole folder, and store() and forget() keep m_entries
 * (ordered by case-folded name, then raw bytes) and m_folded (raw name to folded key) in step.
 * onFinished() records the identity a report had when its writer closed it and arms the
 * single-shot wake timer, whose timeout emits writerFinished. takeReady() calls look() itself,
 * then walks the entries in order through the settle rule, a lease probe, at most one process scan
 * and the longer wait for unseen writers, logging each changed decision through decide().
 */
#include "queue/reportqueue.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcQueue, "zorv.queue", QtWarningMsg)

namespace zorv {

namespace {

// Something must precede the four-byte suffix, so an entry called just ".txt" is not a report; the
// suffix match ignores case, so "A.TXT" counts.
bool namedLikeReport(const QByteArray &rawName)
{
    return rawName.size() > 4 && rawName.right(4).toLower() == ".txt";
}

// Only names the kind of a non-regular entry for the notice text; anything that is not a folder,
// link, FIFO or socket is called a device.
QString kindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("priečinok");
    if (S_ISLNK(mode))
        return QStringLiteral("odkaz");
    if (S_ISFIFO(mode))
        return QStringLiteral("rúra FIFO");
    if (S_ISSOCK(mode))
        return QStringLiteral("soket");
    return QStringLiteral("zariadenie");
}

} // namespace

ReportQueue::ReportQueue(QString folder) : ReportQueue(std::move(folder), Options{}) {}

ReportQueue::ReportQueue(QString folder, Options options, QObject *parent)
    : QObject(parent), m_folder(std::move(folder)), m_options(std::move(options))
{
    // Dropping a trailing slash lets pathOf() and the native paths join with exactly one slash; a
    // lone "/" is kept, since chopping it would leave an empty path.
    if (m_folder.endsWith(u'/') && m_folder.size() > 1)
        m_folder.chop(1);
    // The native form is computed once here and joined with raw names everywhere, so raw bytes the
    // user's encoding cannot show still reach the file system unchanged.
    m_nativeFolder = QFile::encodeName(m_folder);
    if (!m_options.clock)
        m_options.clock = [] { return QDateTime::currentDateTimeUtc(); };
    if (!m_options.findWriters)
        m_options.findWriters = FindOpenWriters;
    if (!m_options.probeLease)
        m_options.probeLease = ProbeLease;
    // The options may lengthen settleMs but never shorten it below SettleMs, so a report whose
    // writer cannot be seen never waits less than the basic settle rule.
    m_options.settleMs = qMax<qint64>(SettleMs, m_options.settleMs);
    // Single-shot: onFinished() starts the timer only when it is idle, so several closes within
    // WakeDelayMs end in one writerFinished.
    m_wake.setSingleShot(true);
    m_wake.setInterval(WakeDelayMs);
    connect(&m_wake, &QTimer::timeout, this, &ReportQueue::writerFinished);
    if (m_options.fileEvents)
        watchFolder();
}

void ReportQueue::watchFolder()
{
    // Replaces any earlier notifier together with its connections; m_watchesSeen is reset so the
    // next look() compares against the new notifier's count.
    m_notifier = FolderNotifier::create(m_folder);
    m_watchesSeen = 0;
    connect(m_notifier.get(), &FolderNotifier::finished, this, &ReportQueue::onFinished);
    // A change only marks the name; the file is examined later, in look(), so a burst of events
    // for one report costs one lstat.
    connect(m_notifier.get(), &FolderNotifier::changed, this, [this](const QByteArray &rawName) {
        if (namedLikeReport(rawName))
            m_dirty.insert(rawName);
    });
    // Lost events mean the dirty set is incomplete: the next look lists the whole folder, and the
    // wake is (re)started so the owner looks soon.
    connect(m_notifier.get(), &FolderNotifier::overflowed, this, [this] {
        m_listAll = true;
        m_wake.start();
    });
    m_notifier->ensureWatching();
}

ReportQueue::~ReportQueue() = default;

bool ReportQueue::folderExists() const
{
    return QFileInfo(m_folder).isDir();
}

bool ReportQueue::fileEventsActive() const
{
    return m_notifier && m_notifier->active();
}

QString ReportQueue::pathOf(const QString &name) const
{
    return m_folder + u'/' + name;
}

bool ReportQueue::networkFolder() const
{
    // An explicit option overrides detection; otherwise the answer is detected once and cached
    // until look() sees another folder under the path and resets it.
    if (m_options.network)
        return *m_options.network;
    if (!m_network)
        m_network = !NetworkFileSystemOf(m_folder).isEmpty();
    return *m_network;
}

QString ReportQueue::visibilityNote() const
{
    const WriterVisibility v = VisibilityOf(m_folder);
    // Whole seconds by integer division: a settleMs of 2500 is shown as 2.
    const qint64 settle = m_options.settleMs / 1000;
    const qint64 empty = qMax(EmptySettleMs, m_options.settleMs) / 1000;
    QString note;
    // With no option, the folder counts as network exactly when a network file system name was
    // detected; the later branches are chosen only for local folders.
    if (m_options.network.value_or(!v.networkFileSystem.isEmpty())) {
        note = QStringLiteral("Fronta je na sieťovom disku (%1): zapisovateľov iných počítačov nevidno, zostavy sa "
                              "berú po %2 s bez zmeny, prázdne po %3 s.")
                   .arg(v.networkFileSystem.isEmpty() ? QStringLiteral("sieť") : v.networkFileSystem)
                   .arg(settle)
                   .arg(empty);
    } else if (v.othersFiles || v.allProcesses) {
        note = QStringLiteral("Zapisovateľov vidno všetkých: zostava sa berie hneď, ako ju zapisovateľ zatvorí.");
    } else if (v.leases) {
        note = QStringLiteral("Zapisovateľov iných používateľov nevidno: ich zostavy sa berú po %1 s bez zmeny, "
                              "prázdne po %2 s; zostavy používateľa %3 hneď, ako ich zapisovateľ zatvorí.")
                   .arg(settle)
                   .arg(empty)
                   .arg(v.userName);
    } else {
        note = QStringLiteral("Jadro nepovoľuje zámky súborov (leases): zapisovateľov iných používateľov ani cez "
                              "Sambu nevidno, ich zostavy sa berú po %1 s bez zmeny, prázdne po %2 s.")
                   .arg(settle)
                   .arg(empty);
    }
    if (!fileEventsActive())
        note += QStringLiteral(" Udalosti súborov nechodia: fronta sa prezerá v pravidelných intervaloch.");
    return note;
}

void ReportQueue::onFinished(const QByteArray &rawName)
{
    if (!namedLikeReport(rawName))
        return;
    // The report as its writer left it: a later change (a second writer, or
    // the same name written anew) makes it another report.
    const FileIdentity identity = IdentityOf(m_nativeFolder + '/' + rawName);
    if (!identity.isValid())
        return;
    // Replaces any earlier close of the same name; takeReady() trusts the close only while the
    // file's identity still equals this one.
    m_closed.insert(rawName, identity);
    qCDebug(lcQueue).noquote() << DecodeFileName(rawName) << "closed by its writer at size" << identity.size;
    // Not restarting a running timer keeps a stream of closes from pushing the wake back
    // indefinitely.
    if (!m_wake.isActive())
        m_wake.start();
}

qint64 ReportQueue::nowMs() const
{
    return m_options.clock().toMSecsSinceEpoch();
}

bool ReportQueue::eventsTellAll() const
{
    return m_notifier && m_notifier->active() && !networkFolder();
}

void ReportQueue::look()
{
    // The look counter dates size changes (Entry::grewAt) and takes (m_lastTakeLook).
    ++m_looks;
    const qint64 now = nowMs();
    if (m_notifier) {
        m_notifier->ensureWatching();
        m_notifier->readPending();
        // Begun anew (the folder was away): what happened meanwhile was not told.
        if (m_notifier->watchesBegun() != m_watchesSeen) {
            m_watchesSeen = m_notifier->watchesBegun();
            m_listAll = true;
        }
    }
    struct stat st {};
    // With the folder gone every record is dropped and the device and inode zeroed, so its
    // reappearance is treated as a first sighting and listed whole.
    if (::stat(m_nativeFolder.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        m_entries.clear();
        m_folded.clear();
        m_closed.clear();
        m_reasons.clear();
        m_noticed.clear();
        m_dirty.clear();
        m_folderDevice = m_folderInode = 0;
        m_listAll = true;
        return;
    }
    if (quint64(st.st_dev) != m_folderDevice || quint64(st.st_ino) != m_folderInode) {
        // Another folder under the path (made anew, or a share mounted over
        // it): its file system may be another, and a watch of the old one
        // tells nothing about it.
        if (m_folderInode != 0) {
            m_network.reset();
            if (m_notifier) {
                watchFolder();
                // The fresh notifier's count is taken as seen at once, so the check above does not
                // force a second full listing on the next look.
                m_watchesSeen = m_notifier->watchesBegun();
            }
        }
        m_folderDevice = quint64(st.st_dev);
        m_folderInode = quint64(st.st_ino);
        m_listAll = true;
    }
    const bool told = eventsTellAll();
    // Without complete events every look lists the whole folder; with them only the names events
    // marked are re-examined.
    if (m_listAll || !told) {
        listAll(now);
    } else {
        // The set is swapped out before the updates run, so whatever arrives meanwhile is not lost
        // while iterating.
        const QSet<QByteArray> dirty = std::exchange(m_dirty, {});
        for (const QByteArray &rawName : dirty)
            update(rawName, now);
    }
    // A full listing already covered every dirty name, so the set is emptied in both branches.
    m_dirty.clear();
    // Stays true while events do not tell all, which makes the next look list the whole folder
    // again.
    m_listAll = !told;
}

void ReportQueue::listAll(qint64 now)
{
    ++m_fullListings;
    DIR *dir = ::opendir(m_nativeFolder.constData());
    // On failure nothing is changed; the known entries survive until a listing succeeds.
    if (!dir)
        return;
    const int dirFd = ::dirfd(dir);
    QSet<QByteArray> seen;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray rawName(entry->d_name);
        if (!namedLikeReport(rawName))
            continue;
        struct stat st {};
        // Links are not followed, so a symlink named like a report shows up as a link; an entry
        // whose stat fails is left out of seen and is forgotten below as gone.
        if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        // Non-regular entries are put in seen too, so their notice is remembered and not repeated
        // on every listing.
        seen.insert(rawName);
        if (!S_ISREG(st.st_mode)) {
            noticeNotAReport(rawName, st.st_mode);
            forget(rawName);
            continue;
        }
        store(rawName, IdentityFromStat(st), now);
    }
    ::closedir(dir);
    // The names are collected first because forget() erases from m_folded, which is being
    // iterated.
    QList<QByteArray> gone;
    for (auto it = m_folded.constBegin(); it != m_folded.constEnd(); ++it) {
        if (!seen.contains(it.key()))
            gone << it.key();
    }
    for (const QByteArray &rawName : std::as_const(gone))
        forget(rawName);
    // A name that went away and comes back as something else is told again.
    for (auto it = m_noticed.begin(); it != m_noticed.end();)
        it = seen.contains(*it) ? std::next(it) : m_noticed.erase(it);
    // Without events nothing says when a writer lets go: ask again.
    for (auto &[key, entry] : m_entries)
        entry.writerHeld = false;
}

void ReportQueue::update(const QByteArray &rawName, qint64 now)
{
    struct stat st {};
    const QByteArray path = m_nativeFolder + '/' + rawName;
    // The file has gone: its notice is dropped so a later non-report under that name is told
    // again.
    if (::lstat(path.constData(), &st) != 0) {
        m_noticed.remove(rawName);
        forget(rawName);
        return;
    }
    if (!S_ISREG(st.st_mode)) {
        noticeNotAReport(rawName, st.st_mode);
        forget(rawName);
        return;
    }
    m_noticed.remove(rawName);
    store(rawName, IdentityFromStat(st), now);
    // Something happened to it (a close, a write): its writer may be done.
    const auto folded = m_folded.constFind(rawName);
    if (folded != m_folded.constEnd())
        m_entries[Key(*folded, rawName)].writerHeld = false;
}

void ReportQueue::store(const QByteArray &rawName, const FileIdentity &identity, qint64 now)
{
    const auto folded = m_folded.constFind(rawName);
    // A new report starts its unchanged time now; its grewAt stays 0 and its writerHeld false.
    if (folded == m_folded.constEnd()) {
        Entry entry;
        entry.report.rawName = rawName;
        entry.report.name = DecodeFileName(rawName);
        entry.report.path = pathOf(entry.report.name);
        entry.report.nativePath = m_nativeFolder + '/' + rawName;
        entry.report.identity = identity;
        entry.sinceMs = now;
        const QString key = entry.report.name.toCaseFolded();
        m_folded.insert(rawName, key);
        m_entries.emplace(Key(key, rawName), std::move(entry));
        return;
    }
    Entry &entry = m_entries[Key(*folded, rawName)];
    // An identical identity leaves sinceMs alone, so the unchanged time keeps growing from the
    // first sighting in this state.
    if (entry.report.identity == identity)
        return;
    // Only a size change is dated by look: a report growing from 0 to 512 bytes at look 7 waits in
    // a take whose previous take was at look 6.
    if (entry.report.identity.size != identity.size)
        entry.grewAt = m_looks;
    entry.report.identity = identity;
    entry.sinceMs = now;
    entry.writerHeld = false;
}

void ReportQueue::forget(QByteArray rawName)
{
    const auto folded = m_folded.constFind(rawName);
    if (folded == m_folded.constEnd())
        return;
    // Erasing from both maps together keeps them in step; the notice set is left alone so a
    // non-report is not told again.
    m_entries.erase(Key(*folded, rawName));
    m_folded.erase(folded);
    m_closed.remove(rawName);
    m_reasons.remove(rawName);
}

void ReportQueue::noticeNotAReport(const QByteArray &rawName, unsigned mode)
{
    if (m_noticed.contains(rawName))
        return;
    m_noticed.insert(rawName);
    emit notice(QStringLiteral("%1 vo fronte nie je zostava (%2), nechá sa tak.")
                    .arg(DecodeFileName(rawName), kindOf(mode_t(mode))));
}

std::optional<QueuedReport> ReportQueue::find(const QByteArray &rawName) const
{
    const auto folded = m_folded.constFind(rawName);
    if (folded == m_folded.constEnd())
        return std::nullopt;
    const auto it = m_entries.find(Key(*folded, rawName));
    return it != m_entries.end() ? std::optional<QueuedReport>(it->second.report) : std::nullopt;
}

QList<QueuedReport> ReportQueue::reports()
{
    look();
    QList<QueuedReport> found;
    found.reserve(qsizetype(m_entries.size()));
    for (const auto &[key, entry] : m_entries)
        found << entry.report;
    return found;
}

void ReportQueue::decide(const QueuedReport &report, const QString &reason)
{
    // Only a changed reason is logged; the reason is removed when a report is taken, so its next
    // appearance is logged afresh.
    QString &last = m_reasons[report.rawName];
    if (last == reason)
        return;
    last = reason;
    qCDebug(lcQueue).noquote() << report.name << reason;
}

std::optional<QueuedReport> ReportQueue::takeReady(const std::function<bool(const QueuedReport &)> &skip,
                                                   Unseen unseen, const QueuedReport *after)
{
    look();
    // A size change counts when it came after the previous look that took.
    const quint64 previousTake = std::exchange(m_lastTakeLook, m_looks);
    const qint64 now = nowMs();
    const bool told = eventsTellAll();
    const bool network = networkFolder();
    // upper_bound starts just past the given report's key, which works even when that report has
    // since left the queue.
    auto it = after ? m_entries.upper_bound(Key(after->name.toCaseFolded(), after->rawName)) : m_entries.begin();

    // Whether a report looks finished: its writer closed it, or it has not
    // been written to for a second.
    auto looksFinished = [&](Entry &entry, bool tell) {
        const QueuedReport &report = entry.report;
        const auto closed = m_closed.constFind(report.rawName);
        if (closed != m_closed.constEnd() && *closed == report.identity)
            return true;
        // modifiedNs is in nanoseconds: with now at 10000 ms and a modification at 9200 ms the age
        // is 800 ms, below SettleMs, so the report waits.
        const qint64 age = now - report.identity.modifiedNs / 1000000;
        const qint64 unchanged = now - entry.sinceMs;
        // A modification time in the future (a share whose clock runs ahead)
        // says nothing: then only a report that has stayed the same for as
        // long as the settle time counts. Comparing with the previous look
        // alone would take a growing file when two looks come in quick
        // succession.
        const bool settled = age >= SettleMs || (age < 0 && unchanged >= SettleMs);
        if (entry.grewAt > previousTake) {
            if (tell)
                decide(report, QStringLiteral("waits: its size changes (%1 bytes)").arg(report.identity.size));
            return false;
        }
        if (!settled) {
            if (tell)
                decide(report, QStringLiteral("waits: written to within the last second"));
            return false;
        }
        return true;
    };

    // Who holds them open. Only reports that would be taken cost a look, and
    // the processes are walked at most once, for all that need it: the
    // finished reports from the first that needs it on.
    std::optional<WriterLook> processes;
    QHash<QByteArray, qsizetype> asked; // raw name -> index in the process look
    // On first use this builds one list: the report at from, plus every later entry that looks
    // finished (checked silently), and scans the processes once for all of them; asked maps each
    // raw name to its position in that list.
    auto processWriter = [&](std::map<Key, Entry>::iterator from) -> std::optional<OpenWriter> {
        if (!processes) {
            QList<FileIdentity> identities;
            for (auto later = from; later != m_entries.end(); ++later) {
                if (later == from || looksFinished(later->second, false)) {
                    asked.insert(later->first.second, identities.size());
                    identities << later->second.report.identity;
                }
            }
            processes = m_options.findWriters(identities);
        }
        const qsizetype i = asked.value(from->first.second, -1);
        // Writers come back in the order of the identities asked for; a name that was not asked,
        // or an index past the answer, counts as no writer.
        return i >= 0 && i < processes->writers.size() ? processes->writers.at(i) : std::nullopt;
    };

    for (; it != m_entries.end(); ++it) {
        Entry &entry = it->second;
        const QueuedReport &report = entry.report;
        if (skip && skip(report)) {
            decide(report, QStringLiteral("passed over (dealt with already)"));
            continue;
        }
        if (!looksFinished(entry, true))
            continue;
        // Held by a writer at the last look, and no event since: it still is.
        if (told && entry.writerHeld)
            continue;
        const auto closed = m_closed.constFind(report.rawName);
        const bool closedByWriter = closed != m_closed.constEnd() && *closed == report.identity;
        QString taken;
        // A lease on a file of a network file system says nothing about the
        // writers of other machines.
        const LeaseAnswer lease = network ? LeaseAnswer::Unknown : m_options.probeLease(report.nativePath, report.identity);
        if (lease == LeaseAnswer::Writer) {
            entry.writerHeld = true;
            decide(report, QStringLiteral("waits: open for writing (the kernel refuses a lease)"));
            continue;
        }
        if (lease == LeaseAnswer::NoWriter) {
            taken = closedByWriter ? QStringLiteral("taken: its writer closed it, no one holds it open")
                                   : QStringLiteral("taken: settled, no one holds it open");
        } else if (const std::optional<OpenWriter> writer = processWriter(it)) {
            entry.writerHeld = true;
            decide(report, QStringLiteral("waits: open for writing by process %1 (%2)").arg(writer->pid).arg(writer->command));
            continue;
        } else if (!network && processes->everyProcessSeen) {
            taken = closedByWriter ? QStringLiteral("taken: its writer closed it") : QStringLiteral("taken: settled, no writer seen");
        } else if (unseen == Unseen::TakeEarly) {
            decide(report, QStringLiteral("taken early: its writer cannot be seen (%1)").arg(network ? QStringLiteral("a network folder") : QStringLiteral("no lease, not every process readable")));
            // The copy is returned with writerRuledOut false; the caller decides how to deal with
            // a report whose writer may still be writing.
            m_reasons.remove(report.rawName);
            QueuedReport early = report;
            early.writerRuledOut = false;
            return early;
        } else {
            // A writer this process cannot see may only be pausing.
            const qint64 need = report.identity.size == 0 ? qMax(EmptySettleMs, m_options.settleMs) : m_options.settleMs;
            const qint64 unchanged = now - entry.sinceMs;
            if (unchanged < need) {
                decide(report, QStringLiteral("waits: its writer cannot be seen (%1); taken once unchanged for %2 s")
                                   .arg(network ? QStringLiteral("a network folder") : QStringLiteral("no lease, not every process readable"))
                                   .arg(need / 1000));
                continue;
            }
            // Seconds are truncated: 5999 ms unchanged is logged as 5 s.
            taken = QStringLiteral("taken: unchanged for %1 s, no writer seen").arg(unchanged / 1000);
        }
        decide(report, taken);
        m_reasons.remove(report.rawName);
        return report;
    }
    // No report is ready after the starting point; the entries keep their reasons and hold marks
    // for the next call.
    return std::nullopt;
}

namespace {

// The likely causes are worded for the user; any other error falls back to the C library's text
// for errno.
QString accessError(int error)
{
    switch (error) {
    case EACCES:
        return QStringLiteral("chýbajú práva");
    case EPERM:
        return QStringLiteral("priečinok je nezmeniteľný");
    case EROFS:
        return QStringLiteral("súborový systém je len na čítanie");
    default:
        return QString::fromLocal8Bit(std::strerror(error));
    }
}

} // namespace

FolderAccess QueueFolderAccess(const QString &folder)
{
    // Asked as the effective user (root included: an unchangeable folder
    // refuses it too); listing needs reading and searching the folder.
    FolderAccess access;
    const QByteArray path = QFile::encodeName(folder);
    // AT_EACCESS checks with the effective user and group; a folder that cannot be read and
    // searched is reported as not writable either.
    if (::faccessat(AT_FDCWD, path.constData(), R_OK | X_OK, AT_EACCESS) != 0) {
        access.readable = false;
        access.writable = false;
        access.problem = QStringLiteral("nedá sa čítať: %1").arg(accessError(errno));
    } else if (::faccessat(AT_FDCWD, path.constData(), W_OK, AT_EACCESS) != 0) {
        access.writable = false;
        access.problem = QStringLiteral("nedá sa doň zapisovať: %1").arg(accessError(errno));
    }
    return access;
}

} // namespace zorv
