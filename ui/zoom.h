#pragma once

#include <QString>
#include <QtGlobal>

namespace zorv {

// The preview's zoom rules, in percent: what the zoom box and the zoom
// buttons and keys may set.
namespace zoom {

inline constexpr quint32 Min = 25;
inline constexpr quint32 Max = 300;
inline constexpr quint32 Step = 10;
// What a zoom that cannot be used (a hand-edited file, a typo) becomes.
inline constexpr quint32 Default = 100;

// One step larger: +10, and 300 from 290 on.
constexpr quint32 In(quint32 percent)
{
    return percent >= Max - Step ? Max : percent + Step;
}

// One step smaller: -10, and 25 from 35 down.
constexpr quint32 Out(quint32 percent)
{
    return percent <= Min + Step ? Min : percent - Step;
}

// A stored or typed zoom as it acts: within 25 to 300, else 100.
constexpr quint32 Usable(qint64 percent)
{
    return percent >= Min && percent <= Max ? quint32(percent) : Default;
}

// The zoom box's text ("150%", "50 %", " 75 "): the percent it names, or
// 100 when it names none within 25 to 300.
quint32 Parse(const QString &text);

// The zoom as the zoom box shows it.
inline QString Text(quint32 percent)
{
    return QStringLiteral("%1%").arg(percent);
}

} // namespace zoom
} // namespace zorv
