#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

namespace zorv {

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
