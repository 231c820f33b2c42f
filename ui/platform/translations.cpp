#include "ui/platform/translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QLoggingCategory>
#include <QTranslator>

Q_LOGGING_CATEGORY(lcTranslations, "zorv.platform.translations", QtWarningMsg)

namespace zorv {

void InstallSlovakTranslations(QCoreApplication &app)
{
    const QLocale slovak(QLocale::Slovak, QLocale::Slovakia);

    // The application owns the translators: they must outlive every text.
    auto *qt = new QTranslator(&app);
    const QString qtFolder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (qt->load(slovak, QStringLiteral("qtbase"), QStringLiteral("_"), qtFolder))
        app.installTranslator(qt);
    else
        qCWarning(lcTranslations).noquote() << "Slovenský preklad Qt (qtbase_sk.qm) nie je v priečinku" << qtFolder;

    // Installed last, so it is asked first; it holds only texts Qt's lacks.
    auto *ours = new QTranslator(&app);
    if (ours->load(QStringLiteral(":/translations/zorvprinter_sk.qm")))
        app.installTranslator(ours);
    else
        qCWarning(lcTranslations) << "V programe chýba jeho slovenský preklad.";
}

} // namespace zorv
