/*
 * Parses the headless command line and runs one mode: version, help, enqueue from standard input,
 * queue watching, printing one report, rendering to PDF and PNG, or listing the settings.
 * runCommandLine checks option combinations first and turns any wrong one into ExitUsage with a
 * one-line reason through usageError. Only then does it call the helper for the chosen mode. The
 * print helper either writes progress to stderr or, with --job-status, writes a line protocol on
 * stdout and waits for an answer on stdin before the job gets its document. Watch mode hands each
 * report to a process of this program with --dir, --printer and --codes.
 */
#include "app/commandline.h"

#include "core/logline.h"
#include "queue/printworker.h"
#include "settings/programfolder.h"
#include "queue/queuelock.h"
#include "enqueue/queuewriter.h"
#include "enqueue/reportnames.h"
#include "queue/reportprinting.h"
#include "queue/watchmode.h"

#include "languages/registry.h"
#include "pageprinter/pageexport.h"
#include "pageprinter/pageprinter.h"
#include "pageprinter/printer.h"
#include "settings/inifile.h"
#include "settings/params.h"
#include "zorv/version.h"

#include <QCommandLineParser>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QTextStream>
#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace zorv {

namespace {

// The usage text is split in two so that the --codes lines, which come from the printer languages,
// can go between UsageHead and UsageTail.
const char *const UsageHead = "Použitie: zorvprinter [VOĽBA]\n"
                              "\n"
                              "  bez voľby (alebo len s --dir) program čaká v oblasti oznámení a zobrazuje\n"
                              "  zostavy z fronty Temp/ v priečinku programu\n"
                              "\n"
                              "  --help                 vypíše tento text\n"
                              "  --version              vypíše verziu programu\n"
                              "  --show-settings        vypíše platné nastavenia (súbor nastavení sa nemení)\n"
                              "  --render ZOSTAVA --pdf VÝSTUP.pdf [--png PRIEČINOK [--dpi N]]\n"
                              "         [--printer NÁZOV | --no-printer] [--codes KÓDY]\n"
                              "                         vysádzanie zostavy do PDF (a obrázkov PNG) bez okna\n"
                              "  --print ZOSTAVA [--printer NÁZOV] [--copies N] [--pages OD-DO] [--no-collate]\n"
                              "         [--codes KÓDY] [--title NÁZOV]\n"
                              "                         vytlačí zostavu bez dialógu; úloha v tlačiarni sa volá\n"
                              "                         podľa --title, inak podľa mena súboru zostavy\n"
                              "  --watch [--printer NÁZOV] [--codes KÓDY] [--settle SEKUNDY] [--dir PRIEČINOK]\n"
                              "                         bez okna sleduje frontu Temp/ v priečinku programu: každú\n"
                              "                         zostavu vytlačí a zmaže, chybnú presunie do Temp/CHYBY;\n"
                              "                         skončí signálom SIGTERM alebo klávesmi Ctrl+C\n"
                              "  --settle SEKUNDY       k --watch: koľko sekúnd bez zmeny čaká zostava, ktorej\n"
                              "                         zapisovateľa nevidno (1 až 3600); inak platí SettleSeconds\n"
                              "  --enqueue [--name MENO] [--dir PRIEČINOK]\n"
                              "                         zostavu zo štandardného vstupu (napríklad z portu LPT1\n"
                              "                         emulátora DOS) zapíše celú naraz do fronty Temp/ pod\n"
                              "                         menom MENO (bez .txt sa pridá .TXT), inak pod menom\n"
                              "                         LPT-RRRRMMDD-HHMMSS-N.TXT; obsadené meno dostane číslo\n";
const char *const UsageTail = "  --dir PRIEČINOK        priečinok programu so súborom zorvprinter.ini\n";

// The usage text; the values of --codes are those of the printer languages.
QString usageText()
{
    return QString::fromUtf8(UsageHead) + ControlCodesUsage() + QString::fromUtf8(UsageTail);
}

// One stdout stream per process, made on first use; callers flush it themselves or end with
// Qt::endl.
QTextStream &out()
{
    static QTextStream s(stdout);
    return s;
}

// One stderr stream per process, shared by every message of this file, so output from different
// helpers stays in order.
QTextStream &err()
{
    static QTextStream s(stderr);
    return s;
}

// Flushes once after all lines, so the lines are out before the process exits or starts waiting.
void printLines(const QStringList &lines)
{
    for (const QString &line : lines)
        err() << line << "\n";
    err().flush();
}

// A wrong command line is told in one line, with where the options are
// listed: the whole usage would bury the reason.
int usageError(const QString &message)
{
    err() << message << "\n" << QStringLiteral("Zoznam volieb vypíše zorvprinter --help.") << "\n";
    err().flush();
    return ExitUsage;
}

// "2-5", or "3" for one page.
bool parsePageRange(const QString &text, quint32 *from, quint32 *to)
{
    // Splitting on '-' gives one part for "3" and two for "2-5"; "2-5-7" gives three and is
    // refused. An empty side such as "-5" fails toUInt. Example: "3" sets from = to = 3; "5-2" is
    // refused because to < from; "0-4" is refused because pages count from 1.
    const QStringList parts = text.split(u'-');
    if (parts.size() > 2)
        return false;
    bool ok1 = false, ok2 = false;
    *from = parts.at(0).trimmed().toUInt(&ok1);
    *to = parts.size() == 2 ? parts.at(1).trimmed().toUInt(&ok2) : *from;
    // With one part there is no second number, so its check follows the first.
    if (parts.size() == 1)
        ok2 = ok1;
    return ok1 && ok2 && *from >= 1 && *to >= *from;
}

// Prints one report through PrintReportFile and maps the outcome to an exit code: Printed and
// PrintedBefore give ExitOk, every other status gives ExitFailed.
int printReport(const QString &report, const QString &dirOption, const QString &printerOption,
                PrintOptions options, bool jobStatus)
{
    // With --job-status every fact is one line on stdout for the watcher that
    // runs this process; otherwise progress and reasons go to stderr.
    auto say = [jobStatus](const QByteArray &line, const QString &text) {
        // In job-status mode the protocol bytes go straight to stdout and are flushed per line, so
        // the reader sees each line at once; the text argument is unused there.
        if (jobStatus) {
            std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
            std::fflush(stdout);
        } else {
            err() << text << "\n";
            err().flush();
        }
    };
    if (jobStatus) {
        // The watcher writes down which job the printing system created
        // before the job may have its document: it says so on stdin. Its
        // standard input at an end means it is gone (this process is being
        // killed with it): nothing more goes to the printer.
        InstallOneLineMessages();
        // Called once the job exists: the job line goes out first, then one line is read from
        // stdin. Only an answer equal to jobstatus::GoLine returns true, and fgets reads at most
        // 15 characters. End of input, a read error or any other answer returns false.
        options.jobCreated = [&say](int job) {
            StopHereForTests("created");
            say(jobstatus::jobLine(job), QString());
            char answer[16] = {};
            return std::fgets(answer, sizeof answer, stdin) && qstrcmp(answer, jobstatus::GoLine) == 0;
        };
    }
    const PrintOutcome outcome = PrintReportFile(
        report, dirOption, printerOption, options,
        [&say](const QString &status) { say(jobstatus::progressLine(status), status); },
        [&say](const QString &text) { say(jobstatus::warningLine(text), text); });
    // Reasons are written after printing has ended, one line each, so in job-status mode they come
    // before the result line.
    for (const QString &line : outcome.reason)
        say(jobstatus::reasonLine(line), line);
    if (jobStatus) {
        if (outcome.status == PrintOutcome::Printed)
            StopHereForTests("accepted");
        // The result line is written last, after every reason line.
        say(jobstatus::resultLine(outcome), QString());
    }
    return outcome.status == PrintOutcome::Printed || outcome.status == PrintOutcome::PrintedBefore ? ExitOk
                                                                                                     : ExitFailed;
}

// A printer counts as installed when the Printer list gives its name a non-negative index.
bool printerInstalled(const QString &name)
{
    return Printer().indexOf(name) >= 0;
}

// --watch: the queue of the program folder, printed without any window until
// the service manager (or Ctrl+C) stops it.
int watchQueue(const QString &dirOption, const QString &printerOption, const QString &codes, int settleOption)
{
    // An unknown --printer is a usage error before anything in the program folder is prepared.
    if (!printerOption.isEmpty() && !printerInstalled(printerOption))
        return usageError(QStringLiteral("Tlačiareň „%1“ nie je nainštalovaná.").arg(printerOption));
    QString error;
    // A folder that cannot be prepared is only reported, and watching goes on with
    // ProgramFolder(dirOption).
    if (!PrepareInstalledProgramFolder(dirOption, &error))
        printLines({QStringLiteral("Priečinok programu sa nepodarilo pripraviť:"), error});
    const QString folder = ProgramFolder(dirOption);
    const QString queue = QDir(folder).filePath(QStringLiteral("Temp"));
    // One watcher per queue, be it this mode or the window, on this machine
    // or another: two would print every report twice. A queue that is
    // missing now is locked once it is there.
    {
        // The probe exists only inside this block. Only HeldByOther stops the mode, so a free or
        // missing queue goes on to RunWatch.
        QueueLock probe;
        if (probe.tryAcquire(queue) == QueueLock::State::HeldByOther) {
            printLines({QStringLiteral("Fronta %1 sa už sleduje: %2.").arg(queue, probe.holder())});
            return ExitFailed;
        }
    }
    // runCommandLine passes 0 when --settle is absent, so the SettleSeconds setting applies. A
    // given value is already within 1 to MaxSettleSeconds.
    int settleSeconds = settleOption;
    if (settleSeconds <= 0) {
        // The settings as the print processes read them (never written here).
        TParamRec params;
        ParamsContext context;
        context.iniPath = IniPath(folder);
        context.allowRewrite = false;
        LoadParams(params, context);
        settleSeconds = params.SettleSeconds;
    }
    // Each report is printed by a process of this program, with the same
    // program folder and printer.
    QStringList printArguments{QStringLiteral("--dir"), folder};
    // Only options that were given are passed on, so without them the print process uses the
    // printer and codes of the settings.
    if (!printerOption.isEmpty())
        printArguments << QStringLiteral("--printer") << printerOption;
    if (!codes.isEmpty())
        printArguments << QStringLiteral("--codes") << codes;
    return RunWatch(queue, folder, printArguments, printerOption, settleSeconds);
}

// Set by the signal handler and polled by the stop callback of copyFrom; sig_atomic_t keeps the
// write from the handler well defined.
volatile std::sig_atomic_t enqueueStopped = 0;

// Only raises the flag, which is all a handler may safely do here.
void onEnqueueStop(int)
{
    enqueueStopped = 1;
}

// --enqueue: one report from standard input (a DOS emulator's printer port
// piped into this program) into the queue, whole and at once.
int enqueueReport(const QString &dirOption, const QString &nameOption, bool named)
{
    // A given --name is checked before any file work; an empty result means a bad name, and its
    // error becomes a usage error. Without --name, name stays empty and commit generates a port
    // name.
    QString name;
    if (named) {
        QString error;
        name = ReportNameFromOption(nameOption, &error);
        if (name.isEmpty())
            return usageError(error);
    }
    QString error;
    if (!PrepareInstalledProgramFolder(dirOption, &error))
        printLines({QStringLiteral("Priečinok programu sa nepodarilo pripraviť:"), error});
    const QString queue = QDir(ProgramFolder(dirOption)).filePath(QStringLiteral("Temp"));
    // Taken before reading, so a generated name carries the time input began, not the time it
    // ended.
    const QDateTime began = QDateTime::currentDateTime();
    // A stop signal interrupts the wait for the next bytes (no SA_RESTART):
    // what came so far is dropped, nothing half written stays in the queue.
    struct sigaction action {};
    action.sa_handler = onEnqueueStop;
    sigemptyset(&action.sa_mask);
    // sa_flags stays zero, so SA_RESTART is off and a blocking read returns with EINTR when one of
    // these signals arrives.
    for (int s : {SIGTERM, SIGINT, SIGHUP})
        sigaction(s, &action, nullptr);

    QueueWriter writer;
    // The queue folder is opened following symbolic links, and the new file is begun with mode
    // 0666. If either step fails, the writer's error is reported and nothing is read.
    if (!writer.openFolder(queue, QueueWriter::Links::Follow) || !writer.begin(0666)) {
        printLines({writer.errorString()});
        return ExitFailed;
    }
    // Reads standard input until its end or until the callback sees enqueueStopped; a negative
    // count reports the writer's error.
    const qint64 bytes = writer.copyFrom(STDIN_FILENO, [] { return enqueueStopped != 0; });
    if (bytes < 0) {
        printLines({writer.errorString()});
        return ExitFailed;
    }
    // Empty input is not a failure: the begun file is discarded and the mode returns ExitOk.
    if (bytes == 0) {
        writer.discard();
        printLines({QStringLiteral("Na vstupe nebola žiadna zostava; do fronty %1 sa nič nezapísalo.").arg(queue)});
        return ExitOk;
    }
    // commit asks for a name once per attempt, starting at attempt 0. A generated name gets
    // attempt + 1, so its number starts at 1; a given name goes to NumberedName with attempt
    // itself. An empty string back means no name could be used.
    const QString written = writer.commit([&](int attempt) {
        return name.isEmpty() ? PortReportName(began, attempt + 1) : NumberedName(name, attempt);
    });
    if (written.isEmpty()) {
        printLines({writer.errorString()});
        return ExitFailed;
    }
    // Reports the full path in the queue and the byte count.
    printLines({QStringLiteral("Zostava zapísaná do fronty: %1 (%2 B).").arg(QDir(queue).filePath(written)).arg(bytes)});
    return ExitOk;
}

} // namespace

// Checks run in a fixed order: parse errors and stray arguments, then --version and --help, then
// --enqueue, --codes, --watch, --print, --render and --show-settings. The first mode found
// returns, so the options of a later mode are checked only when no earlier mode was chosen.
int runCommandLine(const QStringList &arguments)
{
    QCommandLineParser parser;
    // ParseAsLongOptions reads -dir as --dir instead of the letters d, i and r.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help(QStringLiteral("help"));
    const QCommandLineOption version(QStringLiteral("version"));
    const QCommandLineOption showSettings(QStringLiteral("show-settings"));
    // Options with a value name take a value, the others are flags. Descriptions stay empty
    // because usageText supplies the help.
    const QCommandLineOption dir(QStringLiteral("dir"), QString(), QStringLiteral("FOLDER"));
    const QCommandLineOption render(QStringLiteral("render"), QString(), QStringLiteral("REPORT"));
    const QCommandLineOption pdf(QStringLiteral("pdf"), QString(), QStringLiteral("FILE"));
    const QCommandLineOption png(QStringLiteral("png"), QString(), QStringLiteral("FOLDER"));
    const QCommandLineOption dpi(QStringLiteral("dpi"), QString(), QStringLiteral("N"));
    const QCommandLineOption printerOpt(QStringLiteral("printer"), QString(), QStringLiteral("NAME"));
    const QCommandLineOption noPrinter(QStringLiteral("no-printer"));
    const QCommandLineOption print(QStringLiteral("print"), QString(), QStringLiteral("REPORT"));
    const QCommandLineOption copies(QStringLiteral("copies"), QString(), QStringLiteral("N"));
    const QCommandLineOption pages(QStringLiteral("pages"), QString(), QStringLiteral("FROM-TO"));
    const QCommandLineOption noCollate(QStringLiteral("no-collate"));
    const QCommandLineOption watch(QStringLiteral("watch"));
    // For the print processes of watch mode: the outcome as lines on stdout.
    const QCommandLineOption jobStatus(QStringLiteral("job-status"));
    // With it: the mark of the job, and the job an earlier attempt created.
    const QCommandLineOption jobTag(QStringLiteral("job-tag"), QString(), QStringLiteral("TAG"));
    const QCommandLineOption jobEarlier(QStringLiteral("job-earlier"), QString(), QStringLiteral("JOB"));
    const QCommandLineOption codes(QStringLiteral("codes"), QString(), QStringLiteral("CODES"));
    const QCommandLineOption title(QStringLiteral("title"), QString(), QStringLiteral("TITLE"));
    const QCommandLineOption settle(QStringLiteral("settle"), QString(), QStringLiteral("SECONDS"));
    const QCommandLineOption enqueue(QStringLiteral("enqueue"));
    const QCommandLineOption name(QStringLiteral("name"), QString(), QStringLiteral("NAME"));
    parser.addOptions({help, version, showSettings, dir, render, pdf, png, dpi, printerOpt, noPrinter, print, copies,
                       pages, noCollate, watch, jobStatus, jobTag, jobEarlier, codes, title, settle, enqueue,
                       name});
    // parse, not process, so an unknown option becomes a one-line usage error here instead of Qt
    // ending the program.
    if (!parser.parse(arguments))
        return usageError(parser.errorText());
    // No mode takes positional arguments.
    if (!parser.positionalArguments().isEmpty())
        return usageError(QStringLiteral("Neznámy argument: %1").arg(parser.positionalArguments().join(u' ')));
    if (parser.isSet(version)) {
        out() << version::ProductName << ' ' << version::FileVersion << Qt::endl;
        return ExitOk;
    }
    if (parser.isSet(help)) {
        out() << usageText();
        return ExitOk;
    }
    if (parser.isSet(name) && !parser.isSet(enqueue))
        return usageError(QStringLiteral("Voľba --name patrí k voľbe --enqueue."));
    if (parser.isSet(enqueue)) {
        // Any option in this list next to --enqueue is a usage error.
        for (const QCommandLineOption &other : {render, print, showSettings, pdf, png, dpi, printerOpt, noPrinter,
                                                copies, pages, noCollate, watch, jobStatus, codes, settle, title}) {
            if (parser.isSet(other))
                return usageError(QStringLiteral("K voľbe --enqueue patria len --name a --dir."));
        }
        return enqueueReport(parser.value(dir), parser.value(name), parser.isSet(name));
    }
    // --codes is checked once for watch, print, render and show-settings; --enqueue has already
    // refused it.
    if (parser.isSet(codes) && !IsControlCodesValue(parser.value(codes)))
        return usageError(QStringLiteral("Voľba --codes je %1.").arg(ControlCodesValues()));
    if (parser.isSet(settle) && !parser.isSet(watch))
        return usageError(QStringLiteral("Voľba --settle patrí k voľbe --watch."));
    if (parser.isSet(watch)) {
        // --dir, --printer, --codes and --settle are left out of this list, so they may come with
        // --watch.
        for (const QCommandLineOption &other :
             {render, print, showSettings, pdf, png, dpi, noPrinter, copies, pages, noCollate, jobStatus, jobTag,
              jobEarlier, title}) {
            if (parser.isSet(other))
                return usageError(QStringLiteral("K voľbe --watch patria len --dir, --printer, --codes a --settle."));
        }
        // 0 tells watchQueue to use the SettleSeconds setting.
        int settleSeconds = 0;
        if (parser.isSet(settle)) {
            bool ok = false;
            settleSeconds = parser.value(settle).toInt(&ok);
            // toInt refuses non-numbers; for example --settle 0 is refused as below 1.
            if (!ok || settleSeconds < 1 || settleSeconds > MaxSettleSeconds)
                return usageError(QStringLiteral("Čakanie --settle je od 1 do %1 sekúnd.").arg(MaxSettleSeconds));
        }
        return watchQueue(parser.value(dir), parser.value(printerOpt), parser.value(codes), settleSeconds);
    }
    // Options that belong to --print alone; given without --print they are a usage error below.
    const bool printOnly = parser.isSet(copies) || parser.isSet(pages) || parser.isSet(noCollate) ||
                           parser.isSet(jobStatus) || parser.isSet(jobTag) || parser.isSet(jobEarlier) ||
                           parser.isSet(title);
    if (parser.isSet(print) && parser.isSet(render))
        return usageError(QStringLiteral("Voľby --print a --render sa vylučujú."));
    if (printOnly && !parser.isSet(print))
        return usageError(QStringLiteral("Voľby --copies, --pages, --no-collate a --title patria k voľbe --print."));
    if (parser.isSet(print)) {
        // --print always goes to a printer, so options for file output or for no printer are
        // refused.
        if (parser.isSet(noPrinter) || parser.isSet(pdf) || parser.isSet(png) || parser.isSet(dpi))
            return usageError(
                QStringLiteral("Voľba --print tlačí na tlačiareň: --no-printer, --pdf, --png a --dpi k nej nepatria."));
        PrintOptions options;
        if (parser.isSet(copies)) {
            bool ok = false;
            // toUInt fails on "-1", so negatives are refused as non-numbers; 1000 is above the
            // limit.
            options.copies = parser.value(copies).toUInt(&ok);
            if (!ok || options.copies < 1 || options.copies > 999)
                return usageError(QStringLiteral("Počet kópií --copies musí byť od 1 do 999."));
        }
        // parsePageRange writes straight into options.from and options.to; without --pages both
        // stay 0, which PrintOptions reads as the whole report.
        if (parser.isSet(pages) && !parsePageRange(parser.value(pages), &options.from, &options.to))
            return usageError(QStringLiteral("Rozsah strán --pages sa píše OD-DO, napríklad 2-5."));
        options.collate = !parser.isSet(noCollate);
        options.codes = parser.value(codes);
        // The job options only make sense with --job-status.
        if ((parser.isSet(jobTag) || parser.isSet(jobEarlier)) && !parser.isSet(jobStatus))
            return usageError(QStringLiteral("Voľby --job-tag a --job-earlier patria k voľbe --job-status."));
        options.jobTag = parser.value(jobTag).toLatin1();
        if (parser.isSet(jobEarlier)) {
            bool ok = false;
            // 0 is accepted as an unknown earlier job; negatives and non-numbers are refused.
            options.earlierJob = parser.value(jobEarlier).toInt(&ok);
            if (!ok || options.earlierJob < 0)
                return usageError(QStringLiteral("Voľba --job-earlier je číslo úlohy (0: neznáma)."));
        }
        // A title of spaces only trims to empty and is refused. Without --title it stays empty,
        // and the job is named after the report file, as the usage text says.
        options.title = parser.value(title).trimmed();
        if (parser.isSet(title) && options.title.isEmpty())
            return usageError(QStringLiteral("Názov úlohy --title nesmie byť prázdny."));
        // The printer list is consulted last, after every check that needs only the arguments.
        if (parser.isSet(printerOpt) && !printerInstalled(parser.value(printerOpt)))
            return usageError(QStringLiteral("Tlačiareň „%1“ nie je nainštalovaná.").arg(parser.value(printerOpt)));
        return printReport(parser.value(print), parser.value(dir), parser.value(printerOpt), options,
                           parser.isSet(jobStatus));
    }
    if (parser.isSet(render)) {
        if (!parser.isSet(pdf))
            return usageError(QStringLiteral("Chýba voľba --pdf."));
        if (parser.isSet(printerOpt) && parser.isSet(noPrinter))
            return usageError(QStringLiteral("Voľby --printer a --no-printer sa vylučujú."));
        if (parser.isSet(dpi) && !parser.isSet(png))
            return usageError(QStringLiteral("Voľba --dpi patrí k voľbe --png."));
        // PNG pages use 96 dpi when --dpi is absent.
        int pngDpi = 96;
        if (parser.isSet(dpi)) {
            bool ok = false;
            pngDpi = parser.value(dpi).toInt(&ok);
            if (!ok || pngDpi < 10 || pngDpi > 1200)
                return usageError(QStringLiteral("Rozlíšenie --dpi musí byť od 10 do 1200."));
        }
        ReportJob job;
        QString error;
        // prepare sets up the printer, or none with --no-printer, and the codes for composing; its
        // failure counts as a usage error.
        if (!job.prepare(parser.value(dir), parser.isSet(noPrinter), parser.value(printerOpt), parser.value(codes),
                         &error))
            return usageError(error);
        // Settings problems are only shown; rendering goes on.
        printLines(job.settingsProblems);
        PagePrinter doc(*job.printer);
        ReportHost host;
        // A report that fails to load still has what was composed written to PDF and PNG, but the
        // exit code is then ExitFailed.
        const LoadResult result = job.compose(parser.value(render), doc, host);
        const bool loaded = !result.failed();
        printLines(LoadFailureLines(result));
        // PNGs are written only after the PDF succeeded; either error ends the mode with
        // ExitFailed.
        if (!WritePdf(doc, parser.value(pdf), &error) ||
            (parser.isSet(png) && !WritePngs(doc, parser.value(png), pngDpi, &error))) {
            err() << error << "\n";
            err().flush();
            return ExitFailed;
        }
        return loaded ? ExitOk : ExitFailed;
    }
    // Settings are read with rewriting off, so listing them never changes the settings file.
    if (parser.isSet(showSettings)) {
        Printer printer;
        TParamRec params;
        ParamsContext context = paramsContext(ProgramFolder(parser.value(dir)), printer);
        context.allowRewrite = false;
        LoadParams(params, context);
        // The command set as it acts: a value no language knows reads as auto.
        params.ControlCodes = EffectiveControlCodes(parser.isSet(codes) ? parser.value(codes) : params.ControlCodes);
        for (const QString &line : FormatParams(params))
            out() << line << "\n";
        out().flush();
        return ExitOk;
    }
    // Reached only when no mode option was given, for example with only --dir and --printer.
    return usageError(QStringLiteral("Chýba voľba --print, --render, --watch alebo --show-settings."));
}

} // namespace zorv
