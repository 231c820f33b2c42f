/*
 * Composes and prints one report in this process and reduces every ending to a PrintOutcome:
 * prepare() makes the printer and loads the settings, and compose() loads the report into a
 * PagePrinter. PrintReportFile checks for an installed printer, then asks the scheduler about an
 * earlier attempt and withdraws incomplete jobs, then sets the job tag, composes, applies the copy
 * and page options and prints. Scheduler and printing errors become PrintFailed, and a report that
 * does not load becomes LoadFailed. PagesText and FullDiskReason give texts for the user.
 */
#include "queue/reportprinting.h"

#include "pageprinter/errors.h"
#include "pageprinter/pageexport.h"
#include "pageprinter/schedulerjobs.h"
#include "settings/inifile.h"

#include <QDir>
#include <QFileInfo>
#include <sys/statvfs.h>

namespace zorv {

namespace {

// Stands in for the window while a report is composed: it passes the
// progress on.
class JobHost final : public ReportHost {
public:
    explicit JobHost(const std::function<void(const QString &)> &progress) : m_progress(progress) {}

    void setStatusText(const QString &text) override
    {
        if (m_progress)
            m_progress(text);
    }

private:
    // A reference, not a copy: a JobHost must not outlive the function it was given, as in
    // PrintReportFile, where both live for one call.
    const std::function<void(const QString &)> &m_progress;
};

} // namespace

bool ReportJob::prepare(const QString &dirOption, bool noPrinter, const QString &printerOption, const QString &codes,
                        QString *error)
{
    printer = std::make_unique<Printer>(!noPrinter);
    int index = -1;
    if (!printerOption.isEmpty()) {
        // Checked before any settings are loaded; an unknown name ends prepare() with an error,
        // and params stays untouched.
        index = printer->indexOf(printerOption);
        if (index < 0) {
            *error = QStringLiteral("Tlačiareň „%1“ nie je nainštalovaná.").arg(printerOption);
            return false;
        }
    }
    programFolder = ProgramFolder(dirOption);
    ParamsContext context = paramsContext(programFolder, *printer);
    // Loads without permission to rewrite the settings file.
    context.allowRewrite = false;
    LoadParams(params, context);
    settingsProblems = SettingsProblems(params);
    // The code and printer options are applied after LoadParams, so the loaded settings do not
    // replace them.
    if (!codes.isEmpty())
        params.ControlCodes = codes;
    if (index >= 0)
        params.Printer = printer->printers().at(index);
    iniPath = context.iniPath;
    return true;
}

LoadResult ReportJob::compose(const QString &report, PagePrinter &doc, ReportHost &host) const
{
    doc.setMargins(params.LineTop, params.LineLeft);
    const PictureContext pictures = PictureContext{programFolder, ReadDriveFolders(iniPath)};
    const QString path = QFileInfo(report).absoluteFilePath();
    return LoadReportFile(QFile::encodeName(path), path, doc, params, host, pictures);
}

PrintOutcome PrintReportFile(const QString &report, const QString &dirOption, const QString &printerOption,
                             const PrintOptions &options, const std::function<void(const QString &)> &progress,
                             const std::function<void(const QString &)> &warning)
{
    PrintOutcome outcome;
    // Records the status and reason and returns a copy of the whole outcome, so pages or a job set
    // earlier stay in it.
    auto fail = [&outcome](PrintOutcome::Status status, const QString &reason) {
        outcome.status = status;
        outcome.reason << reason;
        return outcome;
    };
    ReportJob job;
    QString error;
    if (!job.prepare(dirOption, false, printerOption, options.codes, &error))
        return fail(PrintOutcome::PrintFailed, error);
    if (warning) {
        for (const QString &problem : std::as_const(job.settingsProblems))
            warning(problem);
    }
    if (!job.printer->hasPrinter())
        return fail(PrintOutcome::PrintFailed,
                    QStringLiteral("Nie je nainštalovaná žiadna tlačiareň: zostava sa nedá vytlačiť."));
    // An attempt that was broken off (its process or its watcher killed)
    // may have left the report in the printing system: it is asked first.
    if (options.earlierJob >= 0) {
        try {
            // An earlierJob of 0 has no job to ask about; it goes straight to withdrawing
            // incomplete jobs.
            if (options.earlierJob > 0) {
                switch (AskSchedulerAboutJob(options.earlierJob)) {
                case EarlierJob::HasDocument:
                    outcome.status = PrintOutcome::PrintedBefore;
                    outcome.job = options.earlierJob;
                    // The job already has its document, so the report is not printed again.
                    return outcome;
                case EarlierJob::Forgotten:
                    if (warning)
                        warning(QStringLiteral("Tlačový systém už nepozná úlohu %1, ktorú pre zostavu %2 vytvoril "
                                               "prerušený pokus; zostava sa tlačí znova a môže vyjsť dvakrát.")
                                    .arg(options.earlierJob)
                                    .arg(QFileInfo(report).fileName()));
                    break;
                case EarlierJob::Incomplete:
                    break;
                }
            }
            // Reached after Forgotten, after Incomplete, and for 0, before the report is printed
            // again.
            WithdrawIncompleteJobs(options.jobTag, options.earlierJob);
        } catch (const Error &e) {
            return fail(PrintOutcome::PrintFailed, e.message());
        }
    }
    // Set before composing and printing, so the job that Print() creates carries the tag and
    // reports itself through jobCreated.
    job.printer->setSubmitControl({options.jobTag, options.jobCreated});
    PagePrinter doc(*job.printer);
    JobHost host(progress);
    // A report that fails to load is not printed at all: half a report
    // would only waste paper.
    if (const LoadResult loaded = job.compose(report, doc, host); loaded.failed()) {
        outcome.status = PrintOutcome::LoadFailed;
        outcome.reason = LoadFailureLines(loaded);
        return outcome;
    }
    // The count of all composed pages, taken before the copies and the page range are applied.
    outcome.pages = doc.PageCount();
    doc.setCopies(options.copies);
    doc.setCollate(options.collate);
    doc.setPrintToPage(options.to);
    doc.setPrintFromPage(options.from);
    doc.setTitle(options.title.isEmpty() ? QFileInfo(report).fileName() : options.title);
    // Only the status text is passed on; the three counters are ignored.
    doc.setOnPrinting([&progress](const QString &status, quint32, quint32, quint32) {
        if (progress)
            progress(status);
    });
    // The printer writes the job whole into a file of the temporary folder
    // before CUPS gets it (a full folder must not send half a job), and
    // waits for the scheduler only so long.
    const QString tempFolder = QDir::tempPath();
    job.printer->setOnSubmitting([&progress](const QString &printer) {
        if (progress)
            progress(QStringLiteral("Odosielanie úlohy na tlačiareň %1...").arg(printer));
    });
    try {
        doc.Print();
    } catch (const EJobNotWritten &e) {
        // What is full is said, not merely that the job was not written.
        if (const QString full = FullDiskReason(tempFolder); !full.isEmpty())
            return fail(PrintOutcome::PrintFailed,
                        QStringLiteral("Tlačová úloha sa nedala celá zapísať do %1 (%2); neodoslala sa.")
                            .arg(tempFolder, full));
        return fail(PrintOutcome::PrintFailed, e.message());
    } catch (const Error &e) {
        return fail(PrintOutcome::PrintFailed, e.message());
    }
    return outcome;
}

QString PagesText(quint32 pages)
{
    if (pages == 1)
        return QStringLiteral("1 strana");
    // Slovak plural forms: 1 gives "1 strana", 2 to 4 give "strany", and 0 or 5 and up give
    // "strán"; for example 3 gives "3 strany".
    if (pages >= 2 && pages <= 4)
        return QStringLiteral("%1 strany").arg(pages);
    return QStringLiteral("%1 strán").arg(pages);
}

QString FullDiskReason(const QString &folder)
{
    struct statvfs fs {};
    // A folder that cannot be checked gives no reason, and the caller falls back to the error's
    // own message.
    if (::statvfs(QFile::encodeName(folder).constData(), &fs) != 0)
        return {};
    // Counts the blocks free to unprivileged users. For example, 512 blocks of 1024 bytes are
    // 524288 bytes, which is under 1 MiB and gives "voľných 512 kB".
    const quint64 free = quint64(fs.f_bavail) * fs.f_frsize;
    return free < 1024 * 1024 ? QStringLiteral("plný disk: voľných %1 kB").arg(free / 1024) : QString();
}

} // namespace zorv
