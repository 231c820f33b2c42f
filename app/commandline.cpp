#include "app/commandline.h"

#include "pageprinter/printer.h"
#include "settings/inifile.h"
#include "settings/params.h"
#include "zorv/version.h"

#include <QCommandLineParser>
#include <QTextStream>

namespace zorv {

namespace {

const char *const UsageText =
    "Použitie: zorvprinter [VOĽBA]\n"
    "\n"
    "  --help                 vypíše tento text\n"
    "  --version              vypíše verziu programu\n"
    "  --show-settings        vypíše platné nastavenia (súbor nastavení sa nemení)\n"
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

bool isHeadlessCommand(const QStringList &arguments)
{
    return arguments.size() > 1;
}

int runCommandLine(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help(QStringLiteral("help"));
    const QCommandLineOption version(QStringLiteral("version"));
    const QCommandLineOption showSettings(QStringLiteral("show-settings"));
    const QCommandLineOption dir(QStringLiteral("dir"), QString(), QStringLiteral("FOLDER"));
    parser.addOptions({help, version, showSettings, dir});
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
    err() << UsageText;
    return ExitUsage;
}

} // namespace zorv
