#pragma once

#include "languages/printerlanguage.h"

namespace zorv {

// Our own control codes: single bytes that switch pitch (Elite ^A,
// Condensed ^E, Wide ^Q), style (^B, ^D, ^S, ^W), dense line spacing (^T),
// break the page (FF), embed a BMP picture (^F name ^F) and, as the very
// first byte, turn the report to landscape (^U). Reports are read line by
// line and laid out with the profile's fonts, sizes and spacings.
class ZorvCodes final : public PrinterLanguage {
public:
    QString id() const override { return QStringLiteral("zorv"); }
    QString label() const override { return QStringLiteral("ZorvPrinter"); }
    // Plain text is ours (a little); a report that holds one of our command
    // bytes is ours more than a report with Epson's shift codes alone.
    int likeness(QByteArrayView head) const override;
    void compose(const Composition &report, LoadResult &result) const override;
};

} // namespace zorv
