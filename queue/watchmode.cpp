#include "queue/watchmode.h"

#include "core/logline.h"
#include "queue/reportprinting.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif
#ifdef ZORV_HAVE_SYSTEMD
#include <systemd/sd-daemon.h>
#endif

Q_DECLARE_LOGGING_CATEGORY(lcQueue)

namespace zorv {

namespace {

// Under systemd, stderr goes to the journal, which stamps the time itself and
// reads a line's priority from a "<N>" prefix; in a terminal the time helps.
void writeLogLine(WatchMode::LogLevel level, const QString &line)
{
    QByteArray text;
    if (qEnvironmentVariableIsSet("JOURNAL_STREAM"))
        text = level == WatchMode::LogLevel::Error ? "<3>" : "<6>";
    else
        text = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss ")).toUtf8();
    // One line per event, whatever the names in it hold.
    text += OneLogLine(line).toUtf8() + '\n';
    std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
    std::fflush(stderr);
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The name of a path's last entry as the file system holds it.
QByteArray rawNameOf(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    return native.mid(native.lastIndexOf('/') + 1);
}

// The queue's working folder. Only the watcher puts reports into it; its
// file events keep its listing, which may grow long when writers that
// cannot be seen leave thousands of reports there to settle.
ReportQueue::Options workFolderOptions(ReportQueue::Options options)
{
    return options;
}

// Renames without replacing what is at the target. A network file system
// may offer neither RENAME_NOREPLACE nor hard links (an SMB mount refuses
// both); into a folder of the watcher's own (TLAC, CHYBY), where only the
// watcher puts files and its lock keeps other watchers out, a plain rename
// to a name that is free then does.
bool renameNoReplace(const QByteArray &from, const QByteArray &to, bool ownFolder)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return false;
    // A file system without the flag: a hard link never replaces anything.
    if (::link(from.constData(), to.constData()) == 0) {
        ::unlink(from.constData());
        return true;
    }
    if (!ownFolder || (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS))
        return false;
    struct stat st {};
    if (::lstat(to.constData(), &st) == 0) {
        errno = EEXIST;
        return false;
    }
    if (errno != ENOENT)
        return false;
    return ::rename(from.constData(), to.constData()) == 0;
}

// Whether a rename or a delete was refused because the file is in use: a
// file server refuses both while a client holds the file open (Samba's
// sharing violation comes as EBUSY, a Windows server's as EACCES). Where
// this user may change the folder, a refusal of the file alone is that.
bool refusedInUse(int error, bool folderWritable)
{
    return error == EBUSY || error == ETXTBSY || (folderWritable && (error == EACCES || error == EPERM));
}

// Whether this user may add, rename and remove entries of a folder.
bool folderWritable(const QString &folder)
{
    return ::faccessat(AT_FDCWD, QFile::encodeName(folder).constData(), W_OK | X_OK, AT_EACCESS) == 0;
}

// A private copy of a report that cannot be claimed (a queue the watcher may
// not change), read through the same checks as any report: the copy is the
// file that was decided on, or there is none.
bool copyReport(const QueuedReport &report, const QString &target, QString *error)
{
    FileIdentity identity;
    const int fd = OpenReportFile(report.nativePath, &identity, error);
    if (fd < 0)
        return false;
    QFile source;
    source.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
    if (identity != report.identity) {
        *error = QStringLiteral("zostava sa medzitým zmenila");
        return false;
    }
    QFile copy(target);
    if (!copy.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        *error = copy.errorString();
        return false;
    }
    while (!source.atEnd()) {
        const QByteArray block = source.read(1 << 20);
        if (block.isEmpty() && source.error() != QFileDevice::NoError) {
            *error = source.errorString();
            return false;
        }
        if (copy.write(block) != block.size()) {
            *error = copy.errorString();
            return false;
        }
    }
    if (!copy.flush()) {
        *error = copy.errorString();
        return false;
    }
    if (IdentityOfDescriptor(source.handle()) != report.identity) {
        *error = QStringLiteral("zostava sa počas čítania zmenila");
        return false;
    }
    return true;
}

} // namespace

WatchMode::WatchMode(const QString &queueFolder, std::unique_ptr<ReportPrinter> printer, Options options,
                     QObject *parent)
    : QObject(parent), m_queue(queueFolder, options.queue),
      m_work(QDir(queueFolder).filePath(WorkFolder), workFolderOptions(options.queue)), m_printer(std::move(printer)),
      m_options(std::move(options)), m_log(writeLogLine), m_memory(m_options.memoryFile),
      m_journal(QDir(queueFolder).filePath(WorkFolder))
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &WatchMode::tick);
    m_stopGrace.setSingleShot(true);
    connect(&m_stopGrace, &QTimer::timeout, this, [this] {
        if (!m_current)
            return;
        log(LogLevel::Error, QStringLiteral("Zostava %1 sa do %2 s nedotlačila; tlač sa prerušila.")
                                 .arg(m_current->report.name)
                                 .arg(m_options.stopGraceMs / 1000.0));
        m_printer->cancel();
        const Current current = *m_current;
        m_current.reset();
        if (!current.jobFolder.isEmpty())
            QDir(current.jobFolder).removeRecursively();
        if (current.job > 0 && !current.claimedPath.isEmpty()) {
            // The printing system may have the report already: it stays
            // claimed with its journal entry, and the next start asks.
            log(LogLevel::Info, QStringLiteral("Zostava %1 zostáva v %2; pri ďalšom spustení sa zistí, či ju tlačový "
                                               "systém prijal (úloha %3).")
                                    .arg(current.report.name, WorkFolder)
                                    .arg(current.job));
        } else {
            giveBack(current);
            if (!current.tag.isEmpty() && IdentityOf(current.report.nativePath) != current.report.identity)
                m_journal.finished(current.tag);
        }
        finishStop();
    });
    m_printer->setParent(nullptr);
    connect(m_printer.get(), &ReportPrinter::finished, this, &WatchMode::onPrinted);
    connect(m_printer.get(), &ReportPrinter::jobCreated, this, &WatchMode::onJobCreated);
    connect(m_printer.get(), &ReportPrinter::warning, this, [this](const QString &text) {
        if (!m_toldWarnings.contains(text)) {
            m_toldWarnings.insert(text);
            log(LogLevel::Error, text);
        }
    });
    connect(&m_queue, &ReportQueue::notice, this, [this](const QString &text) { log(LogLevel::Error, text); });
    // A writer that has finished wakes the watcher at once; the ticks stay
    // for everything else.
    connect(&m_queue, &ReportQueue::writerFinished, this, [this] {
        if (m_started && !m_stopping && !m_current && m_nextPause == 0)
            schedule(0);
    });
}

WatchMode::~WatchMode()
{
    if (m_current)
        m_printer->cancel();
}

void WatchMode::log(LogLevel level, const QString &line) const
{
    if (m_log)
        m_log(level, line);
}

void WatchMode::start()
{
    m_started = true;
    m_stopping = false;
    schedule(0);
}

void WatchMode::stop()
{
    if (m_stopping)
        return;
    m_stopping = true;
    m_timer.stop();
    if (m_current) {
        m_stopGrace.start(m_options.stopGraceMs);
        return;
    }
    finishStop();
}

void WatchMode::finishStop()
{
    m_stopGrace.stop();
    m_lock.release();
    QMetaObject::invokeMethod(this, &WatchMode::finished, Qt::QueuedConnection);
}

void WatchMode::schedule(int ms)
{
    m_timer.start(ms);
}

bool WatchMode::lockQueue()
{
    if (m_lock.state() == QueueLock::State::Unavailable)
        return true;
    const bool held = m_lock.state() == QueueLock::State::Acquired;
    QString error;
    switch (m_lock.tryAcquire(m_queue.folder(), &error)) {
    case QueueLock::State::Acquired:
        if (!held && !m_lock.holder().isEmpty())
            log(LogLevel::Info, QStringLiteral("Zámka fronty %1 zostala po skončenom ZorvPrinteri (%2); fronta sa "
                                               "preberá.")
                                    .arg(m_queue.folder(), m_lock.holder()));
        if (m_lockTold)
            log(LogLevel::Info, QStringLiteral("Fronta %1 je voľná, sledovanie pokračuje.").arg(m_queue.folder()));
        m_lockTold = false;
        return true;
    case QueueLock::State::HeldByOther:
        if (held)
            log(LogLevel::Error, QStringLiteral("Frontu %1 prevzal %2; zostavy sa tu netlačia, kým ten neskončí.")
                                     .arg(m_queue.folder(), m_lock.holder()));
        else if (!m_lockTold)
            log(LogLevel::Error, QStringLiteral("Frontu %1 už sleduje %2; zostavy sa netlačia, kým ten neskončí.")
                                     .arg(m_queue.folder(), m_lock.holder()));
        m_lockTold = true;
        return false;
    case QueueLock::State::Unavailable:
        log(LogLevel::Error, QStringLiteral("Fronta %1 sa nedá zamknúť (%2); sleduje sa bez zámky.")
                                 .arg(m_queue.folder(), error));
        return true;
    case QueueLock::State::Unlocked:
        break;
    }
    return false;
}

void WatchMode::tick()
{
    if (m_stopping || m_current)
        return;
    m_nextPause = 0;
    // What keeps the watcher from the queue is said once, not at every look
    // (a share may stay away for hours), and once more when it is over. A
    // queue that can be read but not changed is printed from all the same.
    QString problem;
    if (!m_queue.folderExists()) {
        problem = QStringLiteral("Sledovaný adresár neexistuje! %1").arg(m_queue.folder());
    } else if (const FolderAccess access = QueueFolderAccess(m_queue.folder()); !access.readable) {
        problem = QStringLiteral("Sledovaný adresár nie je prístupný: %1 (%2)").arg(m_queue.folder(), access.problem);
    }
    if (!problem.isEmpty()) {
        if (problem != m_folderProblem)
            log(LogLevel::Error, problem);
        m_folderProblem = problem;
        schedule(m_options.intervalMs);
        return;
    }
    if (!m_folderProblem.isEmpty()) {
        log(LogLevel::Info, QStringLiteral("Sledovaný adresár je opäť dostupný: %1").arg(m_queue.folder()));
        m_folderProblem.clear();
    }
    if (!lockQueue()) {
        schedule(m_options.intervalMs);
        return;
    }
    if (m_options.tellVisibility && !m_toldVisibility) {
        m_toldVisibility = true;
        log(LogLevel::Info, m_queue.visibilityNote());
    }

    if (!m_tookOver) {
        m_tookOver = true;
        takeOverFromEarlierRun();
    }

    m_queue.look();
    m_work.look();
    forgetWhatLeft();
    retryRemovals();

    // Reports claimed before come first: a refused job, a stop in the middle
    // of one, and reports whose writer could not be ruled out, which wait
    // there until they have settled.
    std::optional<Current> current;
    if (const std::optional<QueuedReport> leftover = m_work.takeReady([this](const QueuedReport &report) {
            return stuck(report) || backedOff(report) || alreadyPrinted(report);
        })) {
        current = Current{*leftover, leftover->path, {}};
    } else {
        // A queue the watcher may not change is printed from copies: a
        // report whose writer cannot be ruled out then waits in place until
        // it has settled. Otherwise such a report is claimed at once, so that
        // the writer's next report under its name is one of its own.
        const bool claimable = folderWritable(m_queue.folder()) && workFolderUsable();
        const auto unseen = claimable ? ReportQueue::Unseen::TakeEarly : ReportQueue::Unseen::Wait;
        const auto skip = [this](const QueuedReport &report) {
            return stuck(report) || backedOff(report) || alreadyPrinted(report);
        };
        // One walk through the queue, however many are claimed in it.
        std::optional<QueuedReport> ready;
        while (!current && (ready = m_queue.takeReady(skip, unseen, ready ? &*ready : nullptr))) {
            Current claim;
            switch (this->claim(*ready, claimable, &claim)) {
            case Claim::Claimed:
                if (ready->writerRuledOut && claim.report.writerRuledOut)
                    current = claim;
                else
                    qCDebug(lcQueue).noquote() << ready->name << "claimed; waits in" << WorkFolder << "until it has settled";
                break;
            case Claim::Copied:
                // A copy is only as finished as its writer; one that cannot
                // be ruled out is copied again once it has settled.
                if (ready->writerRuledOut)
                    current = claim;
                else
                    QFile::remove(claim.copyPath);
                break;
            case Claim::InUse:
            case Claim::Failed:
                break;
            }
        }
    }
    if (!current) {
        schedule(m_options.intervalMs);
        return;
    }
    if (current->report.identity.size == 0) {
        // Finished with no byte at all: nothing to print, not even a blank sheet.
        dropEmpty(*current);
        schedule(0);
        return;
    }
    startPrinting(*current);
}

void WatchMode::startPrinting(Current current)
{
    PrintRequest request;
    request.path = !current.copyPath.isEmpty()      ? current.copyPath
                   : !current.claimedPath.isEmpty() ? current.claimedPath
                                                    : current.report.path;
    request.title = current.report.name;
    if (!current.claimedPath.isEmpty()) {
        // Written down before its print process exists: whatever happens
        // from here on, the next watcher knows to ask the printing system.
        const PrintJournal::Attempt attempt = m_journal.begin(current.report);
        tellJournalError();
        current.tag = attempt.tag;
        current.job = attempt.job;
        if (attempt.earlier)
            request.earlierJob = attempt.job;
    } else {
        current.tag = QByteArray::number(QRandomGenerator::global()->generate64(), 16);
    }
    request.tag = current.tag;
    const QString run = runFolder();
    if (!run.isEmpty()) {
        current.jobFolder = QDir(run).filePath(QString::number(++m_jobsStarted));
        if (QDir().mkdir(current.jobFolder))
            request.tempFolder = current.jobFolder;
        else
            current.jobFolder.clear();
    }
    m_current = current;
    qCDebug(lcQueue).noquote() << "printing" << current.report.name << "from" << request.path << "tag" << current.tag
                               << "earlier job" << request.earlierJob;
    m_printer->start(request);
}

void WatchMode::onJobCreated(int job)
{
    if (!m_current)
        return;
    m_current->job = job;
    // Written down before the job can have its document: a watcher killed
    // from here on leaves the next one the job to ask about.
    if (!m_current->claimedPath.isEmpty()) {
        m_journal.jobCreated(m_current->tag, job);
        tellJournalError();
    }
    m_printer->proceed();
}

void WatchMode::tellJournalError()
{
    const QString error = m_journal.takeError();
    if (error.isEmpty() || m_toldJournalError)
        return;
    m_toldJournalError = true;
    log(LogLevel::Error, QStringLiteral("Denník tlače sa nedá zapísať (%1): ak sa ZorvPrinter počas tlače zastaví, "
                                        "roztlačená zostava sa môže vytlačiť dvakrát.")
                             .arg(error));
}

QString JobFolderPrefix(const QString &queueFolder)
{
    const QString canonical = QFileInfo(queueFolder).canonicalFilePath();
    const QByteArray hash =
        QCryptographicHash::hash(QFile::encodeName(canonical.isEmpty() ? queueFolder : canonical),
                                 QCryptographicHash::Sha1)
            .toHex()
            .left(12);
    return QStringLiteral("zorvprinter-watch-%1-").arg(QString::fromLatin1(hash));
}

QString WatchMode::runFolder()
{
    if (!m_run) {
        m_run = std::make_unique<QTemporaryDir>(
            QDir(QDir::tempPath()).filePath(JobFolderPrefix(m_queue.folder()) + QStringLiteral("XXXXXX")));
        if (!m_run->isValid()) {
            log(LogLevel::Error, QStringLiteral("V dočasnom priečinku %1 sa nedá vytvoriť priečinok tlačových úloh: %2")
                                     .arg(QDir::tempPath(), m_run->errorString()));
            m_run.reset();
            return {};
        }
    }
    return m_run->path();
}

void WatchMode::takeOverFromEarlierRun()
{
    // Job files of print processes that died with an earlier watcher of this
    // queue (this one holds the queue's lock: no other watcher of it runs
    // here). Only real folders of this user; a link is left alone.
    const QString prefix = JobFolderPrefix(m_queue.folder());
    QDirIterator leftovers(QDir::tempPath(), {prefix + u'*'}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    while (leftovers.hasNext()) {
        const QString folder = leftovers.next();
        if (m_run && folder == m_run->path())
            continue;
        struct stat st {};
        if (::lstat(QFile::encodeName(folder).constData(), &st) != 0 || !S_ISDIR(st.st_mode) ||
            st.st_uid != ::geteuid())
            continue;
        if (QDir(folder).removeRecursively())
            qCInfo(lcQueue).noquote() << "removed the job files of an earlier run:" << folder;
    }
    m_work.look();
    m_journal.load([this](const QByteArray &rawName, const FileIdentity &identity) {
        const std::optional<QueuedReport> report = m_work.find(rawName);
        return report && report->identity.size == identity.size && report->identity.modifiedNs == identity.modifiedNs;
    });
    tellJournalError();
    if (m_journal.size() > 0)
        log(LogLevel::Info, QStringLiteral("V %1 sú zostavy, ktoré sa tlačili, keď ZorvPrinter skončil; pred novou "
                                           "tlačou sa zistí, či ich tlačový systém už má.")
                                .arg(m_work.folder()));
}

bool WatchMode::backedOff(const QueuedReport &report) const
{
    const auto it = m_backoff.constFind(report.nativePath);
    return it != m_backoff.constEnd() && it->identity == report.identity &&
           QDateTime::currentMSecsSinceEpoch() < it->untilMs;
}

bool WatchMode::workFolderUsable() const
{
    // Missing (made at the first claim) or a real folder; a file or a link in
    // its place is told when a claim tries it.
    struct stat st {};
    if (::lstat(QFile::encodeName(m_work.folder()).constData(), &st) != 0)
        return errno == ENOENT;
    return S_ISDIR(st.st_mode);
}

void WatchMode::forgetWhatLeft()
{
    // What is remembered of a report goes with it: a new file under its name
    // is a new report. The queues' listings tell what is there; only what is
    // remembered is looked up, not every waiting report.
    const QByteArray workPrefix = QFile::encodeName(WorkFolder) + '/';
    m_memory.keepOnly([&](const QByteArray &rawName) {
        return rawName.startsWith(workPrefix) ? m_work.holds(rawName.mid(workPrefix.size())) : m_queue.holds(rawName);
    });
    const QByteArray workFolder = QFile::encodeName(m_work.folder()) + '/';
    auto there = [&](const QByteArray &nativePath, const FileIdentity &identity) {
        const bool inWork = nativePath.startsWith(workFolder);
        const QByteArray rawName = nativePath.mid(nativePath.lastIndexOf('/') + 1);
        const std::optional<QueuedReport> report = inWork ? m_work.find(rawName) : m_queue.find(rawName);
        return report && report->nativePath == nativePath && report->identity == identity;
    };
    for (auto it = m_stuck.begin(); it != m_stuck.end();)
        it = there(it.key(), it.value()) ? std::next(it) : m_stuck.erase(it);
    for (auto it = m_toRemove.begin(); it != m_toRemove.end();)
        it = there(it.key(), it.value()) ? std::next(it) : m_toRemove.erase(it);
    for (auto it = m_backoff.begin(); it != m_backoff.end();)
        it = there(it.key(), it->identity) ? std::next(it) : m_backoff.erase(it);
    m_journal.keepOnly([this](const QByteArray &rawName, const FileIdentity &identity) {
        // The report being printed stays, whatever a look says.
        if (m_current && m_current->report.rawName == rawName && !m_current->claimedPath.isEmpty())
            return true;
        const std::optional<QueuedReport> report = m_work.find(rawName);
        return report && report->identity.size == identity.size && report->identity.modifiedNs == identity.modifiedNs;
    });
    tellJournalError();
}

QByteArray WatchMode::workKey(const QueuedReport &report) const
{
    return QFile::encodeName(WorkFolder) + '/' + report.rawName;
}

void WatchMode::retryRemovals()
{
    // Printed before a restart, when someone held them open.
    const QByteArray workPrefix = QFile::encodeName(WorkFolder) + '/';
    for (const QByteArray &key : m_memory.names()) {
        if (!key.startsWith(workPrefix))
            continue;
        const std::optional<QueuedReport> report = m_work.find(key.mid(workPrefix.size()));
        if (!report || m_toRemove.contains(report->nativePath))
            continue;
        QueuedReport known = *report;
        known.rawName = key;
        if (m_memory.contains(known))
            m_toRemove.insert(report->nativePath, report->identity);
    }
    for (auto it = m_toRemove.begin(); it != m_toRemove.end();) {
        if (IdentityOf(it.key()) == it.value() && ::unlink(it.key().constData()) == 0) {
            log(LogLevel::Info, QStringLiteral("Vytlačená zostava %1 sa už dala odstrániť.")
                                    .arg(DecodeFileName(it.key().mid(it.key().lastIndexOf('/') + 1))));
            it = m_toRemove.erase(it);
        } else {
            ++it;
        }
    }
}

WatchMode::Claim WatchMode::claim(const QueuedReport &report, bool claimable, Current *out)
{
    QString error;
    const QString work = QueueSubfolder(m_queue.folder(), WorkFolder, &error);
    if (!work.isEmpty()) {
        const QString claimed = RenameToFreeName(report.nativePath, work, report.name, true);
        if (!claimed.isEmpty()) {
            StopHereForTests("claimed");
            Current current{report, claimed, {}};
            current.report.identity = IdentityOf(QFile::encodeName(claimed));
            current.report.path = claimed;
            current.report.nativePath = QFile::encodeName(claimed);
            current.report.rawName = rawNameOf(claimed);
            // Renamed in the instant a writer put a new file under that name,
            // or written to meanwhile: then that is what was claimed, and it
            // is printed once it has settled in the working folder.
            if (current.report.identity != report.identity) {
                qCDebug(lcQueue).noquote() << report.name << "changed while it was claimed; waits in" << WorkFolder;
                current.report.writerRuledOut = false;
            }
            *out = current;
            return Claim::Claimed;
        }
        const int e = errno;
        error = systemError(e);
        if (e == ENOENT) {
            log(LogLevel::Error, QStringLiteral("Zostava %1 zmizla z fronty skôr, ako sa dala vytlačiť.").arg(report.name));
            return Claim::Failed;
        }
        if (refusedInUse(e, claimable)) {
            // A file server refuses to rename a file a client still holds
            // open: its writer is not done, whatever the settle rule said.
            qCDebug(lcQueue).noquote() << report.name << "waits: in use, it cannot be moved (" << error << ")";
            return Claim::InUse;
        }
        if (claimable) {
            if (!m_toldClaimErrors.contains(report.rawName)) {
                m_toldClaimErrors.insert(report.rawName);
                log(LogLevel::Error, QStringLiteral("Zostava %1 sa nedá presunúť do %2 (%3); skúsi sa znova.")
                                         .arg(report.name, WorkFolder, error));
            }
            return Claim::Failed;
        }
    }
    // A queue the watcher may read but not change: the report is printed from
    // a private copy (among this run's job files) and stays where it is.
    const QString run = runFolder();
    const QString copies = run.isEmpty() ? QString() : QDir(run).filePath(QStringLiteral("kopie"));
    if (copies.isEmpty() || (!QFileInfo(copies).isDir() && !QDir().mkdir(copies))) {
        log(LogLevel::Error, QStringLiteral("Zostava %1 sa nedá vytlačiť: dočasný priečinok sa nedá vytvoriť.")
                                 .arg(report.name));
        return Claim::Failed;
    }
    qCDebug(lcQueue).noquote() << report.name << "cannot be claimed (" << error << "): printed from a copy";
    const QString copy = QDir(copies).filePath(report.name);
    QString copyError;
    if (!copyReport(report, copy, &copyError)) {
        QFile::remove(copy);
        log(LogLevel::Error, QStringLiteral("Zostava %1 sa nedá prečítať (%2); skúsi sa znova.").arg(report.name, copyError));
        return Claim::Failed;
    }
    *out = Current{report, {}, copy};
    return Claim::Copied;
}

bool WatchMode::stuck(const QueuedReport &report) const
{
    const auto it = m_stuck.constFind(report.nativePath);
    if (it != m_stuck.constEnd() && *it == report.identity)
        return true;
    const auto printed = m_toRemove.constFind(report.nativePath);
    return printed != m_toRemove.constEnd() && *printed == report.identity;
}

bool WatchMode::alreadyPrinted(const QueuedReport &report)
{
    QueuedReport known = report;
    if (report.nativePath.startsWith(QFile::encodeName(m_work.folder()) + '/'))
        known.rawName = workKey(report);
    if (!m_memory.contains(known))
        return false;
    if (!m_toldStays.contains(known.rawName)) {
        m_toldStays.insert(known.rawName);
        log(LogLevel::Info, QStringLiteral("Zostava %1 už je vytlačená, ale z fronty sa nedá odstrániť; kým sa "
                                           "nezmení, znova sa tlačiť nebude.")
                                .arg(report.name));
    }
    return true;
}

void WatchMode::onPrinted(const PrintOutcome &outcome)
{
    if (!m_current)
        return;
    const Current current = *m_current;
    m_current.reset();
    const QString reason = outcome.reason.join(QStringLiteral(" "));
    const int crashes = outcome.status == PrintOutcome::PrintFailed && outcome.crashed
                            ? m_crashes.value(current.report.rawName) + 1
                            : 0;
    if (crashes == 0)
        m_crashes.remove(current.report.rawName);
    else
        m_crashes.insert(current.report.rawName, crashes);
    // Whatever its process wrote and left (it may have been killed).
    if (!current.jobFolder.isEmpty())
        QDir(current.jobFolder).removeRecursively();
    switch (outcome.status) {
    case PrintOutcome::Printed:
        afterPrinted(current, PagesText(outcome.pages));
        emit reportPrinted(current.report.name, outcome.pages);
        break;
    case PrintOutcome::PrintedBefore:
        // An attempt broken off by a crash had handed it over already.
        afterPrinted(current, QStringLiteral("už pred prerušením, úloha %1").arg(outcome.job));
        emit reportPrinted(current.report.name, 0);
        break;
    case PrintOutcome::LoadFailed:
        afterLoadFailed(current, reason);
        break;
    case PrintOutcome::PrintFailed:
        if (crashes >= 3) {
            m_crashes.remove(current.report.rawName);
            afterLoadFailed(current, reason);
            break;
        }
        log(LogLevel::Error, QStringLiteral("Zostava %1 sa nevytlačila: %2; zostáva vo fronte, ďalší pokus o %3 s.")
                                 .arg(current.report.name, reason)
                                 .arg((m_options.retryMs + 999) / 1000));
        if (crashes > 0) {
            // Its own process failed on it: the report waits, the queue
            // behind it does not.
            m_backoff.insert(current.report.nativePath,
                             {current.report.identity, QDateTime::currentMSecsSinceEpoch() + m_options.retryMs});
        } else {
            // The printing system refused: so it would for the others.
            m_nextPause = m_options.retryMs;
        }
        emit printFailed(current.report.name, reason);
        break;
    }
    if (!current.copyPath.isEmpty())
        QFile::remove(current.copyPath);
    // Its journal entry goes with the report (printed, set aside, given
    // back, or changed into another one).
    if (!current.claimedPath.isEmpty() && IdentityOf(current.report.nativePath) != current.report.identity)
        m_journal.finished(current.tag);
    tellJournalError();
    removeWorkFolderIfEmpty();
#ifdef __GLIBC__
    // Whatever the watcher itself allocated for this report goes back.
    malloc_trim(0);
#endif
    if (m_stopping) {
        finishStop();
        return;
    }
    schedule(m_nextPause);
}

void WatchMode::afterPrinted(const Current &current, const QString &pages)
{
    const QueuedReport &report = current.report;
    if (!current.claimedPath.isEmpty()) {
        removePrinted(current, pages);
        return;
    }
    // Printed from a copy: the report in the queue goes only if it is still
    // the file that was printed.
    if (IdentityOf(report.nativePath) != report.identity) {
        log(LogLevel::Info, QStringLiteral("Zostava %1 vytlačená (%2); pod rovnakým menom medzitým prišla nová "
                                           "zostava, tá sa vytlačí samostatne.")
                                .arg(report.name, pages));
        return;
    }
    if (::unlink(report.nativePath.constData()) == 0) {
        log(LogLevel::Info,
            QStringLiteral("Zostava %1 vytlačená (%2) a odstránená z fronty.").arg(report.name, pages));
        return;
    }
    const QString why = systemError(errno);
    m_memory.remember(report, PrintedMemory::hashOf(QFile::encodeName(current.copyPath)));
    m_toldStays.insert(report.rawName);
    log(LogLevel::Error, QStringLiteral("Zostava %1 vytlačená (%2), ale nedá sa odstrániť z fronty (%3); kým sa "
                                        "nezmení, znova sa tlačiť nebude.")
                             .arg(report.name, pages, why));
}

void WatchMode::removePrinted(const Current &current, const QString &pages)
{
    // The printer has accepted the job: this is where the report leaves the
    // queue. Which job printed it is in the journal already (written when
    // the job was created, before it had its document), so a watcher killed
    // before the report is gone does not print it again.
    const QueuedReport &report = current.report;
    const QByteArray path = QFile::encodeName(current.claimedPath);
    const FileIdentity now = IdentityOf(path);
    if (now.isValid() && now != report.identity) {
        // Only the watcher puts files into TLAC: a change means that a writer
        // the watcher could not see was still at it after the report had
        // settled. What was printed may lack its end; the report is kept and
        // printed again, whole, once it has settled.
        log(LogLevel::Error, QStringLiteral("Zostava %1 sa po vytlačení (%2) ešte zmenila: jej zapisovateľ ešte "
                                            "písal. Vytlačí sa znova celá; predĺžte čakanie (SettleSeconds).")
                                 .arg(report.name, pages));
        return;
    }
    if (::unlink(path.constData()) == 0) {
        log(LogLevel::Info,
            QStringLiteral("Zostava %1 vytlačená (%2) a odstránená z fronty.").arg(report.name, pages));
        return;
    }
    const int e = errno;
    // Printed: never again while it is this file, also after a restart.
    QueuedReport known = report;
    known.rawName = workKey(report);
    m_memory.remember(known, PrintedMemory::hashOf(path));
    m_toldStays.insert(known.rawName);
    if (refusedInUse(e, folderWritable(m_work.folder()))) {
        // Someone holds it open (a client of the share looking into TLAC):
        // it is removed at a later look.
        m_toRemove.insert(path, report.identity);
        log(LogLevel::Info, QStringLiteral("Zostava %1 vytlačená (%2); odstráni sa, až ju prestane niekto "
                                           "používať.")
                                .arg(report.name, pages));
        return;
    }
    log(LogLevel::Error, QStringLiteral("Zostava %1 vytlačená (%2), ale nedá sa odstrániť z %3 (%4); kým sa "
                                        "nezmení, znova sa tlačiť nebude.")
                             .arg(report.name, pages, current.claimedPath, systemError(e)));
    m_stuck.insert(path, report.identity);
}

void WatchMode::dropEmpty(const Current &current)
{
    const QueuedReport &report = current.report;
    if (!current.copyPath.isEmpty())
        QFile::remove(current.copyPath);
    const QByteArray path = current.claimedPath.isEmpty() ? report.nativePath : QFile::encodeName(current.claimedPath);
    if (IdentityOf(path) == report.identity && ::unlink(path.constData()) == 0) {
        log(LogLevel::Info, QStringLiteral("Zostava %1 je prázdna; nevytlačená, odstránená z fronty.").arg(report.name));
    } else {
        log(LogLevel::Info, QStringLiteral("Zostava %1 je prázdna; nevytlačená, z fronty sa nedá odstrániť.")
                                .arg(report.name));
        holdBack(current);
    }
    removeWorkFolderIfEmpty();
}

void WatchMode::holdBack(const Current &current)
{
    const QString where = current.claimedPath.isEmpty() ? current.report.path : giveBack(current, false);
    m_stuck.insert(QFile::encodeName(where), current.report.identity);
}

void WatchMode::removeWorkFolderIfEmpty() const
{
    // The working folder is there only while it holds a report.
    ::rmdir(QFile::encodeName(m_work.folder()).constData());
}

void WatchMode::afterLoadFailed(const Current &current, const QString &reason)
{
    const QueuedReport &report = current.report;
    if (current.claimedPath.isEmpty() && IdentityOf(report.nativePath) != report.identity) {
        log(LogLevel::Error, QStringLiteral("Zostava %1 sa nedá načítať (%2); medzitým sa zmenila, skúsi sa znova.")
                                 .arg(report.name, reason));
        return;
    }
    QString error;
    const QString moved = MoveToErrorFolder(m_queue.folder(), report.path, &error);
    if (!moved.isEmpty()) {
        log(LogLevel::Error, QStringLiteral("Zostava %1 sa nedá načítať (%2); nevytlačená, presunutá do %3.")
                                 .arg(report.name, reason, moved));
    } else {
        log(LogLevel::Error, QStringLiteral("Zostava %1 sa nedá načítať (%2) ani presunúť do %3: %4; kým sa "
                                            "nezmení, znova sa neskúša.")
                                 .arg(report.name, reason, ErrorFolder, error));
        holdBack(current);
    }
    emit reportRejected(report.name, moved, reason);
}

QString WatchMode::giveBack(const Current &current, bool tell)
{
    if (current.claimedPath.isEmpty()) {
        if (tell)
            log(LogLevel::Info, QStringLiteral("Zostava %1 zostáva vo fronte.").arg(current.report.name));
        return current.report.path;
    }
    // Back under its name when that is free; else it waits in TLAC, where the
    // next start prints it first.
    const QString name = QFileInfo(current.claimedPath).fileName();
    const QString back = QDir(m_queue.folder()).filePath(name);
    if (renameNoReplace(QFile::encodeName(current.claimedPath), QFile::encodeName(back), false)) {
        if (tell)
            log(LogLevel::Info, QStringLiteral("Zostava %1 zostáva vo fronte.").arg(name));
        return back;
    }
    if (tell)
        log(LogLevel::Info, QStringLiteral("Zostava %1 zostáva vo fronte v %2; vytlačí sa pri ďalšom spustení.")
                                .arg(name, current.claimedPath));
    return current.claimedPath;
}

QString QueueSubfolder(const QString &queueFolder, const QString &name, QString *error)
{
    const QString folder = QDir(queueFolder).filePath(name);
    const QByteArray native = QFile::encodeName(folder);
    // Made closed, then given its permissions: the umask plays no part. On a
    // network share the server decides them (its create masks; a FUSE mount
    // shows modes it does not keep, and may break on a change of them).
    const bool network = !NetworkFileSystemOf(queueFolder).isEmpty();
    const bool made = ::mkdir(native.constData(), network ? 0777 : 0700) == 0;
    if (!made && errno != EEXIST) {
        *error = QStringLiteral("priečinok %1 sa nedá vytvoriť: %2").arg(folder, systemError(errno));
        return {};
    }
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        *error = QStringLiteral("%1 nie je priečinok fronty (odkaz alebo súbor)").arg(folder);
        return {};
    }
    struct stat queue {};
    if (made && !network && ::stat(QFile::encodeName(queueFolder).constData(), &queue) == 0) {
        // Through a descriptor of the folder just made: a link put in its
        // place meanwhile is not followed.
        const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            ::fchmod(fd, (queue.st_mode & 0770) | (queue.st_mode & S_ISGID));
            ::close(fd);
        }
    }
    return folder;
}

QString RenameToFreeName(const QByteArray &from, const QString &folder, const QString &name, bool ownFolder)
{
    for (int n = 0; n < 100000; ++n) {
        const QString target = QDir(folder).filePath(NumberedName(name, n));
        if (renameNoReplace(from, QFile::encodeName(target), ownFolder))
            return target;
        if (errno != EEXIST)
            return {};
    }
    errno = EEXIST;
    return {};
}

QString MoveToErrorFolder(const QString &queueFolder, const QString &reportPath, QString *error)
{
    const QString folder = QueueSubfolder(queueFolder, WatchMode::ErrorFolder, error);
    if (folder.isEmpty())
        return {};
    const QString moved =
        RenameToFreeName(QFile::encodeName(reportPath), folder, QFileInfo(reportPath).fileName(), true);
    if (moved.isEmpty())
        *error = errno == EEXIST ? QStringLiteral("v priečinku %1 niet voľného mena").arg(folder) : systemError(errno);
    return moved;
}

namespace {

int signalPipe[2] = {-1, -1};

void onStopSignal(int)
{
    const char byte = 1;
    // Only async-signal-safe work here; the event loop does the rest.
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

// Tells systemd (a unit of Type=notify) that the watcher is ready, alive
// and stopping; without systemd these do nothing.
void notifySystemd(const char *state)
{
#ifdef ZORV_HAVE_SYSTEMD
    sd_notify(0, state);
#else
    Q_UNUSED(state);
#endif
}

} // namespace

int RunWatch(const QString &queueFolder, const QString &programFolder, const QStringList &printArguments,
             const QString &printerName, int settleSeconds)
{
    // Qt's own messages (and the zorv.queue category when asked for) are
    // lines of the same log.
    InstallOneLineMessages();
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) {
        writeLogLine(WatchMode::LogLevel::Error, QStringLiteral("Sledovanie fronty sa nedá začať (socketpair)."));
        return 1;
    }
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    // A closed terminal (SIGHUP) ends the watcher as a stop does: the report
    // being printed is finished or stays in the queue.
    for (int s : {SIGTERM, SIGINT, SIGHUP})
        sigaction(s, &action, nullptr);

    WatchMode::Options options;
    options.memoryFile = QDir(programFolder).filePath(QStringLiteral("zorvprinter.vytlacene"));
    options.queue.settleMs = qint64(settleSeconds) * 1000;
    options.tellVisibility = true;
    auto printer = std::make_unique<ProcessPrinter>(QCoreApplication::applicationFilePath(), printArguments);
    WatchMode watch(queueFolder, std::move(printer), options);
    QSocketNotifier notifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &watch, [&watch] {
        char byte;
        [[maybe_unused]] const ssize_t got = ::read(signalPipe[0], &byte, 1);
        if (watch.stopping())
            return;
        writeLogLine(WatchMode::LogLevel::Info, QStringLiteral("Koniec sledovania fronty na žiadosť systému."));
        notifySystemd("STOPPING=1");
        watch.stop();
    });
    QObject::connect(&watch, &WatchMode::finished, QCoreApplication::instance(), &QCoreApplication::quit);
    writeLogLine(WatchMode::LogLevel::Info, QStringLiteral("Sledovanie fronty %1, tlačiareň %2.")
                                                .arg(QDir::toNativeSeparators(queueFolder),
                                                     printerName.isEmpty() ? QStringLiteral("podľa nastavení")
                                                                           : QStringLiteral("„%1“").arg(printerName)));
    // The watchdog of the unit: the event loop says it is alive at half the
    // interval systemd asks for; a watcher that stops answering is restarted.
    QTimer watchdog;
#ifdef ZORV_HAVE_SYSTEMD
    uint64_t watchdogUsec = 0;
    if (sd_watchdog_enabled(0, &watchdogUsec) > 0 && watchdogUsec > 0) {
        QObject::connect(&watchdog, &QTimer::timeout, [] { notifySystemd("WATCHDOG=1"); });
        watchdog.start(int(qBound<uint64_t>(500, watchdogUsec / 2000, 60000)));
    }
#endif
    watch.start();
    notifySystemd("READY=1");
    QCoreApplication::exec();
    for (int s : {SIGTERM, SIGINT, SIGHUP})
        signal(s, SIG_DFL);
    return 0;
}

} // namespace zorv
