/*
 * Resolves toolbar icons from the desktop theme, falling back to the program's own SVG resources,
 * and gives the program's icon.
 */
#include "ui/platform/icons.h"

#include <QFile>

namespace zorv {

QIcon ToolbarIcon(const QString &name)
{
    const QString own = QStringLiteral(":/icons/%1.svg").arg(name);
    // Without our own drawing the theme alone decides, so an unknown name gives a null icon.
    if (!QFile::exists(own))
        return QIcon::fromTheme(name);
    return QIcon::fromTheme(name, QIcon(own));
}

QIcon ProgramIcon()
{
    return QIcon(QStringLiteral(":/icons/zorvprinter.svg"));
}

} // namespace zorv
