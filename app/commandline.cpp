#include "app/commandline.h"

#include "zorv/version.h"

#include <QCommandLineParser>
#include <QTextStream>

namespace zorv {

namespace {

const char *const UsageText =
    "Použitie: zorvprinter [VOĽBA]\n"
    "\n"
    "  --help       vypíše tento text\n"
    "  --version    vypíše verziu programu\n";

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
    parser.addOptions({help, version});
    if (!parser.parse(arguments) || !parser.positionalArguments().isEmpty()) {
        err() << (parser.errorText().isEmpty() ? QStringLiteral("Neznámy argument.") : parser.errorText()) << "\n"
              << UsageText;
        return ExitUsage;
    }
    if (parser.isSet(version)) {
        out() << version::ProductName << ' ' << version::FileVersion << "\n";
        return ExitOk;
    }
    if (parser.isSet(help)) {
        out() << UsageText;
        return ExitOk;
    }
    err() << UsageText;
    return ExitUsage;
}

} // namespace zorv
