#pragma once

#include <QStringList>

namespace zorv {

// Exit codes of the command-line modes.
enum ExitCode { ExitOk = 0, ExitFailed = 1, ExitUsage = 2 };

// Runs a headless mode; the caller has created the application object.
int runCommandLine(const QStringList &arguments);

} // namespace zorv
