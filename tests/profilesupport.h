#pragma once

#include "settings/params.h"

#include <QtTest>

namespace zorv::test {

// Every field of a font profile in the record equals the preset's.
inline void compareProfile(const TParamRec &rec, const TProfileValues &p)
{
    QCOMPARE(rec.LineLeft, p.LineLeft);
    QCOMPARE(rec.LineTop, p.LineTop);
    QCOMPARE(rec.FontName, QString::fromLatin1(p.FontName));
    QCOMPARE(rec.FontSize, p.FontSize);
    QCOMPARE(rec.Offset, p.Offset);
    QCOMPARE(rec.FontSizeA, p.FontSizeA);
    QCOMPARE(rec.OffsetA, p.OffsetA);
    QCOMPARE(rec.FontSizeE, p.FontSizeE);
    QCOMPARE(rec.OffsetE, p.OffsetE);
    QCOMPARE(rec.FontNameQ, QString::fromLatin1(p.FontNameQ));
    QCOMPARE(rec.FontSizeQ, p.FontSizeQ);
    QCOMPARE(rec.OffsetQ, p.OffsetQ);
    QCOMPARE(rec.FontBoldQ, p.FontBoldQ);
    QCOMPARE(rec.FontItalicQ, p.FontItalicQ);
    QCOMPARE(rec.FontUnderLineQ, p.FontUnderLineQ);
    QCOMPARE(rec.FontStrikeOutQ, p.FontStrikeOutQ);
    QCOMPARE(rec.LSSingle, p.LSSingle);
    QCOMPARE(rec.LSHalf, p.LSHalf);
}

} // namespace zorv::test
