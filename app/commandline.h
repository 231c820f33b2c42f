#pragma once

#include <QStringList>

namespace zorv {

class Printer;
struct ParamsContext;

// Where the settings live and what the store needs to know of the printers.
ParamsContext paramsContext(const QString &dirOption, const Printer &printer);

// Exit codes of the command-line modes.
enum ExitCode { ExitOk = 0, ExitFailed = 1, ExitUsage = 2 };

// Runs a headless mode; the caller has created the application object.
int runCommandLine(const QStringList &arguments);

} // namespace zorv
