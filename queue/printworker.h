#pragma once

#include "queue/reportprinting.h"

#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>

namespace zorv {

// One report to print, as the queue watcher asks for it.
struct PrintRequest {
    QString path; // the report file
    // The job's name in the printing system (the report's name in the
    // queue: the file printed may be a copy or a renamed one); empty: the
    // file's name.
    QString title;
    // Marks the job in the printing system (see Printer::SubmitControl).
    QByteArray tag;
    // An earlier attempt at this report: -1 none; 0 one that may have made a
    // job without a document (withdrawn first); a job id: the job that
    // attempt created, asked about before the report is printed again.
    int earlierJob = -1;
    // Where the print process writes its job (its temporary folder); empty:
    // the system's.
    QString tempFolder;
};

// Prints one report at a time for the queue watcher, without ever blocking
// it: a frozen printing system or a huge report must not keep the watcher
// from its signals and its other work.
class ReportPrinter : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~ReportPrinter() override = default;

    // Starts printing a report; finished() follows, once.
    virtual void start(const PrintRequest &request) = 0;
    // Lets the job that jobCreated() told of have its document.
    virtual void proceed() {}
    // Breaks printing off at once; finished() does not follow. The job may
    // or may not have reached the printer.
    virtual void cancel() = 0;
    virtual bool busy() const = 0;

signals:
    // A sign of life: a page composed or sent.
    void progress(const QString &status);
    // Something the log should say about the settings (said once per text).
    void warning(const QString &text);
    // The printing system has created the report's job, which waits for
    // proceed() before it gets its document.
    void jobCreated(int job);
    void finished(const zorv::PrintOutcome &outcome);
};

// Prints through a function that returns when it is done (the tests' scripted
// printers, benchmarks in one process); the outcome is told from the event loop.
class FunctionPrinter final : public ReportPrinter {
    Q_OBJECT

public:
    using Function = std::function<PrintOutcome(const PrintRequest &request)>;
    explicit FunctionPrinter(Function function, QObject *parent = nullptr);

    void start(const PrintRequest &request) override;
    void cancel() override;
    bool busy() const override { return m_busy; }

private:
    Function m_function;
    bool m_busy = false;
    quint64 m_generation = 0;
};

// Prints each report in a process of its own (zorvprinter --print REPORT
// --job-status): it can be ended in any state, a report that crashes the
// interpreter takes only that process with it, and the memory of a large
// report goes back to the system when it ends. A process that shows no sign
// of life for silenceMs (the printing system does not answer) is ended and
// the job counts as refused. The process dies with the watcher (the kernel
// kills it when its parent ends, however that ends): a watcher started anew
// must not find the report it prints still being printed by another.
class ProcessPrinter final : public ReportPrinter {
    Q_OBJECT

public:
    ProcessPrinter(QString program, QStringList extraArguments, int silenceMs = 60000, QObject *parent = nullptr);
    ~ProcessPrinter() override;

    void start(const PrintRequest &request) override;
    void proceed() override;
    void cancel() override;
    bool busy() const override { return m_process != nullptr; }

private:
    void readOutput();
    void done(int exitCode, QProcess::ExitStatus status);
    void silent();

    QString m_program;
    QStringList m_arguments;
    int m_silenceMs;
    std::unique_ptr<QProcess> m_process;
    QTimer m_silence;
    QByteArray m_pending;
    PrintOutcome m_outcome;
    bool m_haveResult = false;
};

// For the tests of crashes at exact moments: with ZORVPRINTER_TEST_STOP set
// to point ("claimed": the watcher has just moved a report into its working
// folder; "created": a print process's job exists, without its document;
// "accepted": the scheduler has accepted a print process's job), the
// process stops itself there (SIGSTOP) for the test to kill. Unset, nothing.
void StopHereForTests(const char *point);

// The lines a print process writes on stdout with --job-status, one fact per
// line, which the watcher reads back.
namespace jobstatus {
QByteArray progressLine(const QString &status);
QByteArray warningLine(const QString &text);
QByteArray reasonLine(const QString &text);
// The printing system created the job; the process waits for GoLine on its
// standard input before the job gets its document.
QByteArray jobLine(int job);
inline constexpr const char *GoLine = "go\n";
QByteArray resultLine(const PrintOutcome &outcome);
} // namespace jobstatus

} // namespace zorv

Q_DECLARE_METATYPE(zorv::PrintOutcome)
