#pragma once

#include <QString>

class QWidget;

namespace zorv {

// What the system tells about itself. The fields keep the names of the values
// the program's design reads them from; on Linux they are filled from
// os-release: ProductName from PRETTY_NAME, CurrentVersion from VERSION_ID,
// CurrentBuildNumber from BUILD_ID, EditionId from VARIANT_ID, ReleaseId from
// VERSION_CODENAME and BuildLab from VERSION. The others stay empty.
struct TWinCurrentRec {
    QString BuildLab;
    QString BuildLabEx;
    QString CSDBuildNumber;
    QString CSDVersion;
    QString CurrentBuildNumber;
    QString CurrentVersion;
    QString EditionId;
    QString ProductName;
    QString ReleaseId;
};

inline const QString DefaultOsReleasePath = QStringLiteral("/etc/os-release");

// The system's version number (VERSION_ID, for example 12), set by every
// successful WindowsVersionText and kept as it was after a failure; empty
// until the first success.
extern QString WinCurrentVersion;

// Empties rec and fills it from an os-release file. With the default path a
// missing /etc/os-release falls back to /usr/lib/os-release, as the
// os-release convention says. False when no file could be read.
bool ReadWinCurrent(TWinCurrentRec &rec, const QString &osReleasePath = DefaultOsReleasePath);

// The system's name for the about box, or a text saying why it is unknown.
// Only a lookup that gives a name updates WinCurrentVersion.
QString WindowsVersionText(const QString &osReleasePath = DefaultOsReleasePath);

// The about box's text, one item per line: description, version, copyright,
// licence and the system's name (os).
QString AboutText(const QString &os);

// Shows the about box: an information message with an OK button.
void itTrayInfoClick(QWidget *parent, const QString &osReleasePath = DefaultOsReleasePath);

} // namespace zorv
