#pragma once

#include "core/errors.h"

#include <QtGlobal>
#include <cmath>

namespace zorv {

// The largest value of the unsigned 32-bit sizes the page document and the
// preview measure in.
inline constexpr double MaxCardinal = 4294967295.0;

// Rounds to the nearest whole number, halves to even (the default rounding
// mode), into an unsigned 32-bit value; outside that range it is a range error.
inline quint32 RoundToCardinal(double value)
{
    const double rounded = std::nearbyint(value);
    if (!(rounded >= 0.0 && rounded <= MaxCardinal))
        throw ERangeError();
    return quint32(rounded);
}

} // namespace zorv
