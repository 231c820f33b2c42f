#pragma once

#include <QByteArrayView>
#include <QString>

namespace zorv {

// The 31 letters of the Kamenický encoding that replace code page 437
// characters: KamenickyLetters[0][i] becomes KamenickyLetters[1][i].
extern const char16_t KamenickyLetters[2][32];

// Turns a run of report bytes into text, one character per byte: code page
// 852 by default; with kamenicky, code page 437 with the Kamenický letters
// substituted and the result passed through Windows-1250, where characters
// it lacks become a similar-looking character or "?". Bytes below 0x80 are
// the same code points in both modes (control bytes stay control characters).
QString ConvertReportText(QByteArrayView run, bool kamenicky);

// Code page 437 as it stands, for printers told to use it (an Epson
// printer's character table); bytes below 0x80 as above.
QString ConvertCodePage437(QByteArrayView run);

} // namespace zorv
