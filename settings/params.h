#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <array>
#include <variant>

namespace zorv {

class Printer;

// The 18 values of a font profile.
struct TProfileValues {
    qint32 LineLeft;
    qint32 LineTop;
    const char *FontName;
    qint32 FontSize;
    qint32 Offset;
    qint32 FontSizeA;
    qint32 OffsetA;
    qint32 FontSizeE;
    qint32 OffsetE;
    const char *FontNameQ;
    qint32 FontSizeQ;
    qint32 OffsetQ;
    bool FontBoldQ;
    bool FontItalicQ;
    bool FontUnderLineQ;
    bool FontStrikeOutQ;
    qint32 LSSingle;
    qint32 LSHalf;
};

inline constexpr TProfileValues PresetZorvPrn1008{
    10, 8, "Courier New", 11, 2, 11, -6, 11, -21, "Courier New", 12, 20, true, false, false, false, 8, -14};
inline constexpr TProfileValues PresetCourierNew12{
    10, 8, "Courier New", 12, -2, 11, -6, 9, -11, "Courier New", 18, 20, false, false, false, false, 2, -22};
inline constexpr TProfileValues PresetConsolas12{10,         8,  "Consolas", 12,    2,     11,    -2,    9, -7,
                                                 "Consolas", 18, 30,         false, false, false, false, 2, -22};

inline const QString ProfileZorvPrn1008 = QStringLiteral("ZorvPrn 1.0.0.8");
inline const QString ProfileCourierNew12 = QStringLiteral("Courier New 12");
inline const QString ProfileConsolas12 = QStringLiteral("Consolas 12");
inline const QString ProfileCustom = QStringLiteral("Vlastný");

struct TWindowDefaults {
    qint32 wLeft, wTop, wWidth, wHeight, ZoomStart;
    bool ShowMargins, Maximize;
};
inline constexpr TWindowDefaults WindowDefaults{0, 0, 0, 0, 100, false, true};

inline constexpr qint32 DefaultSettleSeconds = 10;
inline constexpr qint32 MaxSettleSeconds = 3600;
inline constexpr qint32 EmptySettleSeconds = 60;

// The built-in profiles were tuned on 600-dpi printers: their pixel values are
// pixels of such a printer.
inline constexpr qint32 ReferenceProfileDpi = 600;
inline constexpr qint32 MaxProfileDpi = 9600;

// SettleSeconds as it acts: 1 to 3600; anything else counts as 10.
qint32 EffectiveSettleSeconds(qint32 stored);

// The value of ControlCodes (and --codes) that tells each report's language
// from its first bytes; the default.
inline const QString ControlCodesAuto = QStringLiteral("auto");

// Every setting of the program; each field is the INI key of the same name
// in section [Options]. The first 18 fields are the font profile
// (ProfileFields lists them).
struct TParamRec {
    qint32 LineLeft = 0;
    qint32 LineTop = 0;
    QString FontName;
    qint32 FontSize = 0;
    qint32 Offset = 0;
    qint32 FontSizeA = 0;
    qint32 OffsetA = 0;
    qint32 FontSizeE = 0;
    qint32 OffsetE = 0;
    QString FontNameQ;
    qint32 FontSizeQ = 0;
    qint32 OffsetQ = 0;
    bool FontBoldQ = false;
    bool FontItalicQ = false;
    bool FontUnderLineQ = false;
    bool FontStrikeOutQ = false;
    qint32 LSSingle = 0;
    qint32 LSHalf = 0;
    qint32 wLeft = 0;
    qint32 wTop = 0;
    qint32 wWidth = 0;
    qint32 wHeight = 0;
    qint32 ZoomStart = 0;
    bool ShowMargins = false;
    bool Maximize = false;
    QString Profile;
    bool Kamenicky = false;
    bool DirectPrint = false;
    QString Printer;
    bool Minimalize = false;
    QString vPrinterPDF;
    // The resolution the custom profile's pixel fields (Offset, OffsetA,
    // OffsetE, OffsetQ, LSSingle, LSHalf) were tuned at; 0 takes them as
    // pixels of whatever printer a report is composed for.
    qint32 ProfileDpi = ReferenceProfileDpi;
    // The printer language reports are read with: "auto" (told from each
    // report's first bytes) or the id of a language ("zorv", "escp",
    // "escp9"); the list of languages (languages/registry.h) tells what a
    // value means. Kept in lower case without blanks around it.
    QString ControlCodes = ControlCodesAuto;
    // How long a report must stay unchanged before it is taken when its
    // writer cannot be seen (another user's process, a network share); a
    // report of 0 bytes waits at least EmptySettleSeconds.
    qint32 SettleSeconds = DefaultSettleSeconds;
};

// What a profile field holds; the checks of a record go by it.
enum class ProfileKind { Margin, FontName, FontSize, Offset, FontStyle, LineSpacing };

// Where a profile field sits in the record and in a preset.
template <class Value, class Preset> struct ProfileMember {
    Value TParamRec::*rec;
    Preset TProfileValues::*preset;
};
using ProfileNumber = ProfileMember<qint32, qint32>;
using ProfileFlag = ProfileMember<bool, bool>;
using ProfileText = ProfileMember<QString, const char *>;

// One field of the font profile: its INI key in section [Options] (named
// like the field), what it holds, where it sits, and its place among the
// profile keys SaveParams writes (a file that lacks them gets them in that
// order, which stored files keep).
struct ProfileField {
    const char *key;
    ProfileKind kind;
    std::variant<ProfileNumber, ProfileFlag, ProfileText> member;
    int written;
};

// The 18 profile fields in the record's order: loading, saving, the presets,
// FormatParams and the checks all go through this one list.
inline constexpr std::array<ProfileField, 18> ProfileFields{{
    {"LineLeft", ProfileKind::Margin, ProfileNumber{&TParamRec::LineLeft, &TProfileValues::LineLeft}, 1},
    {"LineTop", ProfileKind::Margin, ProfileNumber{&TParamRec::LineTop, &TProfileValues::LineTop}, 0},
    {"FontName", ProfileKind::FontName, ProfileText{&TParamRec::FontName, &TProfileValues::FontName}, 6},
    {"FontSize", ProfileKind::FontSize, ProfileNumber{&TParamRec::FontSize, &TProfileValues::FontSize}, 7},
    {"Offset", ProfileKind::Offset, ProfileNumber{&TParamRec::Offset, &TProfileValues::Offset}, 5},
    {"FontSizeA", ProfileKind::FontSize, ProfileNumber{&TParamRec::FontSizeA, &TProfileValues::FontSizeA}, 8},
    {"OffsetA", ProfileKind::Offset, ProfileNumber{&TParamRec::OffsetA, &TProfileValues::OffsetA}, 3},
    {"FontSizeE", ProfileKind::FontSize, ProfileNumber{&TParamRec::FontSizeE, &TProfileValues::FontSizeE}, 9},
    {"OffsetE", ProfileKind::Offset, ProfileNumber{&TParamRec::OffsetE, &TProfileValues::OffsetE}, 4},
    {"FontNameQ", ProfileKind::FontName, ProfileText{&TParamRec::FontNameQ, &TProfileValues::FontNameQ}, 12},
    {"FontSizeQ", ProfileKind::FontSize, ProfileNumber{&TParamRec::FontSizeQ, &TProfileValues::FontSizeQ}, 13},
    {"OffsetQ", ProfileKind::Offset, ProfileNumber{&TParamRec::OffsetQ, &TProfileValues::OffsetQ}, 2},
    {"FontBoldQ", ProfileKind::FontStyle, ProfileFlag{&TParamRec::FontBoldQ, &TProfileValues::FontBoldQ}, 14},
    {"FontItalicQ", ProfileKind::FontStyle, ProfileFlag{&TParamRec::FontItalicQ, &TProfileValues::FontItalicQ}, 15},
    {"FontUnderLineQ", ProfileKind::FontStyle,
     ProfileFlag{&TParamRec::FontUnderLineQ, &TProfileValues::FontUnderLineQ}, 16},
    {"FontStrikeOutQ", ProfileKind::FontStyle,
     ProfileFlag{&TParamRec::FontStrikeOutQ, &TProfileValues::FontStrikeOutQ}, 17},
    {"LSSingle", ProfileKind::LineSpacing, ProfileNumber{&TParamRec::LSSingle, &TProfileValues::LSSingle}, 10},
    {"LSHalf", ProfileKind::LineSpacing, ProfileNumber{&TParamRec::LSHalf, &TProfileValues::LSHalf}, 11},
}};

// ProfileDpi as it acts: 0, or 1 to 9600; a negative or absurd value counts as 600.
qint32 EffectiveProfileDpi(qint32 stored);

// A length in pixels of a fromDpi printer, in pixels of a toDpi printer: to
// the nearest pixel, halves to even, kept within the range of qint32.
// fromDpi 0 (or a toDpi that is not positive) leaves the value as it is.
qint32 ScaleProfilePixels(qint32 value, qint32 fromDpi, int toDpi);

// The resolution the record's pixel values are meant for: ProfileDpi for the
// custom profile, 600 for the built-in ones; 0 when they are taken as pixels
// of whatever printer composes.
qint32 ProfileSourceDpi(const TParamRec &rec);

// The record's six pixel fields in pixels of the printer a report is
// composed for: character extras at its horizontal resolution, line spacings
// at its vertical one. The record itself keeps the values as written.
struct TProfilePixels {
    qint32 Offset = 0;
    qint32 OffsetA = 0;
    qint32 OffsetE = 0;
    qint32 OffsetQ = 0;
    qint32 LSSingle = 0;
    qint32 LSHalf = 0;
};
TProfilePixels ProfilePixelsFor(const TParamRec &rec, int dpiX, int dpiY);

// What the store needs from outside: where the file is, the installed
// printers in CUPS order with the current one, the main window's minimum
// width and the program's version.
struct ParamsContext {
    QString iniPath;
    QStringList printers;
    int currentPrinter = -1;
    qint32 minimumWindowWidth = 690;
    QString version;
    // Off for read-only callers (--show-settings): a migrated file is then
    // not rewritten.
    bool allowRewrite = true;
};

// The context of the settings of a program folder, for this machine's printers.
ParamsContext paramsContext(const QString &programFolder, const Printer &printer);

// Copies the preset into the record's 18 profile fields; touches nothing else.
void ApplyPreset(TParamRec &rec, const TProfileValues &preset);
// Reads the 18 profile keys with the "Courier New 12" values as defaults.
void ReadCustomProfile(TParamRec &rec, const QString &iniPath);
// Fills the record from the INI file, repairs the printer names and rewrites
// a file of the earlier generation. Throws ESettings only when that rewrite fails.
void LoadParams(TParamRec &rec, const ParamsContext &context);
// Writes the record to the INI file. Throws ESettings when it cannot.
// Kamenicky is not written: a value put into the file by hand stays.
void SaveParams(const TParamRec &rec, const ParamsContext &context);
// Writes Kamenicky alone, for the one place that changes it: the settings
// dialog. Throws ESettings when it cannot.
void SaveKamenicky(const TParamRec &rec, const ParamsContext &context);

// What in the record cannot print text (an unknown profile name, a font
// size that is not positive, a font without a name) or cannot lay out a page
// (a line spacing that would put a line above the one before it), one
// message each.
QStringList ParamsProblems(const TParamRec &rec);
// The record as reports are composed with it: every value that cannot print
// text replaced by the one of the built-in profile "ZorvPrn 1.0.0.8". The
// record itself keeps what the file holds, so that nothing is written back
// that was not read.
TParamRec PrintableParams(const TParamRec &rec);

// "Key=value" lines, one per field in declaration order (flags as 1 or 0).
QStringList FormatParams(const TParamRec &rec);

// The folder an installed copy ships its test pages and pictures in:
// share/zorvprinter beside the executable's bin folder. Empty when there is
// none (a copy run from its build folder keeps them beside the executable).
QString InstalledDataFolder();

// The folder that holds the INI file, the queue, test pages and pictures:
// the folder given on the command line, else the program's own folder when
// it is writable and not an installed copy's, else the per-user data folder.
QString ProgramFolder(const QString &dirOption = QString());
QString IniPath(const QString &programFolder);

// The folders that stand for DOS drive letters in picture names (section
// [Drives] of the INI file: C=/srv/dos/c), keyed by upper-case letter.
QHash<QChar, QString> ReadDriveFolders(const QString &iniPath);

} // namespace zorv
