#include "app/commandline.h"
#include "app/singleinstance.h"

#include "app/programfolder.h"
#include "app/watchmode.h"

#include "pageprinter/pageexport.h"
#include "pageprinter/pageprinter.h"
#include "pageprinter/printer.h"
#include "report/interpreter.h"
#include "settings/inifile.h"
#include "settings/params.h"
#include "zorv/version.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QTextStream>

namespace zorv {

namespace {

const char *const UsageText = "Použitie: zorvprinter [VOĽBA]\n"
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
                              "         [--codes KÓDY]\n"
                              "                         vytlačí zostavu bez dialógu\n"
                              "  --watch [--printer NÁZOV] [--codes KÓDY] [--dir PRIEČINOK]\n"
                              "                         bez okna sleduje frontu Temp/ v priečinku programu: každú\n"
                              "                         zostavu vytlačí a zmaže, chybnú presunie do Temp/CHYBY;\n"
                              "                         skončí signálom SIGTERM alebo klávesmi Ctrl+C\n"
                              "  --codes KÓDY           riadiace kódy zostáv: auto (predvolené), zorv alebo escp\n"
                              "                         (Epson ESC/P); inak platí nastavenie ControlCodes\n"
                              "  --dir PRIEČINOK        priečinok programu so súborom zorvprinter.ini\n";

QTextStream &out()
{
    static QTextStream s(stdout);
    return s;
}

QTextStream &err()
{
    static QTextStream s(stderr);
    return s;
}

// The command line stands in for the main window while a report is composed:
// it keeps the reason of a failed load for its caller.
class CommandLineHost final : public ReportHost {
public:
    void reportLoadFailure(const QString &message, const QString &detail) override
    {
        failure << message;
        if (!detail.isEmpty())
            failure << detail;
    }

    QStringList failure;
};

void printLines(const QStringList &lines)
{
    for (const QString &line : lines)
        err() << line << "\n";
    err().flush();
}

int usageError(const QString &message)
{
    err() << message << "\n" << UsageText;
    err().flush();
    return ExitUsage;
}

struct ReportJob {
    std::unique_ptr<Printer> printer;
    TParamRec params;
    QString programFolder;
    QString iniPath;
};

// Settings and printer for a report given on the command line: the settings
// of the program folder (never written) and the printer the options name.
bool prepareReportJob(const QString &dirOption, bool noPrinter, const QString &printerOption, const QString &codes,
                      ReportJob &job, QString *error)
{
    job.printer = std::make_unique<Printer>(!noPrinter);
    int index = -1;
    if (!printerOption.isEmpty()) {
        index = job.printer->indexOf(printerOption);
        if (index < 0) {
            *error = QStringLiteral("Tlačiareň „%1“ nie je nainštalovaná.").arg(printerOption);
            return false;
        }
    }
    job.programFolder = ProgramFolder(dirOption);
    ParamsContext context = paramsContext(job.programFolder, *job.printer);
    context.allowRewrite = false;
    LoadParams(job.params, context);
    if (!codes.isEmpty())
        job.params.ControlCodes = codes;
    if (index >= 0)
        job.params.Printer = job.printer->printers().at(index);
    job.iniPath = context.iniPath;
    return true;
}

// Composes the report; the document's margins come from the settings, as the
// main window gives them at start.
bool composeReport(const QString &report, ReportJob &job, PagePrinter &doc, ReportHost &host)
{
    doc.setMargins(job.params.LineTop, job.params.LineLeft);
    const PictureContext pictures = PictureContext::fromIni(job.programFolder, job.iniPath);
    return LoadReport(QFileInfo(report).absoluteFilePath(), doc, job.params, host, pictures);
}

// "2-5", or "3" for one page.
bool parsePageRange(const QString &text, quint32 *from, quint32 *to)
{
    const QStringList parts = text.split(u'-');
    if (parts.size() > 2)
        return false;
    bool ok1 = false, ok2 = false;
    *from = parts.at(0).trimmed().toUInt(&ok1);
    *to = parts.size() == 2 ? parts.at(1).trimmed().toUInt(&ok2) : *from;
    if (parts.size() == 1)
        ok2 = ok1;
    return ok1 && ok2 && *from >= 1 && *to >= *from;
}

int printReport(const QString &report, const QString &dirOption, const QString &printerOption,
                const PrintOptions &options)
{
    const PrintOutcome outcome = PrintReportFile(report, dirOption, printerOption, options, [](const QString &status) {
        err() << status << "\n";
        err().flush();
    });
    printLines(outcome.reason);
    return outcome.status == PrintOutcome::Printed ? ExitOk : ExitFailed;
}

bool printerInstalled(const QString &name)
{
    return Printer().indexOf(name) >= 0;
}

// --watch: the queue of the program folder, printed without any window until
// the service manager (or Ctrl+C) stops it.
int watchQueue(const QString &dirOption, const QString &printerOption, const QString &codes)
{
    if (!printerOption.isEmpty() && !printerInstalled(printerOption))
        return usageError(QStringLiteral("Tlačiareň „%1“ nie je nainštalovaná.").arg(printerOption));
    QString error;
    if (!PrepareInstalledProgramFolder(dirOption, &error))
        printLines({QStringLiteral("Priečinok programu sa nepodarilo pripraviť:"), error});
    const QString folder = ProgramFolder(dirOption);
    const QString queue = QDir(folder).filePath(QStringLiteral("Temp"));
    // One watcher per queue, be it this mode or the window: two would print
    // every report twice.
    const SingleInstance watcher(QueueLockName(folder));
    if (!watcher.acquired()) {
        printLines({QStringLiteral("Fronta %1 sa už sleduje (ZorvPrinter už beží).").arg(queue)});
        return ExitFailed;
    }
    return RunWatch(
        queue,
        [dirOption, printerOption, codes](const QString &report) {
            PrintOptions options;
            options.codes = codes;
            return PrintReportFile(report, dirOption, printerOption, options);
        },
        printerOption);
}

} // namespace

PrintOutcome PrintReportFile(const QString &report, const QString &dirOption, const QString &printerOption,
                             const PrintOptions &options, const std::function<void(const QString &)> &progress)
{
    PrintOutcome outcome;
    auto fail = [&outcome](PrintOutcome::Status status, const QString &reason) {
        outcome.status = status;
        outcome.reason << reason;
        return outcome;
    };
    ReportJob job;
    QString error;
    if (!prepareReportJob(dirOption, false, printerOption, options.codes, job, &error))
        return fail(PrintOutcome::PrintFailed, error);
    if (!job.printer->hasPrinter())
        return fail(PrintOutcome::PrintFailed,
                    QStringLiteral("Nie je nainštalovaná žiadna tlačiareň: zostava sa nedá vytlačiť."));
    PagePrinter doc(*job.printer);
    CommandLineHost host;
    // A report that fails to load is not printed at all: half a report
    // would only waste paper.
    if (!composeReport(report, job, doc, host)) {
        outcome.status = PrintOutcome::LoadFailed;
        outcome.reason = host.failure;
        return outcome;
    }
    outcome.pages = doc.PageCount();
    doc.setCopies(options.copies);
    doc.setCollate(options.collate);
    doc.setPrintToPage(options.to);
    doc.setPrintFromPage(options.from);
    doc.setOnPrinting([&progress](const QString &status, quint32, quint32, quint32) {
        if (progress)
            progress(status);
    });
    try {
        doc.Print();
    } catch (const Error &e) {
        return fail(PrintOutcome::PrintFailed, e.message());
    }
    return outcome;
}

ParamsContext paramsContext(const QString &programFolder, const Printer &printer)
{
    ParamsContext context;
    context.iniPath = IniPath(programFolder);
    context.printers = printer.printers();
    context.currentPrinter = printer.printerIndex();
    context.version = QString::fromLatin1(version::FileVersion);
    return context;
}

int runCommandLine(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help(QStringLiteral("help"));
    const QCommandLineOption version(QStringLiteral("version"));
    const QCommandLineOption showSettings(QStringLiteral("show-settings"));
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
    const QCommandLineOption codes(QStringLiteral("codes"), QString(), QStringLiteral("CODES"));
    parser.addOptions({help, version, showSettings, dir, render, pdf, png, dpi, printerOpt, noPrinter, print, copies,
                       pages, noCollate, watch, codes});
    if (!parser.parse(arguments) || !parser.positionalArguments().isEmpty()) {
        err() << (parser.errorText().isEmpty() ? QStringLiteral("Neznámy argument.") : parser.errorText()) << "\n"
              << UsageText;
        return ExitUsage;
    }
    if (parser.isSet(version)) {
        out() << version::ProductName << ' ' << version::FileVersion << Qt::endl;
        return ExitOk;
    }
    if (parser.isSet(help)) {
        out() << UsageText;
        return ExitOk;
    }
    if (parser.isSet(codes) && EffectiveControlCodes(parser.value(codes)) != parser.value(codes))
        return usageError(QStringLiteral("Voľba --codes je auto, zorv alebo escp."));
    if (parser.isSet(watch)) {
        for (const QCommandLineOption &other :
             {render, print, showSettings, pdf, png, dpi, noPrinter, copies, pages, noCollate}) {
            if (parser.isSet(other))
                return usageError(QStringLiteral("K voľbe --watch patria len --dir, --printer a --codes."));
        }
        return watchQueue(parser.value(dir), parser.value(printerOpt), parser.value(codes));
    }
    const bool printOnly = parser.isSet(copies) || parser.isSet(pages) || parser.isSet(noCollate);
    if (parser.isSet(print) && parser.isSet(render))
        return usageError(QStringLiteral("Voľby --print a --render sa vylučujú."));
    if (printOnly && !parser.isSet(print))
        return usageError(QStringLiteral("Voľby --copies, --pages a --no-collate patria k voľbe --print."));
    if (parser.isSet(print)) {
        if (parser.isSet(noPrinter) || parser.isSet(pdf) || parser.isSet(png) || parser.isSet(dpi))
            return usageError(
                QStringLiteral("Voľba --print tlačí na tlačiareň: --no-printer, --pdf, --png a --dpi k nej nepatria."));
        PrintOptions options;
        if (parser.isSet(copies)) {
            bool ok = false;
            options.copies = parser.value(copies).toUInt(&ok);
            if (!ok || options.copies < 1 || options.copies > 999)
                return usageError(QStringLiteral("Počet kópií --copies musí byť od 1 do 999."));
        }
        if (parser.isSet(pages) && !parsePageRange(parser.value(pages), &options.from, &options.to))
            return usageError(QStringLiteral("Rozsah strán --pages sa píše OD-DO, napríklad 2-5."));
        options.collate = !parser.isSet(noCollate);
        options.codes = parser.value(codes);
        if (parser.isSet(printerOpt) && !printerInstalled(parser.value(printerOpt)))
            return usageError(QStringLiteral("Tlačiareň „%1“ nie je nainštalovaná.").arg(parser.value(printerOpt)));
        return printReport(parser.value(print), parser.value(dir), parser.value(printerOpt), options);
    }
    if (parser.isSet(render)) {
        if (!parser.isSet(pdf))
            return usageError(QStringLiteral("Chýba voľba --pdf."));
        if (parser.isSet(printerOpt) && parser.isSet(noPrinter))
            return usageError(QStringLiteral("Voľby --printer a --no-printer sa vylučujú."));
        if (parser.isSet(dpi) && !parser.isSet(png))
            return usageError(QStringLiteral("Voľba --dpi patrí k voľbe --png."));
        int pngDpi = 96;
        if (parser.isSet(dpi)) {
            bool ok = false;
            pngDpi = parser.value(dpi).toInt(&ok);
            if (!ok || pngDpi < 10 || pngDpi > 1200)
                return usageError(QStringLiteral("Rozlíšenie --dpi musí byť od 10 do 1200."));
        }
        ReportJob job;
        QString error;
        if (!prepareReportJob(parser.value(dir), parser.isSet(noPrinter), parser.value(printerOpt), parser.value(codes),
                              job, &error))
            return usageError(error);
        PagePrinter doc(*job.printer);
        CommandLineHost host;
        const bool loaded = composeReport(parser.value(render), job, doc, host);
        printLines(host.failure);
        if (!WritePdf(doc, parser.value(pdf), &error) ||
            (parser.isSet(png) && !WritePngs(doc, parser.value(png), pngDpi, &error))) {
            err() << error << "\n";
            err().flush();
            return ExitFailed;
        }
        return loaded ? ExitOk : ExitFailed;
    }
    if (parser.isSet(showSettings)) {
        Printer printer;
        TParamRec params;
        ParamsContext context = paramsContext(ProgramFolder(parser.value(dir)), printer);
        context.allowRewrite = false;
        LoadParams(params, context);
        if (parser.isSet(codes))
            params.ControlCodes = parser.value(codes);
        for (const QString &line : FormatParams(params))
            out() << line << "\n";
        out().flush();
        return ExitOk;
    }
    err() << UsageText;
    return ExitUsage;
}

} // namespace zorv
