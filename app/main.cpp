#include "app/commandline.h"
#include "ui/guimain.h"
#include "ui/platform/translations.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <unistd.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

// Writing a PDF or a print job grows one large buffer per page and frees it
// again. With glibc's defaults every such buffer above 128 KB is a fresh
// mmap, copied on each growth and handed back on free: that page-fault churn
// cost 40 % of a 1,000-page render. Keeping large blocks on the heap and not
// trimming it after every page avoids it; the peak memory stays the same.
void tuneAllocator()
{
#ifdef __GLIBC__
    mallopt(M_MMAP_THRESHOLD, 256 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
    mallopt(M_TOP_PAD, 64 * 1024 * 1024);
#endif
}

} // namespace

int main(int argc, char *argv[])
{
    tuneAllocator();
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);

    QString dirOption;
    if (zorv::wantsWindow(arguments, &dirOption)) {
        // The DOS emulators run as X11 clients; only on X11 can the program
        // minimise and restore their windows, so under Wayland it prefers
        // XWayland when there is one.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
            !qEnvironmentVariableIsEmpty("DISPLAY"))
            qputenv("QT_QPA_PLATFORM", "xcb");
        QApplication app(argc, argv);
        QApplication::setApplicationName(QStringLiteral("ZorvPrinter"));
        return zorv::runWindow(dirOption);
    }

    // The command-line modes never open a window: they must run on a server
    // or in a test without any display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        // Qt wants a private runtime folder; without a desktop session there
        // is none, so take the one Qt would fall back to, without its warning.
        const QByteArray runtime = QDir::tempPath().toLocal8Bit() + "/runtime-" + QByteArray::number(getuid());
        if (QDir().mkpath(QString::fromLocal8Bit(runtime)) &&
            QFile::setPermissions(QString::fromLocal8Bit(runtime),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
            qputenv("XDG_RUNTIME_DIR", runtime);
    }
    QGuiApplication app(argc, argv);
    zorv::InstallSlovakTranslations(app); // the option parser's own messages
    return zorv::runCommandLine(arguments);
}
