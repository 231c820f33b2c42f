/*
 * Fills a per-user program folder from an installed data folder. PrepareInstalledProgramFolder
 * decides whether to act, then passes ProgramFolder() and the data folder to PrepareProgramFolder.
 * That function makes Temp and copies the test pages and the pictures through copyMissing. Each
 * failure is added to one list of messages rather than stopping the work, so one picture that
 * cannot be copied does not keep the others from being copied.
 */
#include "settings/programfolder.h"

#include "settings/params.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace zorv {

namespace {

// Copies source to target unless target exists; the user's own copy wins.
bool copyMissing(const QString &source, const QString &target, QStringList &errors)
{
    if (QFileInfo::exists(target))
        return true;
    // The whole parent chain is created, so a picture in bmp/a/b also gets its subfolders.
    if (!QDir().mkpath(QFileInfo(target).absolutePath())) {
        errors << QStringLiteral("Priečinok %1 sa nedá vytvoriť.").arg(QFileInfo(target).absolutePath());
        return false;
    }
    QFile file(source);
    if (!file.copy(target)) {
        errors << QStringLiteral("Súbor %1 sa nedá skopírovať do %2: %3").arg(source, target, file.errorString());
        return false;
    }
    // Installed files are read-only; the user's copies must not be.
    QFile::setPermissions(target, QFile::permissions(target) | QFile::WriteOwner);
    return true;
}

} // namespace

bool PrepareProgramFolder(const QString &programFolder, const QString &dataFolder, QString *error)
{
    QStringList errors;
    const QDir folder(programFolder);
    // mkpath on Temp also creates programFolder itself when it is missing.
    if (!QDir().mkpath(folder.filePath(QStringLiteral("Temp"))))
        errors << QStringLiteral("Priečinok %1 sa nedá vytvoriť.").arg(folder.filePath(QStringLiteral("Temp")));
    if (!dataFolder.isEmpty()) {
        const QDir data(dataFolder);
        for (const QString &page : {QStringLiteral("DEF/_TEST.TXT"), QStringLiteral("DEF/_TESTU.TXT")}) {
            if (QFileInfo::exists(data.filePath(page)))
                copyMissing(data.filePath(page), folder.filePath(page), errors);
        }
        QDirIterator pictures(data.filePath(QStringLiteral("bmp")), QDir::Files, QDirIterator::Subdirectories);
        while (pictures.hasNext()) {
            const QString source = pictures.next();
            // The path relative to dataFolder is kept: data/bmp/x/y.bmp goes to
            // programFolder/bmp/x/y.bmp.
            copyMissing(source, folder.filePath(data.relativeFilePath(source)), errors);
        }
    }
    if (error)
        *error = errors.join(u'\n');
    return errors.isEmpty();
}

bool PrepareInstalledProgramFolder(const QString &dirOption, QString *error)
{
    if (error)
        error->clear();
    const QString data = InstalledDataFolder();
    // When --dir is given or there is no installed data folder, there is nothing to prepare: the
    // result is success with an empty *error.
    if (!dirOption.isEmpty() || data.isEmpty())
        return true;
    return PrepareProgramFolder(ProgramFolder(), data, error);
}

} // namespace zorv
