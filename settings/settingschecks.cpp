#include "settings/settingschecks.h"

#include <utility>

namespace zorv {

std::optional<SettingsProblem> CheckSettings(const SettingsInput &in)
{
    using F = SettingsField;
    if (in.profileIndex < 0)
        return SettingsProblem{F::Profile, QStringLiteral("Vyberte profil nastavení")};
    if (in.fontIndex < 0)
        return SettingsProblem{F::Font, QStringLiteral("Nastavte základný font pre náhľad tlače")};
    if (in.baseSize < MinFontSize)
        return SettingsProblem{F::BaseSize,
                               QStringLiteral("Hodnota pre veľkosť písma pre základný font musí byť väčšia ako nula")};
    if (in.baseSize < in.eliteSize)
        return SettingsProblem{
            F::EliteSize,
            QStringLiteral("Hodnota pre veľkosť písma pre základný font musí byť väčšia alebo rovná ako pre Elite(^A)")};
    if (in.eliteSize < in.condensedSize)
        return SettingsProblem{
            F::CondensedSize,
            QStringLiteral("Hodnota pre veľkosť písma pre Elite(^A) musí byť väčšia alebo rovná ako pre Condensed(^E)")};
    // Sizes in order may still be out of range (a base size of 5000, a
    // condensed size of 0): such settings could only fall back to the
    // built-in profile at the next report.
    for (const auto &[size, field] : {std::pair{in.baseSize, F::BaseSize}, std::pair{in.eliteSize, F::EliteSize},
                                      std::pair{in.condensedSize, F::CondensedSize}}) {
        if (!FontSizeUsable(size))
            return SettingsProblem{field, QStringLiteral("Veľkosť písma musí byť od %1 do %2 bodov")
                                              .arg(MinFontSize)
                                              .arg(MaxFontSize)};
    }
    if (in.singleSpacing < in.denseSpacing)
        return SettingsProblem{F::SingleSpacing,
                               QStringLiteral("Jednoduché riadkovanie musí byť väčšie alebo rovné ako husté riadkovanie")};
    // An empty list (no printer installed, or CUPS not reachable) has nothing
    // to choose from: it does not stop the other settings from being stored.
    if (in.printerCount > 0 && in.printerIndex < 0)
        return SettingsProblem{F::Printer, QStringLiteral("Nastavte predvolenú tlačiareň")};
    if (in.pdfPrinterCount > 0 && in.pdfPrinterIndex < 0)
        return SettingsProblem{F::PdfPrinter, QStringLiteral("Nastavte virtuálnu tlačiareň pre export do pdf")};
    return std::nullopt;
}

} // namespace zorv
