/*
 * Asks the CUPS scheduler about jobs an earlier print attempt created, and withdraws those still
 * waiting for their document. Each public function opens its own connection with a bounded wait
 * and sends IPP requests over it: Get-Job-Attributes for one job, or Get-Jobs followed by one
 * Cancel-Job per incomplete job. Scope guards release the connection and each response on every
 * path. AskSchedulerAboutJob throws EPrinter when the scheduler cannot answer, while
 * WithdrawIncompleteJobs returns an empty list instead.
 */
#include "pageprinter/schedulerjobs.h"

#include "pageprinter/errors.h"

#include <QLoggingCategory>
#include <QScopeGuard>
#include <QString>

#include <cups/cups.h>

Q_DECLARE_LOGGING_CATEGORY(lcPrinter)

namespace zorv {

namespace {

// Timeout callback for httpSetTimeout: returning 0 tells CUPS to stop waiting rather than keep
// retrying, so a silent scheduler ends the request after timeoutSeconds.
int giveUp(http_t *, void *)
{
    return 0;
}

// A connection to the scheduler of this process (CUPS_SERVER, the user's
// client.conf, or the local one) that waits for answers only so long.
http_t *connectToScheduler(int timeoutSeconds)
{
    // Connects in blocking mode and gives up on the connection itself after timeoutSeconds,
    // converted to milliseconds; a null result means no connection was made.
    http_t *http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                                timeoutSeconds * 1000, nullptr);
    if (http)
        httpSetTimeout(http, timeoutSeconds, giveUp, nullptr);
    return http;
}

QString unreachable()
{
    return QStringLiteral("Tlačový systém CUPS (%1) nie je dostupný: %2")
        .arg(QString::fromUtf8(cupsServer()), QString::fromUtf8(cupsLastErrorString()));
}

// A missing attribute, or one not tagged as an integer, gives 0, which receivedDocument reads as
// no document.
int integerOf(ipp_t *attributes, const char *name)
{
    ipp_attribute_t *attribute = ippFindAttribute(attributes, name, IPP_TAG_INTEGER);
    return attribute ? ippGetInteger(attribute, 0) : 0;
}

// A job that received its document: the scheduler counts its documents while
// it keeps their files, and its size in kilobytes also after they are gone.
bool receivedDocument(ipp_t *attributes)
{
    return integerOf(attributes, "number-of-documents") > 0 || integerOf(attributes, "job-k-octets") > 0;
}

ipp_t *jobRequest(ipp_op_t operation, int job)
{
    ipp_t *request = ippNewRequest(operation);
    const QByteArray uri = "ipp://localhost/jobs/" + QByteArray::number(job);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri.constData());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    return request;
}

} // namespace

EarlierJob AskSchedulerAboutJob(int job, int timeoutSeconds)
{
    http_t *http = connectToScheduler(timeoutSeconds);
    if (!http)
        throw EPrinter(unreachable());
    const auto close = qScopeGuard([http] { httpClose(http); });
    ipp_t *request = jobRequest(IPP_OP_GET_JOB_ATTRIBUTES, job);
    static const char *const wanted[] = {"job-state", "number-of-documents", "job-k-octets"};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 3, nullptr, wanted);
    ipp_t *response = cupsDoRequest(http, request, "/");
    const auto free = qScopeGuard([response] { ippDelete(response); });
    const ipp_status_t status = cupsLastError();
    // NOT_FOUND is tested before the response: a job the scheduler no longer knows is an answer,
    // not a sign that the scheduler is unreachable.
    if (status == IPP_STATUS_ERROR_NOT_FOUND)
        return EarlierJob::Forgotten;
    // Statuses above IPP_STATUS_OK_CONFLICTING are errors, so the three successful OK statuses all
    // pass.
    if (!response || status > IPP_STATUS_OK_CONFLICTING)
        throw EPrinter(unreachable());
    const EarlierJob answer = receivedDocument(response) ? EarlierJob::HasDocument : EarlierJob::Incomplete;
    qCDebug(lcPrinter) << "earlier job" << job << "state" << integerOf(response, "job-state")
                       << (answer == EarlierJob::HasDocument ? "with its document" : "without a document");
    return answer;
}

QList<int> WithdrawIncompleteJobs(const QByteArray &tag, int job, int timeoutSeconds)
{
    QList<int> withdrawn;
    http_t *http = connectToScheduler(timeoutSeconds);
    // Best effort: without a connection nothing is withdrawn and nothing is thrown.
    if (!http)
        return withdrawn;
    const auto close = qScopeGuard([http] { httpClose(http); });
    // Only unfinished jobs: a job without its document waits, held, for it.
    ipp_t *request = ippNewRequest(IPP_OP_GET_JOBS);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, "ipp://localhost/");
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "not-completed");
    static const char *const wanted[] = {"job-id", "number-of-documents", "job-k-octets", JobTagAttribute};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 4, nullptr, wanted);
    ipp_t *response = cupsDoRequest(http, request, "/");
    const auto free = qScopeGuard([response] { ippDelete(response); });
    if (!response || cupsLastError() > IPP_STATUS_OK_CONFLICTING)
        return withdrawn;
    // One job's attributes run from one job-id to the next.
    QList<int> incomplete;
    int id = 0;
    bool tagged = false;
    int documents = 0;
    // Closes one job's group and resets for the next. The id is kept when the job is tagged or is
    // the given job, and both document counts were zero. Example: id 7 with a matching tag and
    // both counts 0 is kept. Because id must be above 0, the default job 0 never matches.
    auto settle = [&] {
        if (id > 0 && (tagged || id == job) && documents == 0)
            incomplete << id;
        id = 0;
        tagged = false;
        documents = 0;
    };
    for (ipp_attribute_t *a = ippFirstAttribute(response); a; a = ippNextAttribute(response)) {
        const char *name = ippGetName(a);
        // Attributes without a name separate one job's group from the next in the response.
        if (!name) {
            settle();
            continue;
        }
        const QByteArray attribute(name);
        if (attribute == "job-id")
            id = ippGetInteger(a, 0);
        else if (attribute == "number-of-documents" || attribute == "job-k-octets")
            documents += ippGetInteger(a, 0);
        else if (attribute == JobTagAttribute && !tag.isEmpty())
            tagged = QByteArray(ippGetString(a, 0, nullptr)) == tag;
    }
    // The last job has no separator after it, so it is settled here.
    settle();
    for (const int incompleteJob : std::as_const(incomplete)) {
        ipp_t *cancel = jobRequest(IPP_OP_CANCEL_JOB, incompleteJob);
        // purge-job asks the scheduler to drop the job's files as well as cancel it.
        ippAddBoolean(cancel, IPP_TAG_OPERATION, "purge-job", 1);
        ippDelete(cupsDoRequest(http, cancel, "/"));
        // Only jobs the scheduler accepted to cancel are reported; a failed cancel is left out and
        // the loop goes on.
        if (cupsLastError() <= IPP_STATUS_OK_CONFLICTING)
            withdrawn << incompleteJob;
    }
    qCDebug(lcPrinter) << "withdrawn without a document:" << withdrawn;
    return withdrawn;
}

} // namespace zorv
