#pragma once

#include "core/errors.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <array>

namespace zorv {

// A shell folder or shortcut operation failed; the text says which file and why.
class EShell : public Error {
public:
    using Error::Error;
};

// One row of the folder table: the folder's name and its folder number.
struct TSpecialFolderInfo {
    const char *Name;
    qint32 ID;
};

// The folders that can be asked for by name, with their folder numbers.
inline constexpr std::array<TSpecialFolderInfo, 30> SpecialFolders{{
    {"Alt Startup", 29},
    {"Application Data", 26},
    {"Recycle Bin", 10},
    {"Common Alt Startup", 30},
    {"Common Desktop", 25},
    {"Common Favorites", 31},
    {"Common Programs", 23},
    {"Common Start Menu", 22},
    {"Common Startup", 24},
    {"Controls", 3},
    {"Cookies", 33},
    {"Desktop", 0},
    {"Desktop Directory", 16},
    {"Drives", 17},
    {"Favorites", 6},
    {"Fonts", 20},
    {"History", 34},
    {"Internet", 1},
    {"Internet Cache", 32},
    {"Network Neighborhood", 19},
    {"Network Top", 18},
    {"Personal", 5},
    {"Printers", 4},
    {"Printer Links", 27},
    {"Programs", 2},
    {"Recent Documents", 8},
    {"Send To", 9},
    {"Start Menu", 11},
    {"Startup", 7},
    {"Templates", 21},
}};

// Every property of one shortcut. On this platform a shortcut is a
// freedesktop desktop entry: PathName and Arguments form its Exec line,
// Description is Comment, WorkingDirectory is Path, IconLocation is Icon;
// IconIndex, ShowCmd and HotKey have no standard key and travel in
// X-ZorvPrinter-* keys (written only when they differ from their defaults).
struct TShellLinkInfo {
    QString PathName;
    // The arguments as they stand on the Exec line, quoted by its rules
    // (see QuoteExecArgument).
    QString Arguments;
    QString Description;
    QString WorkingDirectory;
    QString IconLocation;
    qint32 IconIndex = 0;
    qint32 ShowCmd = 1; // a normal window
    quint16 HotKey = 0;
};

// The folder number of the first table row whose name equals name exactly
// (letter case counts), or -1.
qint32 FolderIdByName(const QString &name);

// The path of a folder by its number, mapped onto the XDG folder that serves
// the same purpose ("Startup" is $XDG_CONFIG_HOME/autostart); empty where the
// desktop has no such folder. With create the folder is made when missing.
QString FolderPathById(qint32 id, bool create);

// Empty for a name outside the table, else FolderPathById of its number.
QString FolderPathByName(const QString &name, bool create);

// Writes a new desktop entry that starts target (with arguments, already in
// Exec form, when given) in the target's folder, into the folder of folderId
// (created when missing), replacing any file of that name. Returns the
// entry's full path. Throws EShell when the folder has no path or the file
// cannot be written.
QString CreateShortcut(const QString &target, const QString &description, qint32 folderId, const QString &linkName,
                       const QString &arguments = QString());

// Reads the properties of a desktop entry. Throws EShell when the file cannot
// be read or is no application entry with an Exec line.
TShellLinkInfo ReadShortcutInfo(const QString &path);

// Rewrites the properties of an existing desktop entry; every other key,
// group and comment of the file stays as it was. Throws EShell when the file
// cannot be read or written.
void WriteShortcutInfo(const QString &path, const TShellLinkInfo &info);

// One argument in the form the Exec key wants: quoted when it holds a blank
// or a reserved character, with the escapes that quoting needs.
QString QuoteExecArgument(const QString &argument);

// Splits an Exec command line into its arguments, undoing the quoting.
// Returns false when a quote is left open.
bool SplitExecLine(const QString &line, QStringList *arguments);

} // namespace zorv
