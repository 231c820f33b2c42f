/*
 * Decides whether the program starts with its window and runs it. Only no arguments or a lone
 * --dir option choose the window. runWindow returns 0 quietly when SingleInstance reports another
 * copy; otherwise it installs translations, keeps the application alive without windows and runs
 * the main form until the event loop ends.
 */
#include "app/guimain.h"

#include "app/mainwindow.h"
#include "app/platform/translations.h"
#include "app/singleinstance.h"

#include <QApplication>

namespace zorv {

bool wantsWindow(const QStringList &arguments, QString *dirOption)
{
    // Skips the program name.
    const QStringList args = arguments.mid(1);
    if (args.isEmpty())
        return true;
    // Accepts exactly "--dir FOLDER" or "--dir=FOLDER"; dirOption is written only on these paths.
    if (args.size() == 2 && args.at(0) == QLatin1String("--dir")) {
        *dirOption = args.at(1);
        return true;
    }
    // "--dir=" with nothing after it gives an empty dirOption.
    if (args.size() == 1 && args.at(0).startsWith(QLatin1String("--dir="))) {
        *dirOption = args.at(0).mid(6);
        return true;
    }
    return false;
}

int runWindow(const QString &dirOption)
{
    SingleInstance instance;
    if (!instance.acquired())
        return 0; // another copy runs: it does the work, this one says nothing
    InstallSlovakTranslations(*qApp);
    // Closing the last window leaves the program running in the event loop.
    QApplication::setQuitOnLastWindowClosed(false);
    MainWindowOptions options;
    options.programFolder = ProgramFolder(dirOption);
    options.dirOption = dirOption;
    TMainForm window(std::move(options));
    window.start();
    return QApplication::exec();
}

} // namespace zorv
