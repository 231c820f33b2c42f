#pragma once

#include "app/reportprinting.h"

#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>

namespace zorv {

// Prints one report at a time for the queue watcher, without ever blocking
// it: a frozen printing system or a huge report must not keep the watcher
// from its signals and its other work.
class ReportPrinter : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~ReportPrinter() override = default;

    // Starts printing the report file at path as a job named title (the
    // report's name in the queue: the file printed may be a copy or a
    // renamed one); finished() follows, once.
    virtual void start(const QString &path, const QString &title) = 0;
    // Breaks printing off at once; finished() does not follow. The job may
    // or may not have reached the printer.
    virtual void cancel() = 0;
    virtual bool busy() const = 0;

signals:
    // A sign of life: a page composed or sent.
    void progress(const QString &status);
    // Something the log should say about the settings (said once per text).
    void warning(const QString &text);
    void finished(const zorv::PrintOutcome &outcome);
};

// Prints through a function that returns when it is done (the tests' scripted
// printers, benchmarks in one process); the outcome is told from the event loop.
class FunctionPrinter final : public ReportPrinter {
    Q_OBJECT

public:
    using Function = std::function<PrintOutcome(const QString &path)>;
    explicit FunctionPrinter(Function function, QObject *parent = nullptr);

    void start(const QString &path, const QString &title) override;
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
// the job counts as refused.
class ProcessPrinter final : public ReportPrinter {
    Q_OBJECT

public:
    ProcessPrinter(QString program, QStringList extraArguments, int silenceMs = 60000, QObject *parent = nullptr);
    ~ProcessPrinter() override;

    void start(const QString &path, const QString &title) override;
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

// The lines a print process writes on stdout with --job-status, one fact per
// line, which the watcher reads back.
namespace jobstatus {
QByteArray progressLine(const QString &status);
QByteArray warningLine(const QString &text);
QByteArray reasonLine(const QString &text);
QByteArray resultLine(const PrintOutcome &outcome);
} // namespace jobstatus

} // namespace zorv

Q_DECLARE_METATYPE(zorv::PrintOutcome)
