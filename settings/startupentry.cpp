/*
 * Manages the running program's autostart entry through the desktop-entry functions of winshell.
 * path() places the entry in the start-up folder. isOurs() reads the entry back and compares its
 * program and --dir with ours. apply() rewrites, creates or deletes the entry. arguments() builds
 * the command line that both sides compare. All state is the Where given at construction, and each
 * call looks at the disk again.
 */
#include "settings/startupentry.h"

#include "settings/winshell.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>

namespace zorv {

namespace {

// A folder that is missing can be made when its nearest existing ancestor is
// a folder we may write into.
bool canCreateFolder(const QString &path)
{
    QFileInfo info(QDir::cleanPath(QDir(path).absolutePath()));
    // Walks up until some part of the path exists. At the root the parent equals the path itself,
    // so the walk stops there. Example: with ~/.config present and writable, ~/.config/autostart
    // can be made.
    while (!info.exists()) {
        const QString parent = info.absolutePath();
        if (parent == info.absoluteFilePath())
            return false;
        info = QFileInfo(parent);
    }
    return info.isDir() && info.isWritable();
}

// The --dir folder an autostart command line gives, empty when it gives none.
QString dirArgumentOf(const QStringList &args, const QString &workingDirectory)
{
    for (qsizetype i = 0; i < args.size(); ++i) {
        QString value;
        // Both "--dir x" and "--dir=x" count. A --dir with no value after it, or "--dir=", is
        // passed over and the search goes on.
        if (args.at(i) == QLatin1String("--dir") && i + 1 < args.size())
            value = args.at(i + 1);
        else if (args.at(i).startsWith(QLatin1String("--dir=")))
            value = args.at(i).mid(6);
        // A relative value is resolved against the entry's working folder: --dir q with working
        // folder /home/u gives /home/u/q.
        if (!value.isEmpty())
            return QDir(workingDirectory.isEmpty() ? QDir::currentPath() : workingDirectory).absoluteFilePath(value);
    }
    return QString();
}

} // namespace

bool SamePath(const QString &a, const QString &b)
{
    const QFileInfo fa(a), fb(b);
    // Links are resolved only when both paths exist. Otherwise the cleaned absolute paths are
    // compared, so /a/b/../c and /a/c match even when they are missing.
    if (fa.exists() && fb.exists())
        return fa.canonicalFilePath() == fb.canonicalFilePath();
    return QDir::cleanPath(fa.absoluteFilePath()) == QDir::cleanPath(fb.absoluteFilePath());
}

StartupEntry::StartupEntry(Where where) : m_where(std::move(where)) {}

bool StartupEntry::folderUsable() const
{
    const QString &folder = m_where.startupFolder;
    return !folder.isEmpty() && (QFileInfo(folder).isDir() || canCreateFolder(folder));
}

QString StartupEntry::path() const
{
    return folderUsable() ? QDir(m_where.startupFolder).filePath(m_where.fileName) : QString();
}

QString StartupEntry::arguments(const QString &kept) const
{
    QStringList args;
    // A kept line that does not split, because of an unclosed quote, keeps none of its arguments.
    if (!kept.trimmed().isEmpty() && SplitExecLine(kept, &args)) {
        for (qsizetype i = 0; i < args.size();) {
            // A --dir takes its value with it; a --dir at the end has no value and is removed
            // alone.
            if (args.at(i) == QLatin1String("--dir"))
                args.remove(i, qMin<qsizetype>(2, args.size() - i));
            else if (args.at(i).startsWith(QLatin1String("--dir=")))
                args.remove(i);
            else
                ++i;
        }
    }
    const QString exeDir = QFileInfo(m_where.executablePath).absolutePath();
    // Example: kept "--min --dir /old", dirOption /srv/q and the executable in /opt/z give --min
    // --dir /srv/q.
    if (!m_where.dirOption.isEmpty() && !SamePath(m_where.programFolder, exeDir))
        args << QStringLiteral("--dir") << QDir(m_where.programFolder).absolutePath();
    QStringList quoted;
    // Each argument is quoted again, so kept ones come back in QuoteExecArgument's form rather
    // than as written.
    for (const QString &a : std::as_const(args))
        quoted << QuoteExecArgument(a);
    return quoted.join(u' ');
}

bool StartupEntry::isOurs() const
{
    const QString file = path();
    if (file.isEmpty() || !QFileInfo::exists(file))
        return false;
    TShellLinkInfo info;
    try {
        info = ReadShortcutInfo(file);
    } catch (const EShell &) {
        return false; // not an entry we can start: not ours
    }
    QString target = info.PathName;
    if (!QDir::isAbsolutePath(target))
        target = QStandardPaths::findExecutable(target);
    if (target.isEmpty() || !SamePath(target, m_where.executablePath))
        return false;
    // The same program on the same folder: compare the --dir it would get.
    QStringList args;
    SplitExecLine(info.Arguments, &args);
    const QString theirs = dirArgumentOf(args, info.WorkingDirectory);
    QStringList ourArgs;
    SplitExecLine(arguments(), &ourArgs);
    const QString ours = dirArgumentOf(ourArgs, QString());
    // An entry with no --dir on either side counts as the same folder; a --dir on only one side
    // does not.
    if (theirs.isEmpty() || ours.isEmpty())
        return theirs.isEmpty() && ours.isEmpty();
    return SamePath(theirs, ours);
}

void StartupEntry::apply(bool runOnStartup) const
{
    const QString file = path();
    const bool exists = !file.isEmpty() && QFileInfo::exists(file);
    if (runOnStartup) {
        const QString exeDir = QFileInfo(m_where.executablePath).absolutePath();
        // A readable entry is edited in place, so its other keys survive and only the program, its
        // folder and the arguments change.
        if (exists) {
            TShellLinkInfo info;
            bool readable = true;
            try {
                info = ReadShortcutInfo(file);
            } catch (const EShell &) {
                readable = false; // a broken entry is replaced by a new one
            }
            if (readable) {
                info.PathName = m_where.executablePath;
                info.WorkingDirectory = exeDir;
                info.Arguments = arguments(info.Arguments);
                WriteShortcutInfo(file, info);
                return;
            }
        }
        // Without a readable entry, a new one is written under fileName in the folder
        // FolderIdByName gives for Startup. It replaces any broken file of that name there.
        CreateShortcut(m_where.executablePath, QString(), FolderIdByName(QStringLiteral("Startup")), m_where.fileName,
                       arguments());
    } else if (exists) {
        // Only an existing entry is removed; with none, turning the option off does nothing.
        QFile entry(file);
        if (!entry.remove())
            throw EShell(
                QStringLiteral("Odkaz %1 sa nedá zmazať: %2").arg(QDir::toNativeSeparators(file), entry.errorString()));
    }
}

} // namespace zorv
