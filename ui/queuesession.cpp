#include "ui/queuesession.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <algorithm>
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
      m_windows(windows ? std::move(windows) : std::make_unique<NullWindowService>()),
      m_minimizeDosWindow(params.Minimalize),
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
    // While a report is shown its file is looked at too: a writer that adds
    // to it after it was taken (a batch file that appends a second part) must
    // not leave half a report on screen.
    m_shownCheck.setInterval(m_options.tickInterval);
    connect(&m_shownCheck, &QTimer::timeout, this, &QueueSession::checkShownReport);
    connect(&m_queue, &ReportQueue::writerFinished, this, [this] {
        if (m_shown && !m_timer.isActive())
            checkShownReport();
    });
}

QueueSession::~QueueSession()
{
    releaseDosWindow();
}

QString QueueSession::queuePath() const
{
    return m_queue.folder() + u'/';
}

void QueueSession::applySettings(const TParamRec &params)
{
    m_minimizeDosWindow = params.Minimalize;
}

QString QueueSession::testPageFolder() const
{
    // The queue's own "Temp" becomes "DEF": the last one in the path, not
    // every "temp" of the folders above (/home/x/Templates/…, /srv/tempo/…).
    QString folder = queuePath();
    if (const qsizetype at = folder.lastIndexOf(QStringLiteral("TEMP"), -1, Qt::CaseInsensitive); at >= 0)
        folder.replace(at, 4, QStringLiteral("DEF"));
    return folder;
}

void QueueSession::TimerTimer()
{
    // A window not yet given back (a report shown while the queue was
    // erased) is still the DOS application's.
    if (!m_dosWindowHeld)
        m_dosWindow = 0;
    if (!m_queue.folderExists()) {
        emit folderMissing(queuePath());
        return;
    }
    const FolderAccess access = QueueFolderAccess(m_queue.folder());
    if (!access.readable) {
        emit folderUnreachable(queuePath(), access.problem);
        return;
    }
    // Asked at every look: a watcher of another machine may have taken the
    // queue over while this one was not answering.
    if (m_lock.state() != QueueLock::State::Unavailable &&
        m_lock.tryAcquire(m_queue.folder()) == QueueLock::State::HeldByOther) {
        emit queueTakenByOther(queuePath(), m_lock.holder());
        return;
    }
    // A queue that cannot be changed is still shown from: its reports stay
    // after they are closed, which the user is told.
    if (access.writable)
        emit waiting();
    else
        emit folderUnreachable(queuePath(), access.problem);
    const QList<QueuedReport> listed = m_queue.reports();
    const std::optional<QueuedReport> report = m_queue.takeReady();
    emit queueCounted(int(listed.size()) - (report ? 1 : 0));
    if (!report)
        return;
    if (const ForeignWindow front = m_windows->activeWindow())
        m_dosWindow = front;
    if (m_dosWindow) {
        m_dosWindowHeld = true;
        if (m_minimizeDosWindow)
            m_windows->minimize(m_dosWindow);
    }
    m_timer.stop();
    m_shown = report;
    m_shownCheck.start();
    emit reportTaken(*report);
}

void QueueSession::checkShownReport()
{
    if (!m_shown) {
        m_shownCheck.stop();
        return;
    }
    if (m_timer.isActive())
        return; // the queue was erased: the next report replaces this one
    const QList<QueuedReport> listed = m_queue.reports();
    const QByteArray shown = m_shown->rawName;
    emit queueCounted(int(std::count_if(listed.begin(), listed.end(),
                                        [&](const QueuedReport &r) { return r.rawName != shown; })));
    const FileIdentity now = IdentityOf(m_shown->nativePath);
    if (!now.isValid() || now == m_shown->identity)
        return;
    // Changed: shown again once its writer has finished it, by the rule a
    // new report is taken by.
    if (m_queue.takeReady([&](const QueuedReport &r) { return r.rawName != shown; }))
        emit shownReportChanged();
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
    m_shownCheck.stop();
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
    m_dosWindowHeld = false;
}

void QueueSession::releaseDosWindow()
{
    if (m_dosWindowHeld)
        restoreDosWindow();
}

void QueueSession::eraseQueue()
{
    m_timer.stop();
    for (const QueuedReport &report : m_queue.reports())
        ::unlink(report.nativePath.constData());
    m_shown.reset();
    m_shownCheck.stop();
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
    // Written and closed here, as a writer of reports does: its close is what
    // the queue's file events announce, so the page is shown at once. (A copy
    // by QFile::copy appears in the folder by a link of an unnamed file,
    // which no event announces; it was taken only once it had settled, a
    // second or two later.) Written anew, it has the owner's permissions: a
    // read-only test page would stay in the queue for ever.
    QFile from(source);
    if (!from.open(QIODevice::ReadOnly))
        return CopyResult::Failed;
    const QByteArray content = from.readAll();
    QFile::remove(target);
    QFile to(target);
    if (!to.open(QIODevice::WriteOnly | QIODevice::Truncate) || to.write(content) != content.size() ||
        from.error() != QFileDevice::NoError) {
        to.close();
        QFile::remove(target);
        return CopyResult::Failed;
    }
    to.close();
    return to.error() == QFileDevice::NoError ? CopyResult::Copied : CopyResult::Failed;
}

} // namespace zorv
