/*
 * Reads a zoom from text: percent signs dropped, spaces trimmed, unparsable text gives Default.
 */
#include "ui/zoom.h"

namespace zorv::zoom {

quint32 Parse(const QString &text)
{
    QString digits = text;
    digits.remove(QLatin1Char('%'));
    bool ok = false;
    const int value = digits.trimmed().toInt(&ok);
    return ok ? Usable(value) : Default;
}

} // namespace zorv::zoom
