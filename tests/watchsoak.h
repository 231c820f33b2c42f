#pragma once
// Watch mode under load, shared by the test suite (a short run) and the
// benchmark (the full one): reports dropped into the queue of a running
// `zorvprinter --watch` in bursts (some written slowly over seconds, some
// that fail to load, a folder named like a report), checked against what
// the CUPS scheduler received.

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace zorv::soak {

// A report of `pages` pages; every page names the report and its number,
// the last line closes it, so a printed copy shows whether it is complete.
inline QByteArray makeReport(int id, int pages)
{
    QByteArray text;
    const QByteArray tag = QByteArray::number(id).rightJustified(4, '0');
    for (int p = 1; p <= pages; ++p) {
        if (p > 1)
            text += '\f';
        text += "ZOSTAVA " + tag + " strana " + QByteArray::number(p) + "/" + QByteArray::number(pages) + "\r\n";
        for (int line = 0; line < 20; ++line)
            text += "  Polo\xa7ka " + QByteArray::number(line + 1) + "  Mno\xa7stvo 12  Cena 3,50  Spolu 42,00\r\n";
    }
    text += "KONIEC " + tag + "\r\n";
    return text;
}

// A report that fails to load after two good pages: a line longer than the
// interpreter accepts.
inline QByteArray makeBadReport(int id)
{
    return makeReport(id, 2) + QByteArray(70000, 'X') + "\r\nKONIEC\r\n";
}

// What one job the scheduler kept holds: the reports named on its pages.
struct SpooledJob {
    QString file;
    int pages = 0;
    QList<int> ids;         // the report named on each page
    QList<int> pageNumbers; // "strana k/n": k of each page
    QList<int> pageTotals;  // n of each page
    QList<int> closed;      // reports whose closing line the job holds
};

// The documents the private scheduler keeps of its jobs (d<job>-001).
inline QStringList spoolDocuments(const QString &cupsDir)
{
    QDir spool(cupsDir + QStringLiteral("/spool"));
    QStringList files;
    for (const QString &name : spool.entryList({QStringLiteral("d*")}, QDir::Files, QDir::Name))
        files << spool.filePath(name);
    return files;
}

inline SpooledJob readSpooledJob(const QString &file)
{
    SpooledJob job;
    job.file = file;
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), file, QStringLiteral("-")});
    p.waitForFinished(60000);
    const QString text = QString::fromUtf8(p.readAllStandardOutput());
    // pdftotext ends every page with a form feed.
    const QStringList pages = text.split(u'\f');
    static const QRegularExpression pageRe(QStringLiteral("ZOSTAVA (\\d{4}) strana (\\d+)/(\\d+)"));
    static const QRegularExpression endRe(QStringLiteral("KONIEC (\\d{4})"));
    for (qsizetype i = 0; i + 1 < pages.size() || (i < pages.size() && !pages.at(i).trimmed().isEmpty()); ++i) {
        ++job.pages;
        const QRegularExpressionMatch m = pageRe.match(pages.at(i));
        job.ids << (m.hasMatch() ? m.captured(1).toInt() : -1);
        job.pageNumbers << m.captured(2).toInt();
        job.pageTotals << m.captured(3).toInt();
        auto it = endRe.globalMatch(pages.at(i));
        while (it.hasNext())
            job.closed << it.next().captured(1).toInt();
    }
    return job;
}

// Checks that every expected report (id -> pages) was received exactly once,
// as one job with all its pages in order, and nothing else was. Returns the
// problems found.
inline QStringList checkJobs(const QList<SpooledJob> &jobs, const QHash<int, int> &expected)
{
    QStringList problems;
    QHash<int, int> seen;
    for (const SpooledJob &job : jobs) {
        const int id = job.ids.value(0, -1);
        const auto want = expected.constFind(id);
        if (want == expected.constEnd()) {
            problems << QStringLiteral("%1: an unexpected job (report %2)").arg(job.file).arg(id);
            continue;
        }
        ++seen[id];
        QList<int> numbers;
        for (int p = 1; p <= *want; ++p)
            numbers << p;
        if (job.pages != *want || job.ids != QList<int>(*want, id) || job.pageNumbers != numbers ||
            job.pageTotals != QList<int>(*want, *want) || job.closed != QList<int>{id})
            problems << QStringLiteral("report %1 printed incomplete or mixed in %2 (%3 of %4 pages)")
                            .arg(id)
                            .arg(job.file)
                            .arg(job.pages)
                            .arg(*want);
    }
    for (auto it = expected.constBegin(); it != expected.constEnd(); ++it) {
        if (seen.value(it.key()) != 1)
            problems << QStringLiteral("report %1 printed %2 times").arg(it.key()).arg(seen.value(it.key()));
    }
    return problems;
}

// Resident memory of a process in kB, 0 when it is gone.
// CPU time (user and system) a process has used, in clock ticks; -1 when it is gone.
inline qint64 cpuTicks(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray stat = f.readAll();
    // The fields after the command name (which may hold blanks): utime is the 12th, stime the 13th.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 12 ? fields.at(11).toLongLong() + fields.at(12).toLongLong() : -1;
}

inline long residentKb(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return 0;
}

struct Config {
    QString program; // zorvprinter
    QString printer; // a queue of the private scheduler
    QString cupsDir; // that scheduler's folder
    int goodReports = 40;
    int badReports = 4;
    int slowReports = 3;
    int burstSize = 10;
    int burstPauseMs = 1000;
    int slowWriteMs = 3000; // how long a slow report takes to write
    int timeoutMs = 240000;
};

struct Result {
    QStringList problems;
    int printed = 0;          // reports received by the scheduler
    int rejected = 0;         // reports found in CHYBY
    double drainSeconds = -1; // from the last report written to the last one handed to CUPS
    double totalSeconds = 0;
    long rssAfterTenKb = 0;
    long rssPeakAfterTenKb = 0;
    long rssEndKb = 0;
    int exitCode = -1;
    QString log;
};

// Runs the whole load against a fresh program folder.
inline Result run(const Config &config)
{
    Result result;
    QTemporaryDir root;
    const QDir queue(root.filePath(QStringLiteral("Temp")));
    QDir().mkpath(queue.path());
    QDir().mkpath(queue.filePath(QStringLiteral("CHYBY")));
    QDir().mkpath(queue.filePath(QStringLiteral("x.txt")));
    // A rejected report of an earlier day under the name the first bad report
    // of this run will have: it must survive, the new one gets a number.
    const QByteArray earlier("an earlier rejected report\r\n");
    {
        QFile f(queue.filePath(QStringLiteral("CHYBY/CHYBA000.TXT")));
        f.open(QIODevice::WriteOnly);
        f.write(earlier);
    }
    const QStringList spoolListBefore = spoolDocuments(config.cupsDir);
    const QSet<QString> spoolBefore(spoolListBefore.begin(), spoolListBefore.end());

    QProcess watch;
    watch.setProcessChannelMode(QProcess::SeparateChannels);
    watch.setStandardOutputFile(QProcess::nullDevice());
    const QString logFile = root.filePath(QStringLiteral("watch.log"));
    watch.setStandardErrorFile(logFile);
    watch.start(config.program, {QStringLiteral("--watch"), QStringLiteral("--dir"), root.path(),
                                 QStringLiteral("--printer"), config.printer});
    if (!watch.waitForStarted()) {
        result.problems << QStringLiteral("zorvprinter --watch did not start");
        return result;
    }
    QElapsedTimer clock;
    clock.start();

    // What is dropped, and what must come out.
    QHash<int, int> expectedPages;
    QHash<QString, QByteArray> expectedRejects;
    expectedRejects.insert(QStringLiteral("CHYBA000.TXT"), earlier);
    std::atomic<qint64> lastWrite{0};
    std::atomic<int> writersDone{0};
    std::vector<std::thread> writers;
    auto drop = [&](const QString &name, const QByteArray &bytes) {
        QFile f(queue.filePath(name));
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        f.close();
        lastWrite = clock.elapsed();
    };

    int id = 0;
    int bad = 0;
    int slow = 0;
    const int total = config.goodReports + config.badReports + config.slowReports;
    for (int n = 0; n < total; ++n) {
        // Bad and slow reports spread over the bursts.
        const bool isBad = bad < config.badReports && n % qMax(1, total / qMax(1, config.badReports)) == 1;
        const bool isSlow =
            !isBad && slow < config.slowReports && n % qMax(1, total / qMax(1, config.slowReports)) == 2;
        if (isBad) {
            const QString name = QStringLiteral("CHYBA%1.TXT").arg(bad, 3, 10, QLatin1Char('0'));
            drop(name, makeBadReport(9000 + bad));
            expectedRejects.insert(bad == 0 ? QStringLiteral("CHYBA0~1.TXT") : name, makeBadReport(9000 + bad));
            ++bad;
        } else if (isSlow) {
            const int sid = ++id;
            const int pages = 3;
            expectedPages.insert(sid, pages);
            const QString path = queue.filePath(QStringLiteral("pomaly%1.txt").arg(sid));
            const int pauseMs = config.slowWriteMs / 8;
            writers.emplace_back([path, sid, pages, pauseMs, &lastWrite, &writersDone, &clock] {
                const QByteArray bytes = makeReport(sid, pages);
                QFile f(path);
                f.open(QIODevice::WriteOnly);
                // Eight pieces with pauses shorter than the settle time.
                const qsizetype piece = bytes.size() / 8 + 1;
                for (qsizetype at = 0; at < bytes.size(); at += piece) {
                    f.write(bytes.mid(at, piece));
                    f.flush();
                    QThread::msleep(pauseMs);
                }
                f.close();
                lastWrite = std::max<qint64>(lastWrite, clock.elapsed());
                ++writersDone;
            });
            ++slow;
        } else {
            ++id;
            const int pages = 1 + id % 3;
            expectedPages.insert(id, pages);
            drop(id % 2 ? QStringLiteral("R%1.TXT").arg(id, 4, 10, QLatin1Char('0'))
                        : QStringLiteral("zostava-%1.txt").arg(id),
                 makeReport(id, pages));
        }
        if ((n + 1) % config.burstSize == 0 && n + 1 < total)
            QThread::msleep(config.burstPauseMs);
    }

    // Wait until the queue holds nothing but the folder and CHYBY, sampling
    // the watcher's memory. A report leaves the queue only after CUPS has
    // accepted its job.
    // The watcher's lock file (.zorvprinter.lock) is there while it runs.
    auto reportsLeft = [&] {
        QStringList files = queue.entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
        files.removeAll(QStringLiteral(".zorvprinter.lock"));
        return files.size();
    };
    auto printedSoFar = [&] {
        QFile f(logFile);
        f.open(QIODevice::ReadOnly);
        return int(f.readAll().count(QByteArrayLiteral(" vytlačená (")));
    };
    while (clock.elapsed() < config.timeoutMs) {
        const long rss = residentKb(watch.processId());
        if (result.rssAfterTenKb == 0 && printedSoFar() >= 10)
            result.rssAfterTenKb = rss;
        if (result.rssAfterTenKb > 0)
            result.rssPeakAfterTenKb = std::max(result.rssPeakAfterTenKb, rss);
        if (watch.state() != QProcess::Running) {
            result.problems << QStringLiteral("zorvprinter --watch ended by itself");
            break;
        }
        if (writersDone == int(writers.size()) && reportsLeft() == 0 && printedSoFar() >= expectedPages.size()) {
            result.drainSeconds = (clock.elapsed() - lastWrite) / 1000.0;
            break;
        }
        QThread::msleep(100);
    }
    for (std::thread &t : writers)
        t.join();
    result.totalSeconds = clock.elapsed() / 1000.0;
    if (result.drainSeconds < 0)
        result.problems << QStringLiteral("the queue was not emptied in time: %1 left").arg(reportsLeft());
    result.rssEndKb = residentKb(watch.processId());

    // SIGTERM: the watcher ends with 0.
    watch.terminate();
    if (!watch.waitForFinished(30000)) {
        result.problems << QStringLiteral("zorvprinter --watch did not end on SIGTERM");
        watch.kill();
        watch.waitForFinished();
    } else {
        result.exitCode = watch.exitStatus() == QProcess::NormalExit ? watch.exitCode() : -1;
        if (result.exitCode != 0)
            result.problems << QStringLiteral("zorvprinter --watch ended with %1").arg(result.exitCode);
    }
    {
        QFile f(logFile);
        f.open(QIODevice::ReadOnly);
        result.log = QString::fromUtf8(f.readAll());
    }

    // Every good report printed once and complete, nothing else.
    QList<SpooledJob> jobs;
    for (const QString &file : spoolDocuments(config.cupsDir)) {
        if (!spoolBefore.contains(file))
            jobs << readSpooledJob(file);
    }
    result.printed = int(jobs.size());
    result.problems << checkJobs(jobs, expectedPages);

    // Every bad one in CHYBY, byte for byte, the earlier one untouched.
    const QDir errors(queue.filePath(QStringLiteral("CHYBY")));
    const QStringList rejected = errors.entryList(QDir::Files, QDir::Name);
    result.rejected = int(rejected.size()) - 1;
    QStringList wanted = expectedRejects.keys();
    wanted.sort();
    if (rejected != wanted)
        result.problems << QStringLiteral("CHYBY holds %1, expected %2").arg(rejected.join(u' '), wanted.join(u' '));
    for (const QString &name : rejected) {
        QFile f(errors.filePath(name));
        f.open(QIODevice::ReadOnly);
        if (f.readAll() != expectedRejects.value(name))
            result.problems << QStringLiteral("CHYBY/%1 is not the report that was rejected").arg(name);
    }
    const QStringList left = queue.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    if (left != QStringList({QStringLiteral("CHYBY"), QStringLiteral("x.txt")}))
        result.problems << QStringLiteral("left in the queue: %1 (TLAC: %2)")
                               .arg(left.join(u' '),
                                    QDir(queue.filePath(QStringLiteral("TLAC")))
                                        .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                                        .join(u' '));
    if (result.log.contains(QStringLiteral("nevytlačila")))
        result.problems << QStringLiteral("a job was refused");
    return result;
}

} // namespace zorv::soak
