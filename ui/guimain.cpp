#include "ui/guimain.h"

#include "ui/mainwindow.h"
#include "ui/platform/translations.h"
#include "settings/programfolder.h"
#include "queue/queuelock.h"
#include "ui/singleinstance.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>

namespace zorv {

bool wantsWindow(const QStringList &arguments, QString *dirOption)
{
    const QStringList args = arguments.mid(1);
    if (args.isEmpty())
        return true;
    if (args.size() == 2 && args.at(0) == QLatin1String("--dir")) {
        *dirOption = args.at(1);
        return true;
    }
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
    QString error;
    if (!PrepareInstalledProgramFolder(dirOption, &error))
        QMessageBox::warning(nullptr, QStringLiteral("ZorvPrinter"),
                             QStringLiteral("Priečinok programu sa nepodarilo pripraviť:\n%1").arg(error));
    const QString folder = ProgramFolder(dirOption);
    // The window takes the queue's lock itself (and again when a missing
    // queue comes back); a queue watched by another copy is said at once.
    QueueLock probe;
    const QString queue = QDir(folder).filePath(QStringLiteral("Temp"));
    if (probe.tryAcquire(queue) == QueueLock::State::HeldByOther) {
        QMessageBox::critical(nullptr, QStringLiteral("ZorvPrinter"),
                              QStringLiteral("Frontu %1 už sleduje %2.")
                                  .arg(QDir::toNativeSeparators(queue), probe.holder()));
        return 1;
    }
    probe.release();
    QApplication::setQuitOnLastWindowClosed(false);
    MainWindowOptions options;
    options.programFolder = folder;
    options.dirOption = dirOption;
    TMainForm window(std::move(options));
    window.start();
    return QApplication::exec();
}

} // namespace zorv
