#pragma once

#include <QIcon>
#include <QString>

namespace zorv {

// The toolbar's icon called `name`: the desktop theme's icon of that name
// when the theme has one, otherwise our own drawing (ui/icons/NAME.svg), so
// that the toolbar looks native where it can and is complete everywhere.
// The names are freedesktop icon names where one exists:
//
//   first page          go-first
//   previous page       go-previous
//   next page           go-next
//   last page           go-last
//   margins on/off      view-margins          (ours)
//   whole page          zoom-fit-best
//   zoom out            zoom-out
//   zoom in             zoom-in
//   page width          zoom-fit-width        (common in themes, not standard)
//   reload              view-refresh
//   settings            preferences-system
//   export to PDF       document-export-pdf   (ours)
//   print               document-print
//   about               help-about
//
// A name that neither the theme nor we know gives a null icon.
QIcon ToolbarIcon(const QString &name);

// The program's icon (a printer with a sheet of text), for the window and the
// notification area; the same drawing is installed in the hicolor theme as
// "zorvprinter".
QIcon ProgramIcon();

} // namespace zorv
