/*
 * Turns a print process's facts into "tag text" lines on stdout and reads them back, and runs one
 * print at a time for the queue watcher. FunctionPrinter calls a function from the event loop.
 * ProcessPrinter starts a child process, parses its stdout into progress, warning, jobCreated and
 * an outcome, and answers proceed() with GoLine on its stdin. Each start() ends in exactly one
 * finished(): from done(), from a failure to start, or from the silence timer. A cancel() made
 * first emits nothing. Only one process is kept, and start() cancels the one before.
 */
#include "queue/printworker.h"

#include <QLoggingCategory>
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

Q_DECLARE_LOGGING_CATEGORY(lcQueue)

namespace zorv {

namespace jobstatus {

namespace {
// Newlines become spaces so a text always stays one line, which readOutput() splits on '\n'; for
// example "a\nb" under "reason" is written as "reason a b\n".
QByteArray line(const char *tag, const QString &text)
{
    QString flat = text;
    flat.replace(u'\n', u' ');
    return QByteArray(tag) + ' ' + flat.toUtf8() + '\n';
}
} // namespace

QByteArray progressLine(const QString &status)
{
    return line("progress", status);
}

QByteArray warningLine(const QString &text)
{
    return line("warning", text);
}

QByteArray reasonLine(const QString &text)
{
    return line("reason", text);
}

QByteArray jobLine(int job)
{
    // Written without line(): the number has no newline to flatten, and readOutput() reads it back
    // with toInt().
    return "job " + QByteArray::number(job) + '\n';
}

QByteArray resultLine(const PrintOutcome &outcome)
{
    switch (outcome.status) {
    case PrintOutcome::Printed:
        // The reader takes the count from the text after "printed ", so "result printed 3\n" gives
        // 3 pages.
        return "result printed " + QByteArray::number(outcome.pages) + '\n';
    case PrintOutcome::PrintedBefore:
        return "result printed-before " + QByteArray::number(outcome.job) + '\n';
    case PrintOutcome::LoadFailed:
        return "result load-failed\n";
    case PrintOutcome::PrintFailed:
        break;
    }
    // PrintFailed, and any status not listed above, ends up here.
    return "result print-failed\n";
}

} // namespace jobstatus

void StopHereForTests(const char *point)
{
    // Static, so the variable is read once per process; when it is unset it is empty and no point
    // matches.
    static const QByteArray wanted = qgetenv("ZORVPRINTER_TEST_STOP");
    if (!wanted.isEmpty() && wanted == point)
        ::raise(SIGSTOP);
}

FunctionPrinter::FunctionPrinter(Function function, QObject *parent)
    : ReportPrinter(parent), m_function(std::move(function))
{
}

void FunctionPrinter::start(const PrintRequest &request)
{
    m_busy = true;
    // Every start() and cancel() raises the generation, so a queued call that belongs to an
    // earlier start() can tell that it is stale.
    const quint64 generation = ++m_generation;
    // Told from the event loop, as a process would tell it.
    QMetaObject::invokeMethod(
        this,
        [this, request, generation] {
            // A cancel() or new start() made before the event loop reaches this call ends it here,
            // so finished() does not follow a cancel.
            if (generation != m_generation || !m_busy)
                return;
            const PrintOutcome outcome = m_function(request);
            // Checked again after the function: the function runs in the same thread, and cancel()
            // or start() may have been called while it ran.
            if (generation != m_generation || !m_busy)
                return;
            m_busy = false;
            emit finished(outcome);
        },
        Qt::QueuedConnection);
}

void FunctionPrinter::cancel()
{
    m_busy = false;
    ++m_generation;
}

ProcessPrinter::ProcessPrinter(QString program, QStringList extraArguments, int silenceMs, QObject *parent)
    : ReportPrinter(parent), m_program(std::move(program)), m_arguments(std::move(extraArguments)),
      m_silenceMs(silenceMs)
{
    // Single-shot and restarted on every output, so silent() runs only after silenceMs with
    // nothing read.
    m_silence.setSingleShot(true);
    connect(&m_silence, &QTimer::timeout, this, &ProcessPrinter::silent);
}

ProcessPrinter::~ProcessPrinter()
{
    // Kills a running process and disconnects it, so no signal reaches this object while it is
    // being destroyed.
    cancel();
}

void ProcessPrinter::start(const PrintRequest &request)
{
    // Drops any earlier process without its finished(), and clears what it had reported, so its
    // lines cannot mix into this outcome.
    cancel();
    m_outcome = {};
    m_haveResult = false;
    m_pending.clear();
    m_process = std::make_unique<QProcess>();
    // What the print process says besides its status lines (Qt's own
    // warnings) goes to the watcher's log as it is.
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    connect(m_process.get(), &QProcess::readyReadStandardOutput, this, &ProcessPrinter::readOutput);
    connect(m_process.get(), &QProcess::finished, this, &ProcessPrinter::done);
    connect(m_process.get(), &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // Only a failure to start is handled here: in that case QProcess does not emit finished(),
        // so done() would never run. Other errors end in finished() and done().
        if (error != QProcess::FailedToStart)
            return;
        PrintOutcome outcome;
        outcome.status = PrintOutcome::PrintFailed;
        outcome.reason << QStringLiteral("Tlačový proces %1 sa nedá spustiť: %2")
                              .arg(m_program, m_process->errorString());
        m_silence.stop();
        // Released, not destroyed: this runs inside the process object's own signal. m_process
        // becomes null, so busy() turns false.
        m_process.release()->deleteLater();
        emit finished(outcome);
    });
    // For example, with a title and earlierJob 0 and no tag, the arguments are: --print PATH
    // --job-status --title TITLE --job-earlier 0, followed by the extra arguments.
    QStringList arguments{QStringLiteral("--print"), request.path, QStringLiteral("--job-status")};
    if (!request.title.isEmpty())
        arguments << QStringLiteral("--title") << request.title;
    if (!request.tag.isEmpty())
        arguments << QStringLiteral("--job-tag") << QString::fromLatin1(request.tag);
    if (request.earlierJob >= 0)
        arguments << QStringLiteral("--job-earlier") << QString::number(request.earlierJob);
    arguments << m_arguments;
    if (!request.tempFolder.isEmpty()) {
        // Its job file, and whatever else it leaves when it is killed, in a
        // folder the watcher removes.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TMPDIR"), request.tempFolder);
        m_process->setProcessEnvironment(environment);
    }
    // Killed by the kernel when the watcher ends, however it ends; a watcher
    // that ended before this was set is checked for after it.
    const pid_t watcher = ::getpid();
    // Runs in the forked child before exec. If the watcher ended before prctl took effect, the
    // child has a new parent and leaves with _exit, which skips the exit handlers of the copied
    // process.
    m_process->setChildProcessModifier([watcher] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != watcher)
            ::_exit(127);
    });
    // Started before the process, so a process that never writes, even during startup, is ended by
    // silent().
    m_silence.start(m_silenceMs);
    m_process->start(m_program, arguments, QIODevice::ReadWrite);
}

void ProcessPrinter::proceed()
{
    // Needs the ReadWrite mode from start(); with no process running it does nothing.
    if (m_process)
        m_process->write(jobstatus::GoLine);
}

void ProcessPrinter::cancel()
{
    m_silence.stop();
    if (!m_process)
        return;
    // Moved out first, so busy() is false at once, and the QProcess is destroyed when this scope
    // ends.
    std::unique_ptr<QProcess> process = std::move(m_process);
    // Disconnected before the kill, so neither done() nor the failure handler runs and no
    // finished() follows.
    process->disconnect(this);
    if (process->state() != QProcess::NotRunning) {
        process->kill();
        process->waitForFinished(2000);
    }
}

void ProcessPrinter::readOutput()
{
    if (!m_process)
        return;
    // Output may end in the middle of a line; the unfinished part stays in m_pending until its
    // '\n' arrives.
    m_pending += m_process->readAllStandardOutput();
    m_silence.start(m_silenceMs); // alive
    qsizetype end;
    while ((end = m_pending.indexOf('\n')) >= 0) {
        const QByteArray line = m_pending.left(end);
        m_pending.remove(0, end + 1);
        const qsizetype space = line.indexOf(' ');
        // A line with no space is all tag with empty text; for example "job 42" gives tag "job"
        // and text "42". Unknown tags are ignored.
        const QByteArray tag = space < 0 ? line : line.left(space);
        const QString text = space < 0 ? QString() : QString::fromUtf8(line.mid(space + 1));
        if (tag == "progress") {
            emit progress(text);
        } else if (tag == "warning") {
            emit warning(text);
        } else if (tag == "reason") {
            m_outcome.reason << text;
        } else if (tag == "job") {
            m_outcome.job = text.toInt();
            // A job of 0, or text that is not a number, is kept in the outcome but not announced.
            if (m_outcome.job > 0)
                emit jobCreated(m_outcome.job);
        } else if (tag == "result") {
            m_haveResult = true;
            if (text.startsWith(QLatin1String("printed-before "))) {
                m_outcome.status = PrintOutcome::PrintedBefore;
                // Skips the 15 characters of "printed-before ". This test must come before
                // "printed", which is also a prefix of it.
                m_outcome.job = text.mid(15).toInt();
            } else if (text.startsWith(QLatin1String("printed"))) {
                m_outcome.status = PrintOutcome::Printed;
                // Skips the 8 characters of "printed "; a bare "printed" gives an empty text, and
                // so 0 pages.
                m_outcome.pages = text.mid(8).toUInt();
            } else if (text == QLatin1String("load-failed")) {
                m_outcome.status = PrintOutcome::LoadFailed;
            } else {
                m_outcome.status = PrintOutcome::PrintFailed;
            }
        }
    }
}

void ProcessPrinter::done(int exitCode, QProcess::ExitStatus status)
{
    // Takes in output that was still unread when the process ended, which may include its result
    // line.
    readOutput();
    m_silence.stop();
    std::unique_ptr<QProcess> process = std::move(m_process);
    // Deleted later because done() runs inside that process's finished signal.
    if (process)
        process.release()->deleteLater();
    PrintOutcome outcome = m_outcome;
    if (!m_haveResult) {
        // Ended without saying how: a crash while composing counts as a report
        // that cannot be loaded only when it says so; anything else may be the
        // printer's fault, and the report is tried again.
        outcome.status = PrintOutcome::PrintFailed;
        outcome.crashed = true;
        outcome.reason << (status == QProcess::CrashExit
                               ? QStringLiteral("Tlačový proces skončil chybou.")
                               : QStringLiteral("Tlačový proces skončil bez výsledku (kód %1).").arg(exitCode));
    }
    emit finished(outcome);
}

void ProcessPrinter::silent()
{
    if (!m_process)
        return;
    qCInfo(lcQueue) << "print process silent for" << m_silenceMs << "ms: ended";
    // Kills and disconnects, so done() cannot add a second finished() to the one below.
    cancel();
    PrintOutcome outcome;
    outcome.status = PrintOutcome::PrintFailed;
    // Given in seconds: the default 60000 ms gives 60.
    outcome.reason << QStringLiteral("Tlač neodpovedá už %1 s (tlačový systém CUPS?); úloha sa zrušila.")
                          .arg(m_silenceMs / 1000);
    emit finished(outcome);
}

} // namespace zorv
