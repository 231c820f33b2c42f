#pragma once

#include <QByteArray>
#include <QList>

namespace zorv {

// The job attribute a print job is marked with, so that the scheduler can be
// asked later which jobs an attempt to print a report created.
inline constexpr const char *JobTagAttribute = "zorvprinter-tag";

// What the CUPS scheduler knows of a job that an earlier attempt to print a
// report created.
enum class EarlierJob {
    HasDocument, // it received the report's document: printed, printing or waiting to (or cancelled by someone)
    Incomplete,  // created, but its document never came
    Forgotten,   // the scheduler no longer knows the job (its history was cleared)
};

// Asks the scheduler about job. Throws EPrinter when the scheduler cannot be
// asked (not running, not answering within timeoutSeconds).
EarlierJob AskSchedulerAboutJob(int job, int timeoutSeconds = 30);

// Withdraws the jobs that the scheduler holds without a document (the
// attempt that created them ended before sending it) and that carry tag, or
// are the job given (0: none); returns their ids. Best effort: a scheduler
// that cannot be asked withdraws nothing.
QList<int> WithdrawIncompleteJobs(const QByteArray &tag, int job = 0, int timeoutSeconds = 30);

} // namespace zorv
