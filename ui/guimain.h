#pragma once

#include <QStringList>

namespace zorv {

// True when the arguments ask for the window (none, or only --dir FOLDER);
// every other option is a headless mode of the command line.
bool wantsWindow(const QStringList &arguments, QString *dirOption);

// Runs the tray program; the caller has created the QApplication.
int runWindow(const QString &dirOption);

} // namespace zorv
