#include "app/commandline.h"

#include <QApplication>
#include <QGuiApplication>

int main(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);

    if (zorv::isHeadlessCommand(arguments)) {
        // The command-line modes never open a window: they must run on a
        // server or in a test without any display.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        QGuiApplication app(argc, argv);
        return zorv::runCommandLine(arguments);
    }

    QApplication app(argc, argv);
    return zorv::runCommandLine(arguments);
}
