#include "settings/params.h"

#include "pageprinter/canvasfont.h"
#include "settings/pdfprinters.h"
#include "pageprinter/printer.h"
#include "settings/inifile.h"
#include "settings/settingschecks.h"
#include "zorv/version.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <algorithm>
#include <array>
#include <limits>
#include <variant>
#include <vector>

Q_LOGGING_CATEGORY(lcSettings, "zorv.settings", QtWarningMsg)

namespace zorv {

namespace {

const QString Options = QStringLiteral("Options");
const QString Program = QStringLiteral("Program");
const QString Version = QStringLiteral("Version");

using Member = std::variant<qint32 TParamRec::*, bool TParamRec::*, QString TParamRec::*>;
using Value = std::variant<qint32, bool, QString>;

// The record's fields after the profile, in declaration order, each with
// the value a file without its key gives.
struct Setting {
    const char *key;
    Member member;
    Value fallback;
};
const std::array<Setting, 16> Settings{{
    {"wLeft", &TParamRec::wLeft, WindowDefaults.wLeft},
    {"wTop", &TParamRec::wTop, WindowDefaults.wTop},
    {"wWidth", &TParamRec::wWidth, WindowDefaults.wWidth},
    {"wHeight", &TParamRec::wHeight, WindowDefaults.wHeight},
    {"ZoomStart", &TParamRec::ZoomStart, WindowDefaults.ZoomStart},
    {"ShowMargins", &TParamRec::ShowMargins, WindowDefaults.ShowMargins},
    {"Maximize", &TParamRec::Maximize, WindowDefaults.Maximize},
    {"Profile", &TParamRec::Profile, ProfileCustom},
    {"Kamenicky", &TParamRec::Kamenicky, false},
    {"DirectPrint", &TParamRec::DirectPrint, false},
    {"Printer", &TParamRec::Printer, QString()},
    {"Minimalize", &TParamRec::Minimalize, true},
    {"vPrinterPDF", &TParamRec::vPrinterPDF, QString()},
    {"ProfileDpi", &TParamRec::ProfileDpi, ReferenceProfileDpi},
    {"ControlCodes", &TParamRec::ControlCodes, ControlCodesAuto},
    {"SettleSeconds", &TParamRec::SettleSeconds, DefaultSettleSeconds},
}};

Member memberOf(const ProfileField &f)
{
    return std::visit([](auto m) -> Member { return m.rec; }, f.member);
}

Member memberOf(const char *key)
{
    for (const ProfileField &f : ProfileFields) {
        if (qstrcmp(f.key, key) == 0)
            return memberOf(f);
    }
    for (const Setting &s : Settings) {
        if (qstrcmp(s.key, key) == 0)
            return s.member;
    }
    qFatal("unknown settings key %s", key);
}

// Reads one field from the file with the record's current value as default.
void readField(const IniFile &ini, TParamRec &rec, const char *name, Member member)
{
    const QString key = QString::fromLatin1(name);
    std::visit(
        [&](auto m) {
            using T = std::remove_reference_t<decltype(rec.*m)>;
            if constexpr (std::is_same_v<T, qint32>)
                rec.*m = ini.readInteger(Options, key, rec.*m);
            else if constexpr (std::is_same_v<T, bool>)
                rec.*m = ini.readBool(Options, key, rec.*m);
            else
                rec.*m = ini.readString(Options, key, rec.*m);
        },
        member);
}

// Integers in decimal, flags as 1 or 0, strings as they are: the file's
// form and the one --show-settings prints are the same.
QString formatField(const TParamRec &rec, Member member)
{
    return std::visit(
        [&](auto m) -> QString {
            using T = std::remove_cvref_t<decltype(rec.*m)>;
            if constexpr (std::is_same_v<T, qint32>)
                return QString::number(rec.*m);
            else if constexpr (std::is_same_v<T, bool>)
                return rec.*m ? QStringLiteral("1") : QStringLiteral("0");
            else
                return rec.*m;
        },
        member);
}

void writeField(IniFile &ini, const TParamRec &rec, const char *key)
{
    ini.writeString(Options, QString::fromLatin1(key), formatField(rec, memberOf(key)));
}

// The 18 profile keys, each with the preset's value as default.
void readProfile(const IniFile &ini, TParamRec &rec, const TProfileValues &defaults)
{
    ApplyPreset(rec, defaults);
    for (const ProfileField &f : ProfileFields)
        readField(ini, rec, f.key, memberOf(f));
}

// Every field after the profile, each with its default.
void readSettings(const IniFile &ini, TParamRec &rec)
{
    for (const Setting &s : Settings) {
        std::visit([&](auto m) { rec.*m = std::get<std::remove_cvref_t<decltype(rec.*m)>>(s.fallback); }, s.member);
        readField(ini, rec, s.key, s.member);
    }
}

// The profile keys in the order SaveParams writes them.
std::array<const ProfileField *, ProfileFields.size()> profileFieldsAsWritten()
{
    std::array<const ProfileField *, ProfileFields.size()> order{};
    for (const ProfileField &f : ProfileFields)
        order.at(f.written) = &f;
    return order;
}

} // namespace

void ApplyPreset(TParamRec &rec, const TProfileValues &preset)
{
    for (const ProfileField &f : ProfileFields) {
        std::visit(
            [&](auto m) {
                if constexpr (std::is_same_v<decltype(m), ProfileText>)
                    rec.*m.rec = QString::fromLatin1(preset.*m.preset);
                else
                    rec.*m.rec = preset.*m.preset;
            },
            f.member);
    }
}

qint32 EffectiveProfileDpi(qint32 stored)
{
    return stored >= 0 && stored <= MaxProfileDpi ? stored : ReferenceProfileDpi;
}

qint32 EffectiveSettleSeconds(qint32 stored)
{
    return stored >= 1 && stored <= MaxSettleSeconds ? stored : DefaultSettleSeconds;
}

qint32 ScaleProfilePixels(qint32 value, qint32 fromDpi, int toDpi)
{
    if (fromDpi <= 0 || toDpi <= 0 || fromDpi == toDpi)
        return value;
    // value * toDpi / fromDpi in integers, rounded to nearest with halves to even.
    const qint64 num = qint64(value) * toDpi;
    qint64 q = num / fromDpi;
    const qint64 r = num % fromDpi; // same sign as num
    const qint64 twice = 2 * (r < 0 ? -r : r);
    if (twice > fromDpi || (twice == fromDpi && (q & 1) != 0))
        q += num < 0 ? -1 : 1;
    return qint32(std::clamp<qint64>(q, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()));
}

qint32 ProfileSourceDpi(const TParamRec &rec)
{
    // ProfileDpi describes the custom profile; the built-in ones are always
    // 600-dpi values, unless the user asked for raw printer pixels throughout.
    const qint32 from = EffectiveProfileDpi(rec.ProfileDpi);
    return from != 0 && rec.Profile != ProfileCustom ? ReferenceProfileDpi : from;
}

TProfilePixels ProfilePixelsFor(const TParamRec &rec, int dpiX, int dpiY)
{
    const qint32 from = ProfileSourceDpi(rec);
    TProfilePixels px;
    px.Offset = ScaleProfilePixels(rec.Offset, from, dpiX);
    px.OffsetA = ScaleProfilePixels(rec.OffsetA, from, dpiX);
    px.OffsetE = ScaleProfilePixels(rec.OffsetE, from, dpiX);
    px.OffsetQ = ScaleProfilePixels(rec.OffsetQ, from, dpiX);
    px.LSSingle = ScaleProfilePixels(rec.LSSingle, from, dpiY);
    px.LSHalf = ScaleProfilePixels(rec.LSHalf, from, dpiY);
    return px;
}

void ReadCustomProfile(TParamRec &rec, const QString &iniPath)
{
    const IniFile ini(iniPath);
    readProfile(ini, rec, PresetCourierNew12);
}

void LoadParams(TParamRec &rec, const ParamsContext &context)
{
    const IniFile ini(context.iniPath);
    // Every key after the profile with its default; Profile then tells what
    // to do with the profile keys.
    readSettings(ini, rec);
    bool rewrite = false;
    if (!ini.readString(Program, Version, QString()).isEmpty()) {
        if (rec.Profile == ProfileCustom)
            readProfile(ini, rec, PresetCourierNew12);
        else if (rec.Profile == ProfileZorvPrn1008)
            ApplyPreset(rec, PresetZorvPrn1008);
        else if (rec.Profile == ProfileCourierNew12)
            ApplyPreset(rec, PresetCourierNew12);
        else if (rec.Profile == ProfileConsolas12)
            ApplyPreset(rec, PresetConsolas12);
        // Any other name applies nothing: the settings dialog asks for a profile.
    } else {
        const qint32 offsetA = ini.readInteger(Options, QStringLiteral("OffsetA"), 0);
        const qint32 offsetE = ini.readInteger(Options, QStringLiteral("OffsetE"), 0);
        rec.Profile = ProfileCustom;
        if (offsetA == -6 && offsetE == -22)
            ApplyPreset(rec, PresetCourierNew12); // the earlier generation's stored values
        else
            readProfile(ini, rec, PresetZorvPrn1008);
        rewrite = true;
    }

    if (rec.wWidth <= 0 || rec.wHeight <= 0)
        rec.Maximize = true;
    if (!rec.Maximize && rec.wWidth < context.minimumWindowWidth)
        rec.wWidth = context.minimumWindowWidth;

    const QStringList &printers = context.printers;
    auto installed = [&](const QString &name) {
        if (name.isEmpty())
            return false;
        for (const QString &p : printers) {
            if (p.compare(name, Qt::CaseInsensitive) == 0)
                return true;
        }
        return false;
    };
    // With no printer installed at all there is nothing to repair against:
    // the name stays as read.
    if (!installed(rec.Printer) && context.currentPrinter >= 0 && context.currentPrinter < printers.size())
        rec.Printer = printers.at(context.currentPrinter);

    // Our own PDF printer is always there, so a PDF printer that is no longer
    // installed (or none chosen yet) becomes it, also on a machine without printers.
    if (!PdfPrinterInstalled(rec.vPrinterPDF, printers))
        rec.vPrinterPDF = SaveAsPdfPrinter;
    rec.ProfileDpi = EffectiveProfileDpi(rec.ProfileDpi);
    // The value is kept as written (a language of a later version survives a
    // save); the list of languages decides what it means.
    rec.ControlCodes = rec.ControlCodes.trimmed().toLower();
    if (rec.ControlCodes.isEmpty())
        rec.ControlCodes = ControlCodesAuto;
    rec.SettleSeconds = EffectiveSettleSeconds(rec.SettleSeconds);

    if (rewrite && context.allowRewrite) {
        if (ini.state() == IniFile::State::Unreadable) {
            // Rewriting a file we could not read would replace the user's settings.
            qCWarning(lcSettings).noquote() << "Súbor nastavení sa nedá prečítať; zostáva, ako je:" << context.iniPath;
            return;
        }
        SaveParams(rec, context);
    }
}

void SaveParams(const TParamRec &rec, const ParamsContext &context)
{
    IniFile ini(context.iniPath);
    if (ini.state() == IniFile::State::Unreadable)
        throw ESettings(
            QStringLiteral("Súbor nastavení %1 sa nedá prečítať, preto nebol prepísaný.").arg(context.iniPath));
    if (rec.Profile == ProfileCustom) {
        static const auto written = profileFieldsAsWritten();
        for (const ProfileField *f : written)
            writeField(ini, rec, f->key);
    }
    for (const char *key : {"wLeft", "wTop", "wWidth", "wHeight", "Maximize", "ZoomStart", "ShowMargins", "Profile"})
        writeField(ini, rec, key);
    ini.writeString(Program, Version, context.version);
    for (const char *key :
         {"DirectPrint", "Printer", "vPrinterPDF", "Minimalize", "ProfileDpi", "ControlCodes", "SettleSeconds"})
        writeField(ini, rec, key);
    // Kamenicky is never written: a value put into the file by hand stays.
    ini.save();
}

void SaveKamenicky(const TParamRec &rec, const ParamsContext &context)
{
    IniFile ini(context.iniPath);
    if (ini.state() == IniFile::State::Unreadable)
        throw ESettings(
            QStringLiteral("Súbor nastavení %1 sa nedá prečítať, preto nebol prepísaný.").arg(context.iniPath));
    writeField(ini, rec, "Kamenicky");
    ini.save();
}

ParamsContext paramsContext(const QString &programFolder, const Printer &printer)
{
    ParamsContext context;
    context.iniPath = IniPath(programFolder);
    context.printers = printer.printers();
    context.currentPrinter = printer.printerIndex();
    context.version = QString::fromLatin1(version::FileVersion);
    return context;
}

namespace {

bool knownProfile(const QString &name)
{
    return name == ProfileCustom || name == ProfileZorvPrn1008 || name == ProfileCourierNew12 ||
           name == ProfileConsolas12;
}

// The profile's fields of one kind, in the record's order.
template <class Member> auto fieldsOf(ProfileKind kind)
{
    std::vector<std::pair<const char *, Member>> fields;
    for (const ProfileField &f : ProfileFields) {
        if (f.kind == kind)
            fields.emplace_back(f.key, std::get<Member>(f.member));
    }
    return fields;
}

// The line spacings are pixels added to the base font's height: a line may
// lie on the one before it (a line space of 0), but not above it. They are
// judged at the resolution they are meant for; spacings meant as pixels of
// whatever printer composes at the 600 dpi the program prefers.
constexpr qint32 SpacingCheckDpi = ReferenceProfileDpi;

bool usableSpacing(qint32 spacing, qint32 fontSize, qint32 dpi)
{
    return qint64(mulDiv(fontSize, dpi, 72)) + spacing >= 0;
}

// The record that prints, and what was replaced to make it, one message each.
TParamRec printableRecord(const TParamRec &rec, QStringList *problems)
{
    TParamRec printable = rec;
    const TProfileValues &builtIn = PresetZorvPrn1008;
    auto say = [problems](const QString &message) {
        if (problems)
            *problems << message;
    };
    if (!knownProfile(rec.Profile)) {
        say(QStringLiteral("Neznámy profil písma „%1“: tlačí sa s profilom „%2“.").arg(rec.Profile, ProfileZorvPrn1008));
        ApplyPreset(printable, builtIn); // the whole profile is the built-in one then
        return printable;
    }
    for (const auto &[key, f] : fieldsOf<ProfileNumber>(ProfileKind::FontSize)) {
        if (!FontSizeUsable(printable.*f.rec)) {
            say(QStringLiteral("Veľkosť písma %1=%2 sa nedá použiť: tlačí sa s veľkosťou %3.")
                    .arg(QString::fromLatin1(key))
                    .arg(printable.*f.rec)
                    .arg(builtIn.*f.preset));
            printable.*f.rec = builtIn.*f.preset;
        }
    }
    for (const auto &[key, f] : fieldsOf<ProfileText>(ProfileKind::FontName)) {
        if ((printable.*f.rec).trimmed().isEmpty()) {
            say(QStringLiteral("Písmo %1 nie je zadané: tlačí sa písmom %2.")
                    .arg(QString::fromLatin1(key), QString::fromLatin1(builtIn.*f.preset)));
            printable.*f.rec = QString::fromLatin1(builtIn.*f.preset);
        }
    }
    // A spacing that would put a line above the one before it cannot lay
    // out a page: the built-in profile's spacing instead (in the record's
    // units), or none at all where even that overlaps with this font.
    const qint32 source = ProfileSourceDpi(printable);
    const qint32 dpi = source > 0 ? source : SpacingCheckDpi;
    for (const auto &[key, f] : fieldsOf<ProfileNumber>(ProfileKind::LineSpacing)) {
        const qint32 value = printable.*f.rec;
        if (usableSpacing(value, printable.FontSize, dpi))
            continue;
        qint32 replacement = ScaleProfilePixels(builtIn.*f.preset, ReferenceProfileDpi, source);
        if (!usableSpacing(replacement, printable.FontSize, dpi))
            replacement = 0;
        say(QStringLiteral("Riadkovanie %1=%2 sa s písmom veľkosti %3 nedá použiť (riadok by bol nad predošlým): "
                           "tlačí sa s riadkovaním %4.")
                .arg(QString::fromLatin1(key))
                .arg(value)
                .arg(printable.FontSize)
                .arg(replacement));
        printable.*f.rec = replacement;
    }
    return printable;
}

} // namespace

QStringList ParamsProblems(const TParamRec &rec)
{
    QStringList problems;
    printableRecord(rec, &problems);
    return problems;
}

TParamRec PrintableParams(const TParamRec &rec)
{
    return printableRecord(rec, nullptr);
}

QStringList FormatParams(const TParamRec &rec)
{
    QStringList lines;
    for (const ProfileField &f : ProfileFields)
        lines << QString::fromLatin1(f.key) + u'=' + formatField(rec, memberOf(f));
    for (const Setting &s : Settings)
        lines << QString::fromLatin1(s.key) + u'=' + formatField(rec, s.member);
    return lines;
}

QString InstalledDataFolder()
{
    const QString folder =
        QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../share/zorvprinter"));
    return QFileInfo(folder).isDir() ? QDir::cleanPath(folder) : QString();
}

QString ProgramFolder(const QString &dirOption)
{
    if (!dirOption.isEmpty())
        return QDir(dirOption).absolutePath();
    const QString own = QCoreApplication::applicationDirPath();
    // An installed copy (its data beside it in ../share/zorvprinter) never
    // keeps its settings and queue in bin/, even for a user who could write
    // there; a copy in a folder of its own does.
    if (InstalledDataFolder().isEmpty() && QFileInfo(own).isWritable())
        return own;
    const QString data =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/ZorvPrinter");
    QDir().mkpath(data);
    return data;
}

QString IniPath(const QString &programFolder)
{
    return QDir(programFolder).filePath(QStringLiteral("zorvprinter.ini"));
}

QHash<QChar, QString> ReadDriveFolders(const QString &iniPath)
{
    QHash<QChar, QString> drives;
    const IniFile ini(iniPath);
    for (char16_t letter = u'A'; letter <= u'Z'; ++letter) {
        const QString folder = ini.readString(QStringLiteral("Drives"), QString(QChar(letter)), QString());
        if (!folder.isEmpty())
            drives.insert(QChar(letter), folder);
    }
    return drives;
}

} // namespace zorv
