#include "app/commandline.h"

#include "pageprinter/pageexport.h"
#include "pageprinter/pageprinter.h"
#include "pageprinter/printer.h"
#include "report/interpreter.h"
#include "settings/inifile.h"
#include "settings/params.h"
#include "zorv/version.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QTextStream>

namespace zorv {

namespace {

const char *const UsageText = "Použitie: zorvprinter [VOĽBA]\n"
                              "\n"
                              "  --help                 vypíše tento text\n"
                              "  --version              vypíše verziu programu\n"
                              "  --show-settings        vypíše platné nastavenia (súbor nastavení sa nemení)\n"
                              "  --render ZOSTAVA --pdf VÝSTUP.pdf [--png PRIEČINOK [--dpi N]]\n"
                              "         [--printer NÁZOV | --no-printer]\n"
                              "                         vysádzanie zostavy do PDF (a obrázkov PNG) bez okna\n"
                              "  --print ZOSTAVA [--printer NÁZOV] [--copies N] [--pages OD-DO] [--no-collate]\n"
                              "                         vytlačí zostavu bez dialógu\n"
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

// The command line stands in for the main window while a report is composed.
class CommandLineHost final : public ReportHost {
public:
    void reportLoadFailure(const QString &message, const QString &detail) override
    {
        err() << message << "\n";
        if (!detail.isEmpty())
            err() << detail << "\n";
        err().flush();
    }
};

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
int prepareReportJob(const QString &dirOption, bool noPrinter, const QString &printerOption, ReportJob &job)
{
    job.printer = std::make_unique<Printer>(!noPrinter);
    int index = -1;
    if (!printerOption.isEmpty()) {
        index = job.printer->indexOf(printerOption);
        if (index < 0)
            return usageError(QStringLiteral("Tlačiareň „%1“ nie je nainštalovaná.").arg(printerOption));
    }
    ParamsContext context = paramsContext(dirOption, *job.printer);
    context.allowRewrite = false;
    LoadParams(job.params, context);
    if (index >= 0)
        job.params.Printer = job.printer->printers().at(index);
    job.programFolder = ProgramFolder(dirOption);
    job.iniPath = context.iniPath;
    return ExitOk;
}

// Composes the report; the document's margins come from the settings, as the
// main window gives them at start.
bool composeReport(const QString &report, ReportJob &job, PagePrinter &doc, ReportHost &host)
{
    doc.setMargins(job.params.LineTop, job.params.LineLeft);
    const PictureContext pictures = PictureContext::fromIni(job.programFolder, job.iniPath);
    return LoadReport(QFileInfo(report).absoluteFilePath(), doc, job.params, host, pictures);
}

struct PrintOptions {
    quint32 copies = 1;
    quint32 from = 0;
    quint32 to = 0;
    bool collate = true;
};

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
    ReportJob job;
    if (const int rc = prepareReportJob(dirOption, false, printerOption, job))
        return rc;
    if (!job.printer->hasPrinter()) {
        err() << QStringLiteral("Nie je nainštalovaná žiadna tlačiareň: zostava sa nedá vytlačiť.") << "\n";
        err().flush();
        return ExitFailed;
    }
    PagePrinter doc(*job.printer);
    CommandLineHost host;
    // A report that fails to load is not printed at all: half a report
    // would only waste paper.
    if (!composeReport(report, job, doc, host))
        return ExitFailed;
    doc.setCopies(options.copies);
    doc.setCollate(options.collate);
    doc.setPrintToPage(options.to);
    doc.setPrintFromPage(options.from);
    doc.setOnPrinting([](const QString &status, quint32, quint32, quint32) {
        err() << status << "\n";
        err().flush();
    });
    try {
        doc.Print();
    } catch (const Error &e) {
        err() << e.message() << "\n";
        err().flush();
        return ExitFailed;
    }
    return ExitOk;
}

} // namespace

ParamsContext paramsContext(const QString &dirOption, const Printer &printer)
{
    ParamsContext context;
    context.iniPath = IniPath(ProgramFolder(dirOption));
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
    parser.addOptions({help, version, showSettings, dir, render, pdf, png, dpi, printerOpt, noPrinter, print, copies,
                       pages, noCollate});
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
        if (const int rc = prepareReportJob(parser.value(dir), parser.isSet(noPrinter), parser.value(printerOpt), job))
            return rc;
        PagePrinter doc(*job.printer);
        CommandLineHost host;
        const bool loaded = composeReport(parser.value(render), job, doc, host);
        QString error;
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
        ParamsContext context = paramsContext(parser.value(dir), printer);
        context.allowRewrite = false;
        LoadParams(params, context);
        for (const QString &line : FormatParams(params))
            out() << line << "\n";
        out().flush();
        return ExitOk;
    }
    // Started without any option: until the program has its window, it
    // tells what it can do.
    if (arguments.size() <= 1) {
        out() << version::ProductName << ' ' << version::FileVersion << "\n\n" << UsageText;
        out().flush();
        return ExitOk;
    }
    err() << UsageText;
    return ExitUsage;
}

} // namespace zorv
