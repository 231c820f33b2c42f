#pragma once

#include "languages/printerlanguage.h"

namespace zorv {

// Epson ESC/P, for DOS programs that know no other printer: a report is
// composed as an Epson dot-matrix printer prints it (pitches, styles, line
// spacing, forms, margins, tabs, character tables, bit-image and raster
// graphics), in the profile's faces with searchable text. The 24-pin
// printers (LQ, and ESC/P 2) and the 9-pin ones (FX) read the same bytes
// in other units: a 9-pin printer spaces lines in 1/216 inch and prints
// eight-dot graphics rows 1/72 inch apart, a 24-pin one 1/180 and 1/60.
class EscpLanguage final : public PrinterLanguage {
public:
    enum class Pins { TwentyFour, Nine };
    explicit EscpLanguage(Pins pins) : m_pins(pins) {}

    QString id() const override;
    QString label() const override;
    // ESC followed by an ESC/P command is Epson's for sure (our codes never
    // use ESC); the shift codes SI, SO and DC2 alone a little less. Only the
    // commands that 9-pin printers alone know (ESC ^, the 72-dpi modes 5
    // and 7 of ESC *) tell a 9-pin report from a 24-pin one: both write
    // the same bytes otherwise.
    int likeness(QByteArrayView head) const override;
    void compose(const Composition &report, LoadResult &result) const override;

private:
    Pins m_pins;
};

} // namespace zorv
