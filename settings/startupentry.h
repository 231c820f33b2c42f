#pragma once

#include <QString>

namespace zorv {

// The program's entry in the desktop's start-up folder (an XDG autostart
// .desktop file): whether there is one of ours, and making, re-pointing or
// removing it. No widget: the settings dialog shows a check box for it.
class StartupEntry final {
public:
    struct Where {
        QString startupFolder;  // the start-up folder (it may be missing yet)
        QString executablePath; // the program the entry starts
        QString programFolder;  // the program folder the running copy uses
        QString dirOption;      // --dir as given on the command line; empty: none
        QString fileName = QStringLiteral("ZorvPrinter.desktop");
    };

    explicit StartupEntry(Where where);

    // The start-up folder exists, or is missing but can be made (a fresh
    // account has no autostart folder until something is put into it).
    bool folderUsable() const;
    // The entry's full path; empty when the folder is not usable.
    QString path() const;
    // An entry is there that starts this program on this program folder.
    bool isOurs() const;
    // Makes the entry (or re-points one that is there: its other arguments
    // and keys stay), or removes it. Throws EShell with the reason.
    void apply(bool runOnStartup) const;
    // The arguments of the entry's command line: those of an existing entry
    // without any --dir of theirs, then our --dir when the program folder is
    // not the executable's.
    QString arguments(const QString &kept = QString()) const;

    const Where &where() const { return m_where; }

private:
    Where m_where;
};

// Two paths name the same file or folder (links resolved where they exist).
bool SamePath(const QString &a, const QString &b);

} // namespace zorv
