#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <cups/cups.h>

namespace zorv::test {

// The names (IPP job-name) of the jobs of a queue of the test scheduler,
// finished ones included, in the order they were sent.
inline QStringList jobTitles(const char *queue)
{
    cups_job_t *jobs = nullptr;
    const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue, 0, CUPS_WHICHJOBS_ALL);
    QMap<int, QString> byId;
    for (int i = 0; i < count; ++i)
        byId.insert(jobs[i].id, QString::fromUtf8(jobs[i].title));
    cupsFreeJobs(count, jobs);
    return byId.values();
}

// The name of the newest job of a queue; empty when it has none.
inline QString lastJobTitle(const char *queue)
{
    const QStringList titles = jobTitles(queue);
    return titles.isEmpty() ? QString() : titles.last();
}

} // namespace zorv::test
