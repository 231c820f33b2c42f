#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

namespace zorv {

// The one rule for a font size in points, kept by the dialog and by
// loading settings alike: a size below 1 draws nothing, and letters beyond
// 1000 points (35 cm) fit on no paper.
constexpr qint32 MinFontSize = 1;
constexpr qint32 MaxFontSize = 1000;
constexpr bool FontSizeUsable(qint32 size)
{
    return size >= MinFontSize && size <= MaxFontSize;
}

// What the settings dialog's controls hold when OK is pressed, as far as
// its checks look at it (indexes -1: nothing chosen).
struct SettingsInput {
    int profileIndex = -1;
    int fontIndex = -1;
    qint32 baseSize = 0;
    qint32 eliteSize = 0;
    qint32 condensedSize = 0;
    qint32 singleSpacing = 0;
    qint32 denseSpacing = 0;
    int printerCount = 0;
    int printerIndex = -1;
    int pdfPrinterCount = 0;
    int pdfPrinterIndex = -1;
};

// The control a failed check sends the user to.
enum class SettingsField { Profile, Font, BaseSize, EliteSize, CondensedSize, SingleSpacing, Printer, PdfPrinter };

struct SettingsProblem {
    SettingsField field;
    QString message;
};

// The dialog's checks, in their order; the first that fails, or none.
std::optional<SettingsProblem> CheckSettings(const SettingsInput &input);

} // namespace zorv
