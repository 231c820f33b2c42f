#pragma once

#include <QString>

namespace zorv {

// Makes programFolder usable: creates it and its Temp/ queue, and copies the
// test pages (DEF/_TEST.TXT, DEF/_TESTU.TXT) and the pictures (bmp/) of
// dataFolder into it where they are missing. Files the user already has
// there are never overwritten. Returns false with the reason in *error when
// a folder cannot be created or a file cannot be copied; what could be done
// is done all the same.
bool PrepareProgramFolder(const QString &programFolder, const QString &dataFolder, QString *error = nullptr);

// What the program does at start: when it runs as an installed copy without
// --dir, it prepares the per-user program folder that ProgramFolder()
// chooses (on the first start it does not exist yet). A folder given with
// --dir, or the program's own folder, is left as it is: a queue on a share
// that is not mounted yet must not be replaced by an empty local folder.
bool PrepareInstalledProgramFolder(const QString &dirOption, QString *error = nullptr);

} // namespace zorv
