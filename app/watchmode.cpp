#include "app/watchmode.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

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
    text += line.toUtf8() + '\n';
    std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
    std::fflush(stderr);
}

QString pagesText(quint32 pages)
{
    if (pages == 1)
        return QStringLiteral("1 strana");
    if (pages >= 2 && pages <= 4)
        return QStringLiteral("%1 strany").arg(pages);
    return QStringLiteral("%1 strán").arg(pages);
}

} // namespace

WatchMode::WatchMode(const QString &queueFolder, ReportPrinter printer, Options options, QObject *parent)
    : QObject(parent), m_queue(queueFolder, options.clock), m_print(std::move(printer)), m_options(std::move(options)),
      m_log(writeLogLine)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        const int pause = tick();
        if (!m_stopping)
            schedule(pause);
    });
}

void WatchMode::log(LogLevel level, const QString &line) const
{
    if (m_log)
        m_log(level, line);
}

void WatchMode::start()
{
    m_stopping = false;
    schedule(0);
}

void WatchMode::stop()
{
    if (m_stopping)
        return;
    m_stopping = true;
    m_timer.stop();
    QMetaObject::invokeMethod(this, &WatchMode::finished, Qt::QueuedConnection);
}

void WatchMode::schedule(int ms)
{
    m_timer.start(ms);
}

int WatchMode::tick()
{
    if (!m_queue.folderExists()) {
        // Said once, not at every look: a share may stay away for hours.
        if (!m_folderMissing)
            log(LogLevel::Error, QStringLiteral("Sledovaný adresár neexistuje! %1").arg(m_queue.folder()));
        m_folderMissing = true;
        return m_options.intervalMs;
    }
    if (m_folderMissing) {
        log(LogLevel::Info, QStringLiteral("Sledovaný adresár je opäť dostupný: %1").arg(m_queue.folder()));
        m_folderMissing = false;
    }
    for (auto it = m_stuck.begin(); it != m_stuck.end();) {
        if (heldBack(it.key()))
            ++it;
        else
            it = m_stuck.erase(it);
    }
    const std::optional<QString> name =
        m_queue.takeReady(false, [this](const QString &entry) { return heldBack(entry); });
    if (!name)
        return m_options.intervalMs;
    handle(*name);
    // Printing takes a while, and more reports may be waiting: look again
    // at once, or after the retry pause when the printer refused the job.
    const int pause = m_nextPause;
    m_nextPause = 0;
    return pause;
}

void WatchMode::handle(const QString &name)
{
    const QString path = m_queue.pathOf(name);
    const PrintOutcome outcome = m_print(path);
    const QString reason = outcome.reason.join(QStringLiteral(" "));
    switch (outcome.status) {
    case PrintOutcome::Printed:
        if (QFile::remove(path)) {
            log(LogLevel::Info,
                QStringLiteral("Zostava %1 vytlačená (%2) a odstránená z fronty.").arg(name, pagesText(outcome.pages)));
        } else {
            log(LogLevel::Error, QStringLiteral("Zostava %1 vytlačená, ale nedá sa odstrániť z fronty; kým sa "
                                                "nezmení, znova sa tlačiť nebude.")
                                     .arg(name));
            holdBack(name);
        }
        emit reportPrinted(name, outcome.pages);
        break;
    case PrintOutcome::LoadFailed: {
        if (!QFileInfo::exists(path)) {
            log(LogLevel::Error, QStringLiteral("Zostava %1 zmizla z fronty skôr, ako sa dala načítať.").arg(name));
            break;
        }
        QString error;
        const QString moved = MoveToErrorFolder(m_queue.folder(), name, &error);
        if (!moved.isEmpty()) {
            log(LogLevel::Error, QStringLiteral("Zostava %1 sa nedá načítať (%2); nevytlačená, presunutá do %3.")
                                     .arg(name, reason, moved));
        } else {
            log(LogLevel::Error, QStringLiteral("Zostava %1 sa nedá načítať (%2) ani presunúť do %3: %4; kým sa "
                                                "nezmení, znova sa neskúša.")
                                     .arg(name, reason, ErrorFolder, error));
            holdBack(name);
        }
        emit reportRejected(name, moved, reason);
        break;
    }
    case PrintOutcome::PrintFailed:
        log(LogLevel::Error, QStringLiteral("Zostava %1 sa nevytlačila: %2; zostáva vo fronte, ďalší pokus o %3 s.")
                                 .arg(name, reason)
                                 .arg((m_options.retryMs + 999) / 1000));
        m_nextPause = m_options.retryMs;
        emit printFailed(name, reason);
        break;
    }
}

void WatchMode::holdBack(const QString &name)
{
    const QFileInfo info(m_queue.pathOf(name));
    if (info.exists())
        m_stuck.insert(name, {info.size(), info.lastModified()});
}

bool WatchMode::heldBack(const QString &name) const
{
    const auto it = m_stuck.constFind(name);
    if (it == m_stuck.constEnd())
        return false;
    // A report written anew under the same name is a new report.
    const QFileInfo info(m_queue.pathOf(name));
    return info.exists() && info.size() == it->size && info.lastModified() == it->modified;
}

QString NumberedName(const QString &name, int n)
{
    if (n <= 0)
        return name;
    const qsizetype dot = name.lastIndexOf(u'.');
    QString stem = dot > 0 ? name.left(dot) : name;
    const QString extension = dot > 0 ? name.mid(dot) : QString();
    const QString number = QStringLiteral("~%1").arg(n);
    const bool dosName = stem.size() <= 8 && extension.size() <= 4 && !stem.contains(u'.');
    if (dosName)
        stem = stem.left(qMax<qsizetype>(1, 8 - number.size()));
    return stem + number + extension;
}

QString MoveToErrorFolder(const QString &queueFolder, const QString &name, QString *error)
{
    const QDir queue(queueFolder);
    const QString folder = queue.filePath(WatchMode::ErrorFolder);
    if (!QDir().mkpath(folder)) {
        *error = QStringLiteral("priečinok %1 sa nedá vytvoriť").arg(folder);
        return {};
    }
    QFile report(queue.filePath(name));
    for (int n = 0; n < 100000; ++n) {
        const QString target = QDir(folder).filePath(NumberedName(name, n));
        if (QFileInfo::exists(target) || QFileInfo(target).isSymLink())
            continue;
        // rename() never replaces an existing file: a report that lands
        // there in between only moves this one on to the next number.
        if (report.rename(target))
            return target;
        if (!QFileInfo::exists(target)) {
            *error = report.errorString();
            return {};
        }
    }
    *error = QStringLiteral("v priečinku %1 niet voľného mena").arg(folder);
    return {};
}

namespace {

int signalPipe[2] = {-1, -1};

void onStopSignal(int)
{
    const char byte = 1;
    // Only async-signal-safe work here; the event loop does the rest.
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

} // namespace

int RunWatch(const QString &queueFolder, const WatchMode::ReportPrinter &printer, const QString &printerName)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) {
        writeLogLine(WatchMode::LogLevel::Error, QStringLiteral("Sledovanie fronty sa nedá začať (socketpair)."));
        return 1;
    }
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);

    WatchMode watch(queueFolder, printer, {});
    QSocketNotifier notifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &watch, [&watch] {
        char byte;
        [[maybe_unused]] const ssize_t got = ::read(signalPipe[0], &byte, 1);
        writeLogLine(WatchMode::LogLevel::Info, QStringLiteral("Koniec sledovania fronty na žiadosť systému."));
        watch.stop();
    });
    QObject::connect(&watch, &WatchMode::finished, QCoreApplication::instance(), &QCoreApplication::quit);
    writeLogLine(WatchMode::LogLevel::Info, QStringLiteral("Sledovanie fronty %1, tlačiareň %2.")
                                                .arg(QDir::toNativeSeparators(queueFolder),
                                                     printerName.isEmpty() ? QStringLiteral("podľa nastavení")
                                                                           : QStringLiteral("„%1“").arg(printerName)));
    watch.start();
    QCoreApplication::exec();
    signal(SIGTERM, SIG_DFL);
    signal(SIGINT, SIG_DFL);
    return 0;
}

} // namespace zorv
