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

Q_LOGGING_CATEGORY(lcQueue, "zorv.queue", QtWarningMsg)

namespace zorv {

namespace {

bool namedLikeReport(const QByteArray &rawName)
{
    return rawName.size() > 4 && rawName.right(4).toLower() == ".txt";
}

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
    if (m_folder.endsWith(u'/') && m_folder.size() > 1)
        m_folder.chop(1);
    m_nativeFolder = QFile::encodeName(m_folder);
    if (!m_options.clock)
        m_options.clock = [] { return QDateTime::currentDateTimeUtc(); };
    if (!m_options.findWriters)
        m_options.findWriters = FindOpenWriters;
    m_wake.setSingleShot(true);
    m_wake.setInterval(WakeDelayMs);
    connect(&m_wake, &QTimer::timeout, this, &ReportQueue::writerFinished);
    if (m_options.fileEvents) {
        m_notifier = FolderNotifier::create(m_folder);
        connect(m_notifier.get(), &FolderNotifier::finished, this, &ReportQueue::onFinished);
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

std::optional<OpenWriter> ReportQueue::writerOf(const QueuedReport &report) const
{
    const QList<std::optional<OpenWriter>> writers = m_options.findWriters({report.identity});
    return writers.isEmpty() ? std::nullopt : writers.first();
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
    const int dirFd = ::dirfd(dir);
    QSet<QByteArray> seen;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray rawName(entry->d_name);
        if (!namedLikeReport(rawName))
            continue;
        struct stat st {};
        if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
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
        report.identity = IdentityOf(report.nativePath);
        if (report.identity.isValid())
            found << report;
    }
    ::closedir(dir);
    // A name that went away and comes back as something else is told again.
    for (auto it = m_noticed.begin(); it != m_noticed.end();)
        it = seen.contains(*it) ? std::next(it) : m_noticed.erase(it);
    std::sort(found.begin(), found.end(), [](const QueuedReport &a, const QueuedReport &b) {
        const int c = a.name.compare(b.name, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a.rawName < b.rawName;
    });
    return found;
}

void ReportQueue::decide(const QueuedReport &report, const QString &reason)
{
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
                                                   const std::function<bool(const QueuedReport &)> &skip)
{
    const QDateTime now = m_options.clock();
    QHash<QByteArray, SeenSize> sizes;
    QList<QueuedReport> finished;
    for (const QueuedReport &report : listed) {
        const qint64 size = report.identity.size;
        const auto previous = m_lastSizes.constFind(report.rawName);
        const bool seenBefore = previous != m_lastSizes.constEnd();
        const bool sizeSteady = !seenBefore || previous->size == size;
        sizes.insert(report.rawName, {size, seenBefore && sizeSteady ? previous->since : now});
        if (skip && skip(report)) {
            decide(report, QStringLiteral("passed over (dealt with already)"));
            continue;
        }
        const auto closed = m_closed.constFind(report.rawName);
        if (closed != m_closed.constEnd() && *closed == report.identity) {
            finished << report;
            continue;
        }
        const QDateTime modified =
            QDateTime::fromMSecsSinceEpoch(report.identity.modifiedNs / 1000000, Qt::UTC);
        const qint64 age = modified.msecsTo(now);
        // A modification time in the future (a share whose clock runs ahead)
        // says nothing: then only a size that has stayed the same for as long
        // as the settle time counts. Comparing with the previous look alone
        // would take a growing file when two looks come in quick succession.
        const bool settled =
            age >= SettleMs || (age < 0 && seenBefore && sizeSteady && previous->since.msecsTo(now) >= SettleMs);
        if (!sizeSteady)
            decide(report, QStringLiteral("waits: its size changes (%1 bytes)").arg(size));
        else if (!settled)
            decide(report, QStringLiteral("waits: written to within the last second"));
        else
            finished << report;
    }
    m_lastSizes = std::move(sizes);
    for (auto it = m_closed.begin(); it != m_closed.end();)
        it = m_lastSizes.contains(it.key()) ? std::next(it) : m_closed.erase(it);
    for (auto it = m_reasons.begin(); it != m_reasons.end();)
        it = m_lastSizes.contains(it.key()) ? std::next(it) : m_reasons.erase(it);
    if (finished.isEmpty())
        return std::nullopt;

    // Only reports that would be taken cost a look at the processes, all of
    // them in one walk.
    QList<FileIdentity> identities;
    for (const QueuedReport &report : std::as_const(finished))
        identities << report.identity;
    const QList<std::optional<OpenWriter>> writers = m_options.findWriters(identities);
    for (qsizetype i = 0; i < finished.size(); ++i) {
        const QueuedReport &report = finished.at(i);
        if (i < writers.size() && writers.at(i)) {
            decide(report, QStringLiteral("waits: open for writing by process %1 (%2)")
                               .arg(writers.at(i)->pid)
                               .arg(writers.at(i)->command));
            continue;
        }
        const auto closed = m_closed.constFind(report.rawName);
        decide(report, closed != m_closed.constEnd() && *closed == report.identity
                           ? QStringLiteral("taken: its writer closed it")
                           : QStringLiteral("taken: settled, no writer seen"));
        m_reasons.remove(report.rawName);
        return report;
    }
    return std::nullopt;
}

namespace {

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
