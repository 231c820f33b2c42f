/*
 * Watches a report queue folder and prints each settled report, one at a time, through a
 * ReportPrinter, then removes it from the queue. A single-shot timer drives tick(). tick() checks
 * that the folder exists and that the queue lock is held, then prefers a report already claimed
 * into the working folder. Otherwise it claims the next ready report by renaming it into the
 * working folder, or copies it into a private temporary folder when renaming is not allowed. The
 * printer's finished signal reaches onPrinted, which deletes the report, moves it to the error
 * folder, schedules a retry or holds it back, then schedules the next tick. m_current marks the
 * single report in flight, and stop() waits up to the grace time for it.
 */
#include "app/watchmode.h"

#include "app/reportprinting.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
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
    // systemd sets JOURNAL_STREAM when stderr is the journal; "<3>" and "<6>" are the syslog
    // priorities err and info.
    if (qEnvironmentVariableIsSet("JOURNAL_STREAM"))
        text = level == WatchMode::LogLevel::Error ? "<3>" : "<6>";
    else
        text = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss ")).toUtf8();
    // One write per line, so lines from the watcher and its printer never interleave mid-line.
    text += line.toUtf8() + '\n';
    // The flush puts the line out at once even when stderr is buffered, so the log keeps the order
    // of events.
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
    // encodeName gives the bytes the file system stores; with no slash lastIndexOf returns -1 and
    // mid(0) keeps the whole name, e.g. "/q/TLAC/A.TXT" gives "A.TXT".
    const QByteArray native = QFile::encodeName(path);
    return native.mid(native.lastIndexOf('/') + 1);
}

// The queue's working folder; file events are not needed there, only the
// watcher puts files into it.
ReportQueue::Options workFolderOptions(ReportQueue::Options options)
{
    // Only this copy of the options is changed; the main queue keeps its file events.
    options.fileEvents = false;
    return options;
}

// Renames without replacing what is at the target.
bool renameNoReplace(const QByteArray &from, const QByteArray &to)
{
    // With RENAME_NOREPLACE the rename fails with EEXIST when the target exists, and errno is left
    // for callers such as RenameToFreeName.
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    // EINVAL and ENOSYS mean the kernel or file system lacks the flag; any other error, EEXIST
    // included, is returned as is.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without the flag: a hard link never replaces anything.
    if (::link(from.constData(), to.constData()) != 0)
        return false;
    ::unlink(from.constData());
    return true;
}

// A private copy of a report that cannot be claimed (a queue the watcher may
// not change), read through the same checks as any report: the copy is the
// file that was decided on, or there is none.
bool copyReport(const QueuedReport &report, const QString &target, QString *error)
{
    FileIdentity identity;
    // The descriptor and the identity come from the same open, so the check below is about exactly
    // the file that will be read.
    const int fd = OpenReportFile(report.nativePath, &identity, error);
    if (fd < 0)
        return false;
    QFile source;
    // AutoCloseHandle hands the descriptor to QFile, so every return below closes it.
    source.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
    // The path may hold another file than the one the queue scan saw; copying that would print
    // something never decided on.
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
        // Reads in blocks of 1 MiB, so memory stays bounded whatever the report's size.
        const QByteArray block = source.read(1 << 20);
        // An empty block without an error just ends the loop through atEnd; only a real read error
        // fails the copy.
        if (block.isEmpty() && source.error() != QFileDevice::NoError) {
            *error = source.errorString();
            return false;
        }
        // A short write, such as on a full disk, fails the copy instead of leaving a truncated
        // report to print.
        if (copy.write(block) != block.size()) {
            *error = copy.errorString();
            return false;
        }
    }
    if (!copy.flush()) {
        *error = copy.errorString();
        return false;
    }
    // Identity is taken again from the open descriptor after reading, so a file written to during
    // the copy is refused.
    if (IdentityOfDescriptor(source.handle()) != report.identity) {
        *error = QStringLiteral("zostava sa počas čítania zmenila");
        return false;
    }
    return true;
}

} // namespace

// m_work is a second ReportQueue over the WorkFolder subfolder, where claimed reports wait while
// they print.
WatchMode::WatchMode(const QString &queueFolder, std::unique_ptr<ReportPrinter> printer, Options options,
                     QObject *parent)
    : QObject(parent), m_queue(queueFolder, options.queue),
      m_work(QDir(queueFolder).filePath(WorkFolder), workFolderOptions(options.queue)), m_printer(std::move(printer)),
      m_options(std::move(options)), m_log(writeLogLine), m_memory(m_options.memoryFile)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &WatchMode::tick);
    m_stopGrace.setSingleShot(true);
    // Runs only when stop() waited stopGraceMs for a report still printing: the print is cancelled
    // and the report is given back to the queue.
    connect(&m_stopGrace, &QTimer::timeout, this, [this] {
        if (!m_current)
            return;
        log(LogLevel::Error, QStringLiteral("Zostava %1 sa do %2 s nedotlačila; tlač sa prerušila.")
                                 .arg(m_current->report.name)
                                 .arg(m_options.stopGraceMs / 1000.0));
        m_printer->cancel();
        // Copied out before reset, because giveBack needs the data after m_current is cleared.
        const Current current = *m_current;
        m_current.reset();
        giveBack(current);
        finishStop();
    });
    // The unique_ptr is the only owner, so no Qt parent may delete the printer as well.
    m_printer->setParent(nullptr);
    connect(m_printer.get(), &ReportPrinter::finished, this, &WatchMode::onPrinted);
    connect(m_printer.get(), &ReportPrinter::warning, this, [this](const QString &text) {
        // Each distinct warning text is logged once for the life of the watcher; m_toldWarnings is
        // never cleared here.
        if (!m_toldWarnings.contains(text)) {
            m_toldWarnings.insert(text);
            log(LogLevel::Error, text);
        }
    });
    connect(&m_queue, &ReportQueue::notice, this, [this](const QString &text) { log(LogLevel::Error, text); });
    // A writer that has finished wakes the watcher at once; the ticks stay
    // for everything else.
    connect(&m_queue, &ReportQueue::writerFinished, this, [this] {
        // Wakes the watcher only when it is idle and not inside a retry pause, so a refused job
        // still waits retryMs.
        if (m_started && !m_stopping && !m_current && m_nextPause == 0)
            schedule(0);
    });
}

WatchMode::~WatchMode()
{
    // A report still printing when the watcher is destroyed has its print cancelled.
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
    // Clearing m_stopping lets a stopped watcher be started again.
    m_stopping = false;
    schedule(0);
}

void WatchMode::stop()
{
    // A second stop, such as a repeated signal, changes nothing.
    if (m_stopping)
        return;
    m_stopping = true;
    m_timer.stop();
    // With a report in flight, finishStop comes from onPrinted or from the grace timer, whichever
    // fires first.
    if (m_current) {
        m_stopGrace.start(m_options.stopGraceMs);
        return;
    }
    finishStop();
}

void WatchMode::finishStop()
{
    m_stopGrace.stop();
    // Releasing the lock lets another watcher take over the queue.
    m_lock.release();
    // Queued, so finished is emitted only after stop() has returned to the event loop.
    QMetaObject::invokeMethod(this, &WatchMode::finished, Qt::QueuedConnection);
}

void WatchMode::schedule(int ms)
{
    m_timer.start(ms);
}

bool WatchMode::lockQueue()
{
    // The lock is already held, so it is not asked for again.
    if (m_lock.watching())
        return true;
    QString error;
    switch (m_lock.tryAcquire(m_queue.folder(), &error)) {
    case QueueLock::State::Acquired:
        // m_lockTold makes the message about another watcher appear once, and the "free again"
        // message only after it.
        if (m_lockTold)
            log(LogLevel::Info, QStringLiteral("Fronta %1 je voľná, sledovanie pokračuje.").arg(m_queue.folder()));
        m_lockTold = false;
        return true;
    case QueueLock::State::HeldByOther:
        if (!m_lockTold)
            log(LogLevel::Error, QStringLiteral("Frontu %1 už sleduje iný ZorvPrinter; zostavy sa netlačia, kým "
                                                "ten neskončí.")
                                     .arg(m_queue.folder()));
        m_lockTold = true;
        return false;
    // Watching goes on unlocked; m_lock is not watching, so each tick tries the lock again.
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
    // Only one report is handled at a time; onPrinted schedules the next look.
    if (m_stopping || m_current)
        return;
    // Clears the retry pause set by onPrinted, so writerFinished may wake the watcher again.
    m_nextPause = 0;
    if (!m_queue.folderExists()) {
        // Said once, not at every look: a share may stay away for hours.
        if (!m_folderMissing)
            log(LogLevel::Error, QStringLiteral("Sledovaný adresár neexistuje! %1").arg(m_queue.folder()));
        m_folderMissing = true;
        schedule(m_options.intervalMs);
        return;
    }
    if (m_folderMissing) {
        log(LogLevel::Info, QStringLiteral("Sledovaný adresár je opäť dostupný: %1").arg(m_queue.folder()));
        m_folderMissing = false;
    }
    if (!lockQueue()) {
        schedule(m_options.intervalMs);
        return;
    }

    // Reports claimed before (a refused job, a stop in the middle of one)
    // come first: they were finished when they were claimed.
    std::optional<Current> current;
    // A leftover in the working folder is already claimed, so its own path serves as the claimed
    // path.
    if (const std::optional<QueuedReport> leftover = claimedLeftover()) {
        current = Current{*leftover, leftover->path, {}};
    } else {
        const QList<QueuedReport> present = m_queue.reports();
        // The printed memory is pruned to the reports present now, so entries for files gone from
        // the queue do not build up.
        m_memory.keepOnly(present);
        // A hold ends once no present report has both the same raw name and the same identity,
        // i.e. the file was removed or changed.
        for (auto it = m_stuck.begin(); it != m_stuck.end();) {
            const bool there = std::any_of(present.begin(), present.end(), [&](const QueuedReport &r) {
                return r.rawName == it.key() && r.identity == it.value();
            });
            it = there ? std::next(it) : m_stuck.erase(it);
        }
        // The predicate is true for held-back reports and for ones the memory marks as printed.
        const std::optional<QueuedReport> ready = m_queue.takeReady(
            present, [this](const QueuedReport &report) { return stuck(report) || alreadyPrinted(report); });
        if (ready)
            current = claim(*ready);
    }
    if (!current) {
        schedule(m_options.intervalMs);
        return;
    }
    // Size 0 comes from the identity taken at the claim or at the copy.
    if (current->report.identity.size == 0) {
        // Finished with no byte at all: nothing to print, not even a blank sheet.
        dropEmpty(*current);
        // No print runs, so the next report is looked for at once.
        schedule(0);
        return;
    }
    m_current = current;
    // A private copy is printed first, then the claimed file, then the report where it lies.
    const QString path = !current->copyPath.isEmpty() ? current->copyPath
                         : !current->claimedPath.isEmpty() ? current->claimedPath
                                                           : current->report.path;
    qCDebug(lcQueue).noquote() << "printing" << current->report.name << "from" << path;
    m_printer->start(path);
}

std::optional<QueuedReport> WatchMode::claimedLeftover()
{
    struct stat st {};
    // lstat does not follow a link; without a working folder there are no leftovers.
    if (::lstat(QFile::encodeName(m_work.folder()).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return std::nullopt;
    for (const QueuedReport &report : m_work.reports()) {
        // Nobody but the watcher puts files there; a writer that still holds
        // one (renamed while it wrote, which a finished report never is) is
        // waited for all the same.
        if (!stuck(report) && !m_work.writerOf(report))
            return report;
    }
    return std::nullopt;
}

std::optional<WatchMode::Current> WatchMode::claim(const QueuedReport &report)
{
    QString error;
    // QueueSubfolder creates the working folder when needed; on failure error holds its reason and
    // the copy path below is taken.
    const QString work = QueueSubfolder(m_queue.folder(), WorkFolder, &error);
    if (!work.isEmpty()) {
        // RenameToFreeName numbers the name when it is already taken in the working folder.
        const QString claimed = RenameToFreeName(report.nativePath, work, report.name);
        if (!claimed.isEmpty()) {
            Current current{report, claimed, {}};
            // Renamed in the instant a writer put a new file under that name:
            // then that file is what was claimed, and it is printed once it is
            // finished, like any other.
            current.report.identity = IdentityOf(QFile::encodeName(claimed));
            // The renamed file is not the scanned one; it stays in the working folder and
            // claimedLeftover picks it up on a later tick, once its writer is done.
            if (current.report.identity != report.identity) {
                qCDebug(lcQueue).noquote() << report.name << "changed while it was claimed; waits in" << WorkFolder;
                return std::nullopt;
            }
            current.report.path = claimed;
            current.report.nativePath = QFile::encodeName(claimed);
            current.report.rawName = rawNameOf(claimed);
            return current;
        }
        // errno still comes from RenameToFreeName here. Errors other than ENOENT, such as a
        // permission error, go on to the copy.
        error = systemError(errno);
        if (errno == ENOENT) {
            log(LogLevel::Error, QStringLiteral("Zostava %1 zmizla z fronty skôr, ako sa dala vytlačiť.").arg(report.name));
            return std::nullopt;
        }
    }
    // A queue the watcher may read but not change: the report is printed from
    // a private copy and stays where it is.
    if (!m_copies) {
        m_copies = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/zorvprinter-XXXXXX"));
        if (!m_copies->isValid()) {
            log(LogLevel::Error, QStringLiteral("Zostava %1 sa nedá vytlačiť: dočasný priečinok sa nedá vytvoriť (%2).")
                                     .arg(report.name, m_copies->errorString()));
            m_copies.reset();
            return std::nullopt;
        }
    }
    qCDebug(lcQueue).noquote() << report.name << "cannot be claimed (" << error << "): printed from a copy";
    // The copy keeps the report's name inside the private folder.
    const QString copy = m_copies->filePath(report.name);
    QString copyError;
    if (!copyReport(report, copy, &copyError)) {
        // A partial copy is removed, so the next attempt starts clean.
        QFile::remove(copy);
        log(LogLevel::Error, QStringLiteral("Zostava %1 sa nedá prečítať (%2); skúsi sa znova.").arg(report.name, copyError));
        return std::nullopt;
    }
    // An empty claimed path marks a copy; the report stays in the queue until afterPrinted unlinks
    // it.
    return Current{report, {}, copy};
}

bool WatchMode::stuck(const QueuedReport &report) const
{
    const auto it = m_stuck.constFind(report.rawName);
    // A hold matches only the same raw name with the same identity, so a changed file under that
    // name is printed again.
    return it != m_stuck.constEnd() && *it == report.identity;
}

bool WatchMode::alreadyPrinted(const QueuedReport &report)
{
    if (!m_memory.contains(report))
        return false;
    // The "stays in the queue" message is logged once per raw name.
    if (!m_toldStays.contains(report.rawName)) {
        m_toldStays.insert(report.rawName);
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
    // Copied before reset: handlers below may be called while m_current is already free.
    const Current current = *m_current;
    m_current.reset();
    const QString reason = outcome.reason.join(QStringLiteral(" "));
    // Counts back-to-back crashes per raw name; any other outcome clears the count. Example: three
    // crashed PrintFailed outcomes give 1, 2, 3, and the third is handled as a load failure.
    const int crashes = outcome.status == PrintOutcome::PrintFailed && outcome.crashed
                            ? m_crashes.value(current.report.rawName) + 1
                            : 0;
    if (crashes == 0)
        m_crashes.remove(current.report.rawName);
    else
        m_crashes.insert(current.report.rawName, crashes);
    switch (outcome.status) {
    case PrintOutcome::Printed:
        afterPrinted(current, outcome.pages);
        emit reportPrinted(current.report.name, outcome.pages);
        break;
    case PrintOutcome::LoadFailed:
        afterLoadFailed(current, reason);
        break;
    case PrintOutcome::PrintFailed:
        // After three crashes the report goes the load-failure way, so a report that crashes the
        // printer is not retried forever.
        if (crashes >= 3) {
            m_crashes.remove(current.report.rawName);
            afterLoadFailed(current, reason);
            break;
        }
        log(LogLevel::Error, QStringLiteral("Zostava %1 sa nevytlačila: %2; zostáva vo fronte, ďalší pokus o %3 s.")
                                 .arg(current.report.name, reason)
                                 .arg((m_options.retryMs + 999) / 1000));
        // A claimed report waits in the working folder and comes first after the pause; a copied
        // one is copied again.
        m_nextPause = m_options.retryMs;
        emit printFailed(current.report.name, reason);
        break;
    }
    // The copy is removed on every outcome, after afterPrinted has hashed it.
    if (!current.copyPath.isEmpty())
        QFile::remove(current.copyPath);
    // rmdir fails on a working folder that still holds reports, which keeps them there.
    removeWorkFolderIfEmpty();
#ifdef __GLIBC__
    // Whatever the watcher itself allocated for this report goes back.
    malloc_trim(0);
#endif
    // A stop asked for during the print completes here, without a further tick.
    if (m_stopping) {
        finishStop();
        return;
    }
    schedule(m_nextPause);
}

void WatchMode::afterPrinted(const Current &current, quint32 pages)
{
    const QueuedReport &report = current.report;
    // A claimed report is deleted only from the working folder, where only the watcher puts files.
    if (!current.claimedPath.isEmpty()) {
        // Claimed: no one else writes there, the file is the one printed.
        if (QFile::remove(current.claimedPath)) {
            log(LogLevel::Info,
                QStringLiteral("Zostava %1 vytlačená (%2) a odstránená z fronty.").arg(report.name, PagesText(pages)));
            return;
        }
        log(LogLevel::Error, QStringLiteral("Zostava %1 vytlačená (%2), ale nedá sa odstrániť z %3; kým sa nezmení, "
                                            "znova sa tlačiť nebude.")
                                 .arg(report.name, PagesText(pages), current.claimedPath));
        // The key is the claimed raw name, so claimedLeftover skips the file while it stays
        // unchanged.
        m_stuck.insert(report.rawName, report.identity);
        return;
    }
    // Printed from a copy: the report in the queue goes only if it is still
    // the file that was printed.
    if (IdentityOf(report.nativePath) != report.identity) {
        log(LogLevel::Info, QStringLiteral("Zostava %1 vytlačená (%2); pod rovnakým menom medzitým prišla nová "
                                           "zostava, tá sa vytlačí samostatne.")
                                .arg(report.name, PagesText(pages)));
        return;
    }
    if (::unlink(report.nativePath.constData()) == 0) {
        log(LogLevel::Info,
            QStringLiteral("Zostava %1 vytlačená (%2) a odstránená z fronty.").arg(report.name, PagesText(pages)));
        return;
    }
    const QString why = systemError(errno);
    // The hash is taken from the copy now, while it still exists; onPrinted removes it afterwards.
    m_memory.remember(report, PrintedMemory::hashOf(QFile::encodeName(current.copyPath)));
    // Marked as told, so alreadyPrinted does not repeat the error just logged.
    m_toldStays.insert(report.rawName);
    log(LogLevel::Error, QStringLiteral("Zostava %1 vytlačená (%2), ale nedá sa odstrániť z fronty (%3); kým sa "
                                        "nezmení, znova sa tlačiť nebude.")
                             .arg(report.name, PagesText(pages), why));
}

void WatchMode::dropEmpty(const Current &current)
{
    const QueuedReport &report = current.report;
    if (!current.copyPath.isEmpty())
        QFile::remove(current.copyPath);
    // A claimed report is deleted from the working folder, an unclaimed one from the queue.
    const QByteArray path = current.claimedPath.isEmpty() ? report.nativePath : QFile::encodeName(current.claimedPath);
    // The identity check keeps a file written since the claim from being deleted.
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
    // A claimed report is first moved back under its queue name when that name is free; the hold
    // is keyed on the raw name where it ended up.
    const QString where = current.claimedPath.isEmpty() ? current.report.path : giveBack(current, false);
    m_stuck.insert(rawNameOf(where), current.report.identity);
}

void WatchMode::removeWorkFolderIfEmpty() const
{
    // The working folder is there only while it holds a report.
    ::rmdir(QFile::encodeName(m_work.folder()).constData());
}

void WatchMode::afterLoadFailed(const Current &current, const QString &reason)
{
    const QueuedReport &report = current.report;
    // A copied report whose original changed is left alone and tried again as the new file.
    if (current.claimedPath.isEmpty() && IdentityOf(report.nativePath) != report.identity) {
        log(LogLevel::Error, QStringLiteral("Zostava %1 sa nedá načítať (%2); medzitým sa zmenila, skúsi sa znova.")
                                 .arg(report.name, reason));
        return;
    }
    QString error;
    // report.path is the claimed path in the working folder for a claimed report, and the original
    // path for a copy.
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
    // Emitted in both cases; movedTo is empty when the move failed.
    emit reportRejected(report.name, moved, reason);
}

QString WatchMode::giveBack(const Current &current, bool tell)
{
    // An unclaimed report never left the queue, so nothing is moved.
    if (current.claimedPath.isEmpty()) {
        if (tell)
            log(LogLevel::Info, QStringLiteral("Zostava %1 zostáva vo fronte.").arg(current.report.name));
        return current.report.path;
    }
    // Back under its name when that is free; else it waits in TLAC, where the
    // next start prints it first.
    const QString name = QFileInfo(current.claimedPath).fileName();
    const QString back = QDir(m_queue.folder()).filePath(name);
    // No-replace, so a new report written under that name meanwhile is kept.
    if (renameNoReplace(QFile::encodeName(current.claimedPath), QFile::encodeName(back))) {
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
    // Mode 0777 is reduced by the umask; an existing entry is accepted here and checked below.
    if (::mkdir(native.constData(), 0777) != 0 && errno != EEXIST) {
        *error = QStringLiteral("priečinok %1 sa nedá vytvoriť: %2").arg(folder, systemError(errno));
        return {};
    }
    struct stat st {};
    // lstat rejects a link or a plain file standing under the folder's name.
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        *error = QStringLiteral("%1 nie je priečinok fronty (odkaz alebo súbor)").arg(folder);
        return {};
    }
    return folder;
}

QString RenameToFreeName(const QByteArray &from, const QString &folder, const QString &name)
{
    // Tries NumberedName for n = 0 to 99999. Only EEXIST moves on to the next number; any other
    // error returns with errno as renameNoReplace left it.
    for (int n = 0; n < 100000; ++n) {
        const QString target = QDir(folder).filePath(NumberedName(name, n));
        if (renameNoReplace(from, QFile::encodeName(target)))
            return target;
        if (errno != EEXIST)
            return {};
    }
    // Every name was taken; EEXIST tells the caller why.
    errno = EEXIST;
    return {};
}

QString MoveToErrorFolder(const QString &queueFolder, const QString &reportPath, QString *error)
{
    const QString folder = QueueSubfolder(queueFolder, WatchMode::ErrorFolder, error);
    if (folder.isEmpty())
        return {};
    const QString moved = RenameToFreeName(QFile::encodeName(reportPath), folder, QFileInfo(reportPath).fileName());
    if (moved.isEmpty())
        *error = errno == EEXIST ? QStringLiteral("v priečinku %1 niet voľného mena").arg(folder) : systemError(errno);
    return moved;
}

namespace {

// A socket pair: the signal handler writes to end 1, and the event loop reads end 0.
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
             const QString &printerName)
{
    // CLOEXEC keeps both ends from being inherited by child processes.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) {
        writeLogLine(WatchMode::LogLevel::Error, QStringLiteral("Sledovanie fronty sa nedá začať (socketpair)."));
        return 1;
    }
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART restarts system calls the signal interrupted, so I/O in progress does not fail
    // with EINTR.
    action.sa_flags = SA_RESTART;
    // A closed terminal (SIGHUP) ends the watcher as a stop does: the report
    // being printed is finished or stays in the queue.
    for (int s : {SIGTERM, SIGINT, SIGHUP})
        sigaction(s, &action, nullptr);

    WatchMode::Options options;
    // The memory of printed but undeletable reports lives in the program folder, so it outlasts
    // restarts.
    options.memoryFile = QDir(programFolder).filePath(QStringLiteral("zorvprinter.vytlacene"));
    // Given the program's own path and the print arguments.
    auto printer = std::make_unique<ProcessPrinter>(QCoreApplication::applicationFilePath(), printArguments);
    WatchMode watch(queueFolder, std::move(printer), options);
    QSocketNotifier notifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &watch, [&watch] {
        char byte;
        // Drains the byte, so the notifier does not fire again for the same signal.
        [[maybe_unused]] const ssize_t got = ::read(signalPipe[0], &byte, 1);
        // Further signals during a stop are ignored.
        if (watch.stopping())
            return;
        writeLogLine(WatchMode::LogLevel::Info, QStringLiteral("Koniec sledovania fronty na žiadosť systému."));
        notifySystemd("STOPPING=1");
        watch.stop();
    });
    // finished ends the event loop, and RunWatch then returns.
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
        // Half the interval in ms is usec / 2000, kept within 500 to 60000; e.g. 30 s is
        // 30,000,000 µs, giving a ping every 15000 ms.
        watchdog.start(int(qBound<uint64_t>(500, watchdogUsec / 2000, 60000)));
    }
#endif
    watch.start();
    // READY is sent after start(), so systemd sees the unit as up only once watching has begun.
    notifySystemd("READY=1");
    QCoreApplication::exec();
    // After the loop, the signals get their default action back.
    for (int s : {SIGTERM, SIGINT, SIGHUP})
        signal(s, SIG_DFL);
    return 0;
}

} // namespace zorv
