#pragma once

#include "settings/params.h"

#include <QtTest>

namespace zorv::test {

// Every field of a font profile in the record equals the preset's.
inline void compareProfile(const TParamRec &rec, const TProfileValues &p)
{
    for (const ProfileField &f : ProfileFields) {
        const bool same = std::visit(
            [&](auto m) {
                if constexpr (std::is_same_v<decltype(m), ProfileText>)
                    return rec.*m.rec == QString::fromLatin1(p.*m.preset);
                else
                    return rec.*m.rec == p.*m.preset;
            },
            f.member);
        QVERIFY2(same, f.key);
    }
}

} // namespace zorv::test
