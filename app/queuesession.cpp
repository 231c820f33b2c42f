#include "app/queuesession.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <cerrno>
#include <cstring>
#include <unistd.h>

Q_DECLARE_LOGGING_CATEGORY(lcQueue)

namespace zorv {

namespace {

// The queue's options with the settle time of the settings.
ReportQueue::Options queueOptions(ReportQueue::Options options, const TParamRec &params)
{
    options.settleMs = qint64(EffectiveSettleSeconds(params.SettleSeconds)) * 1000;
    return options;
}

} // namespace

QueueSession::QueueSession(Options options, std::unique_ptr<WindowService> windows, const TParamRec &params,
                           QObject *parent)
    : QObject(parent), m_options(std::move(options)),
      m_windows(windows ? std::move(windows) : std::make_unique<NullWindowService>()), m_params(params),
      m_queue(QDir(m_options.programFolder).filePath(QStringLiteral("Temp")), queueOptions(m_options.queue, params))
{
    m_timer.setInterval(m_options.tickInterval);
    connect(&m_timer, &QTimer::timeout, this, &QueueSession::TimerTimer);
    // A writer that has finished is looked at now, not at the next tick;
    // only while the window waits for reports (its timer runs).
    connect(&m_queue, &ReportQueue::writerFinished, this, [this] {
        if (m_timer.isActive())
            TimerTimer();
    });
    connect(&m_queue, &ReportQueue::notice, this, &QueueSession::notice);
}

QString QueueSession::queuePath() const
{
    return m_queue.folder() + u'/';
}

QString QueueSession::testPageFolder() const
{
    QString folder = queuePath();
    return folder.replace(QStringLiteral("TEMP"), QStringLiteral("DEF"), Qt::CaseInsensitive);
}

void QueueSession::TimerTimer()
{
    m_dosWindow = 0;
    if (!m_queue.folderExists()) {
        emit folderMissing(queuePath());
        return;
    }
    // Asked at every look: a watcher of another machine may have taken the
    // queue over while this one was not answering.
    if (m_lock.state() != QueueLock::State::Unavailable &&
        m_lock.tryAcquire(m_queue.folder()) == QueueLock::State::HeldByOther) {
        emit queueTakenByOther(queuePath(), m_lock.holder());
        return;
    }
    emit waiting();
    const std::optional<QueuedReport> report = m_queue.takeReady();
    if (!report)
        return;
    m_dosWindow = m_windows->activeWindow();
    if (m_dosWindow && m_params.Minimalize)
        m_windows->minimize(m_dosWindow);
    m_timer.stop();
    m_shown = report;
    emit reportTaken(*report);
}

bool QueueSession::shownReportExists() const
{
    return m_shown && IdentityOf(m_shown->nativePath).isValid();
}

void QueueSession::reportRead(const FileIdentity &identity)
{
    if (m_shown && identity.isValid())
        m_shown->identity = identity;
}

bool QueueSession::deleteShownReport()
{
    if (!m_shown)
        return false;
    const QueuedReport report = *m_shown;
    m_shown.reset();
    // Written anew under the same name while it was shown: that is the next
    // report, and it stays for its own turn.
    if (IdentityOf(report.nativePath) != report.identity) {
        qCInfo(lcQueue).noquote() << report.name << "changed while it was shown: not deleted";
        return false;
    }
    if (::unlink(report.nativePath.constData()) != 0) {
        qCInfo(lcQueue).noquote() << "report not deleted:" << report.path << std::strerror(errno);
        return false;
    }
    return true;
}

void QueueSession::restoreDosWindow()
{
    if (m_dosWindow)
        m_windows->restoreAndActivate(m_dosWindow);
}

void QueueSession::eraseQueue()
{
    m_timer.stop();
    for (const QueuedReport &report : m_queue.reports())
        ::unlink(report.nativePath.constData());
    m_shown.reset();
    m_timer.start();
}

bool QueueSession::testPageAvailable(const QString &name) const
{
    return QFileInfo::exists(testPageFolder() + name);
}

QueueSession::CopyResult QueueSession::copyTestPage(const QString &name)
{
    const QString source = testPageFolder() + name;
    if (!QFileInfo::exists(source))
        return CopyResult::NoSource;
    const QString target = queuePath() + name;
    QFile::remove(target);
    if (!QFile::copy(source, target))
        return CopyResult::Failed;
    // A copy keeps the source's permissions; a read-only test page would
    // stay in the queue for ever.
    QFile::setPermissions(target, QFile::permissions(target) | QFile::WriteOwner | QFile::ReadOwner);
    return CopyResult::Copied;
}

} // namespace zorv
