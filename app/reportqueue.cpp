/*
 * Finds the reports in a DOS program's queue folder and decides which one may be taken, then tells
 * what keeps a program from that folder. The constructor fills in default clock, writer finder and
 * lease probe and links the folder notifier, whose close events fill m_closed and, after a short
 * single-shot delay, emit writerFinished. reports() lists the folder. takeReady() compares that
 * listing with the previous look (m_seen), the identities recorded at close and the modification
 * age, then asks leases and processes about open writers. Each takeReady() call replaces m_seen,
 * so how long a report has stayed unchanged is measured across successive calls.
 */
#include "app/reportqueue.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// With QtWarningMsg as the default, the per-report debug decisions stay hidden unless the category
// is enabled.
Q_LOGGING_CATEGORY(lcQueue, "zorv.queue", QtWarningMsg)

namespace zorv {

namespace {

// The raw bytes are compared, so any file-name encoding works; ".TXT" in any case matches, but a
// name of exactly ".txt" is refused by the size check.
bool namedLikeReport(const QByteArray &rawName)
{
    return rawName.size() > 4 && rawName.right(4).toLower() == ".txt";
}

// Only called for entries that are not regular files, so whatever is not a folder, link, FIFO or
// socket is a device.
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
    // Dropping one trailing slash keeps pathOf() and nativePath free of "//"; the size check
    // leaves the root "/" as it is.
    if (m_folder.endsWith(u'/') && m_folder.size() > 1)
        m_folder.chop(1);
    m_nativeFolder = QFile::encodeName(m_folder);
    // Each unset function gets the real one, so tests can inject a clock, writer finder or lease
    // probe.
    if (!m_options.clock)
        m_options.clock = [] { return QDateTime::currentDateTimeUtc(); };
    if (!m_options.findWriters)
        m_options.findWriters = FindOpenWriters;
    if (!m_options.probeLease)
        m_options.probeLease = ProbeLease;
    // A settle time below SettleMs is raised to it: settings asking 0 still wait 1000 ms, while
    // 5000 stays 5000.
    m_options.settleMs = qMax<qint64>(SettleMs, m_options.settleMs);
    // Single shot: onFinished() starts it only when idle, so a burst of closes within WakeDelayMs
    // yields one writerFinished.
    m_wake.setSingleShot(true);
    m_wake.setInterval(WakeDelayMs);
    connect(&m_wake, &QTimer::timeout, this, &ReportQueue::writerFinished);
    if (m_options.fileEvents) {
        m_notifier = FolderNotifier::create(m_folder);
        connect(m_notifier.get(), &FolderNotifier::finished, this, &ReportQueue::onFinished);
        // Lost events name no file; a look is asked for anyway so nothing waits for the next tick.
        connect(m_notifier.get(), &FolderNotifier::overflowed, this, [this] { m_wake.start(); });
        m_notifier->ensureWatching();
    }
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
    // An explicit option wins; otherwise the detection is cached in m_network until reports()
    // resets it.
    if (m_options.network)
        return *m_options.network;
    if (!m_network)
        m_network = !NetworkFileSystemOf(m_folder).isEmpty();
    return *m_network;
}

QString ReportQueue::visibilityNote() const
{
    const WriterVisibility v = VisibilityOf(m_folder);
    // Whole seconds, truncated: a settle time of 2500 ms is shown as 2 s; empty reports use at
    // least EmptySettleMs.
    const qint64 settle = m_options.settleMs / 1000;
    const qint64 empty = qMax(EmptySettleMs, m_options.settleMs) / 1000;
    QString note;
    // When the option is unset, the detected network file system decides.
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
    // A report already gone by the time its close is handled is not recorded.
    if (!identity.isValid())
        return;
    // Keyed by raw name; takeReady() trusts it only while the file's identity still equals this
    // one.
    m_closed.insert(rawName, identity);
    qCDebug(lcQueue).noquote() << DecodeFileName(rawName) << "closed by its writer at size" << identity.size;
    if (!m_wake.isActive())
        m_wake.start();
}

QList<QueuedReport> ReportQueue::reports()
{
    QList<QueuedReport> found;
    if (m_notifier)
        m_notifier->ensureWatching();
    DIR *dir = ::opendir(m_nativeFolder.constData());
    if (!dir)
        return found;
    // A share may be mounted over the folder at any time.
    m_network.reset();
    const int dirFd = ::dirfd(dir);
    QSet<QByteArray> seen;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray rawName(entry->d_name);
        if (!namedLikeReport(rawName))
            continue;
        struct stat st {};
        // AT_SYMLINK_NOFOLLOW makes a link report itself, so it is noticed as a link and its
        // target is never judged; an entry that vanished since readdir is skipped.
        if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        // Non-regular entries are marked seen too, so their notice stays silent while they remain.
        seen.insert(rawName);
        QueuedReport report;
        report.rawName = rawName;
        report.name = DecodeFileName(rawName);
        report.path = pathOf(report.name);
        report.nativePath = m_nativeFolder + '/' + rawName;
        if (!S_ISREG(st.st_mode)) {
            if (!m_noticed.contains(rawName)) {
                m_noticed.insert(rawName);
                emit notice(QStringLiteral("%1 vo fronte nie je zostava (%2), nechá sa tak.")
                                .arg(report.name, kindOf(st.st_mode)));
            }
            continue;
        }
        // Read again by path: a file removed in between gets an invalid identity and is left out.
        report.identity = IdentityOf(report.nativePath);
        if (report.identity.isValid())
            found << report;
    }
    ::closedir(dir);
    // A name that went away and comes back as something else is told again.
    for (auto it = m_noticed.begin(); it != m_noticed.end();)
        it = seen.contains(*it) ? std::next(it) : m_noticed.erase(it);
    // Ties by raw bytes make the order total: with both "A.TXT" and "a.txt", "A.TXT" comes first
    // because 'A' (0x41) sorts before 'a'.
    std::sort(found.begin(), found.end(), [](const QueuedReport &a, const QueuedReport &b) {
        const int c = a.name.compare(b.name, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a.rawName < b.rawName;
    });
    return found;
}

void ReportQueue::decide(const QueuedReport &report, const QString &reason)
{
    // A new name gets an empty entry here, so its first reason is always logged.
    QString &last = m_reasons[report.rawName];
    if (last == reason)
        return;
    last = reason;
    qCDebug(lcQueue).noquote() << report.name << reason;
}

std::optional<QueuedReport> ReportQueue::takeReady(const std::function<bool(const QueuedReport &)> &skip)
{
    return takeReady(reports(), skip);
}

std::optional<QueuedReport> ReportQueue::takeReady(const QList<QueuedReport> &listed,
                                                   const std::function<bool(const QueuedReport &)> &skip,
                                                   Unseen unseen)
{
    const QDateTime now = m_options.clock();
    QHash<QByteArray, Seen> seen;
    // How long each report has been what it is now, by this machine's clock.
    QHash<QByteArray, qint64> unchangedMs;
    QList<QueuedReport> finished;
    for (const QueuedReport &report : listed) {
        const auto previous = m_seen.constFind(report.rawName);
        const bool seenBefore = previous != m_seen.constEnd();
        const bool same = seenBefore && previous->identity == report.identity;
        // since keeps the first look at which the identity stood as it is now; any change restarts
        // it at now.
        const QDateTime since = same ? previous->since : now;
        seen.insert(report.rawName, {report.identity, since});
        unchangedMs.insert(report.rawName, since.msecsTo(now));
        // A skipped report is still recorded in seen, so its unchanged time keeps running.
        if (skip && skip(report)) {
            decide(report, QStringLiteral("passed over (dealt with already)"));
            continue;
        }
        const auto closed = m_closed.constFind(report.rawName);
        // Closed by its writer and unchanged since: finished without waiting for the settle time.
        if (closed != m_closed.constEnd() && *closed == report.identity) {
            finished << report;
            continue;
        }
        // modifiedNs is in nanoseconds; dividing by 1,000,000 gives milliseconds.
        const QDateTime modified =
            QDateTime::fromMSecsSinceEpoch(report.identity.modifiedNs / 1000000, Qt::UTC);
        const qint64 age = modified.msecsTo(now);
        // A modification time in the future (a share whose clock runs ahead)
        // says nothing: then only a report that has stayed the same for as
        // long as the settle time counts. Comparing with the previous look
        // alone would take a growing file when two looks come in quick
        // succession.
        const bool settled = age >= SettleMs || (age < 0 && same && since.msecsTo(now) >= SettleMs);
        // A size that differs from the previous look means waiting, however old the modification
        // time.
        if (seenBefore && previous->identity.size != report.identity.size)
            decide(report, QStringLiteral("waits: its size changes (%1 bytes)").arg(report.identity.size));
        else if (!settled)
            decide(report, QStringLiteral("waits: written to within the last second"));
        else
            finished << report;
    }
    // Names missing from this listing are forgotten here, together with their close identities and
    // last reasons.
    m_seen = std::move(seen);
    for (auto it = m_closed.begin(); it != m_closed.end();)
        it = m_seen.contains(it.key()) ? std::next(it) : m_closed.erase(it);
    for (auto it = m_reasons.begin(); it != m_reasons.end();)
        it = m_seen.contains(it.key()) ? std::next(it) : m_reasons.erase(it);
    if (finished.isEmpty())
        return std::nullopt;

    // Who holds them open. Only reports that would be taken cost a look, and
    // the processes are walked at most once, for all that need it.
    const bool network = networkFolder();
    std::optional<WriterLook> processes;
    // The writer finder runs once, for all finished reports, and its answers line up with finished
    // by index; a shorter answer means no writer.
    auto processWriter = [&](qsizetype i) {
        if (!processes) {
            QList<FileIdentity> identities;
            for (const QueuedReport &report : std::as_const(finished))
                identities << report.identity;
            processes = m_options.findWriters(identities);
        }
        return i < processes->writers.size() ? processes->writers.at(i) : std::nullopt;
    };
    for (qsizetype i = 0; i < finished.size(); ++i) {
        const QueuedReport &report = finished.at(i);
        const auto closed = m_closed.constFind(report.rawName);
        const bool closedByWriter = closed != m_closed.constEnd() && *closed == report.identity;
        QString taken;
        // A lease on a file of a network file system says nothing about the
        // writers of other machines.
        const LeaseAnswer lease = network ? LeaseAnswer::Unknown : m_options.probeLease(report.nativePath, report.identity);
        if (lease == LeaseAnswer::Writer) {
            decide(report, QStringLiteral("waits: open for writing (the kernel refuses a lease)"));
            continue;
        }
        if (lease == LeaseAnswer::NoWriter) {
            taken = closedByWriter ? QStringLiteral("taken: its writer closed it, no one holds it open")
                                   : QStringLiteral("taken: settled, no one holds it open");
        } else if (const std::optional<OpenWriter> writer = processWriter(i)) {
            decide(report, QStringLiteral("waits: open for writing by process %1 (%2)").arg(writer->pid).arg(writer->command));
            continue;
        } else if (!network && processes->everyProcessSeen) {
            taken = closedByWriter ? QStringLiteral("taken: its writer closed it") : QStringLiteral("taken: settled, no writer seen");
        } else if (unseen == Unseen::TakeEarly) {
            decide(report, QStringLiteral("taken early: its writer cannot be seen (%1)").arg(network ? QStringLiteral("a network folder") : QStringLiteral("no lease, not every process readable")));
            m_reasons.remove(report.rawName);
            // The early report is marked as not having had its writer ruled out.
            QueuedReport early = report;
            early.writerRuledOut = false;
            return early;
        } else {
            // A writer this process cannot see may only be pausing.
            const qint64 need = report.identity.size == 0 ? qMax(EmptySettleMs, m_options.settleMs) : m_options.settleMs;
            const qint64 unchanged = unchangedMs.value(report.rawName);
            if (unchanged < need) {
                decide(report, QStringLiteral("waits: its writer cannot be seen (%1); taken once unchanged for %2 s")
                                   .arg(network ? QStringLiteral("a network folder") : QStringLiteral("no lease, not every process readable"))
                                   .arg(need / 1000));
                continue;
            }
            taken = QStringLiteral("taken: unchanged for %1 s, no writer seen").arg(unchanged / 1000);
        }
        decide(report, taken);
        // Clearing the reason makes the next decision for the same name be logged even if its text
        // repeats.
        m_reasons.remove(report.rawName);
        return report;
    }
    // Reached when every finished report still has, or may have, a writer.
    return std::nullopt;
}

namespace {

QString accessError(int error)
{
    // The messages are for the user, in Slovak; EPERM is shown as an unchangeable folder.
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
    // AT_EACCESS checks with the effective user and group; when listing fails, writing counts as
    // failed too, and only the first reason is given.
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
