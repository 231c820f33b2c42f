// The settings store: INI rules, profiles, migration, printer repair, saving.
#include "settings/pdfprinters.h"
#include "pageprinter/printer.h"
#include "settings/inifile.h"
#include "settings/params.h"
#include "settings/settingschecks.h"
#include "profilesupport.h"
#include "testsupport.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

using namespace zorv;

namespace {

// Each Fixture owns a fresh temporary folder, so every test and every data row gets its own
// zorvprinter.ini and nothing carries over; QTemporaryDir removes the folder and the file when the
// Fixture goes out of scope.
struct Fixture {
    QTemporaryDir dir;
    // The file need not exist: noFile and several other tests load from an empty folder and rely
    // on LoadParams creating the file at this path.
    QString path() const { return dir.filePath(QStringLiteral("zorvprinter.ini")); }
    // Replaces the whole file with the text as UTF-8. Tests that need other bytes, such as a
    // Windows-1250 line, write the file themselves.
    void write(const QString &text) const
    {
        QFile f(path());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text.toUtf8());
    }
    // A file that cannot be opened reads as the empty string, so a missing file and an empty one
    // look the same to callers.
    QString read() const
    {
        QFile f(path());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // Builds what LoadParams and SaveParams take: the ini path, the installed printer list, the
    // index of the current printer and the version written into [Program]. By default one printer,
    // "Laser A", is installed and current. printerRepair passes its own list and index, and -1
    // with an empty list.
    ParamsContext context(QStringList printers = {QStringLiteral("Laser A")}, int current = 0) const
    {
        ParamsContext c;
        c.iniPath = path();
        c.printers = std::move(printers);
        c.currentPrinter = current;
        // Matches the Version in Header, so a file that starts with Header counts as this
        // generation. customProfileDefaults shows such a file is not rewritten on load. A file
        // without [Program] is migrated and rewritten with this version, as earlierGeneration
        // checks.
        c.version = QStringLiteral("2.3.0.0");
        return c;
    }
};

// [Options] comes last, so callers append their key lines directly after it.
const QString Header = QStringLiteral("[Program]\nVersion=2.3.0.0\n[Options]\n");

// The record loaded from a file of this generation with these options.
TParamRec loadedOptions(const QString &options)
{
    // The Fixture and its file are removed on return, so only the loaded record is used by
    // printableParams and unprintableSpacings.
    Fixture f;
    f.write(Header + options);
    TParamRec rec;
    LoadParams(rec, f.context());
    return rec;
}

} // namespace

// Qt Test runs each private slot as one test. Each xxx_data slot supplies the rows its xxx slot
// fetches. The slots share no state: each builds its own Fixture.
class TestSettings : public QObject {
    Q_OBJECT

private slots:
    void integerRules_data();
    void integerRules();
    void noFile();
    void everyProfileFieldRoundTrips();
    void earlierGeneration_data();
    void earlierGeneration();
    void builtInProfileLeavesCustomKeys();
    void profileNameIsExact();
    void linesDecodedOneByOne();
    void dialogChecks_data();
    void dialogChecks();
    void printableParams_data();
    void printableParams();
    void unprintableSpacings_data();
    void unprintableSpacings();
    void customProfileDefaults();
    void windowRules_data();
    void windowRules();
    void printerRepair_data();
    void printerRepair();
    void profileDpiKey_data();
    void profileDpiKey();
    void controlCodesKey_data();
    void controlCodesKey();
    void scalePixels_data();
    void scalePixels();
    void profilePixels_data();
    void profilePixels();
    void kamenickySurvives();
    void unknownKeysAndCommentsSurvive();
    void printerNamesRoundTrip();
    void failedSaveKeepsOldFile();
    void readOnlyFolder();
    void realCupsList();
    void showSettingsCommand();
};

void TestSettings::integerRules_data()
{
    QTest::addColumn<QString>("text");
    // 77 is the default readInteger is given. No row parses to 77, so integerRules also uses it to
    // mean that no integer was read.
    QTest::addColumn<int>("expected"); // default is 77
    QTest::newRow("decimal") << "12" << 12;
    QTest::newRow("negative") << "-22" << -22;
    QTest::newRow("blanks around") << "  8 " << 8;
    QTest::newRow("0x") << "0x1F" << 31;
    QTest::newRow("0X") << "0X10" << 16;
    // "$" and "0x"/"0X" mark hexadecimal, so $ff reads as 255.
    QTest::newRow("dollar") << "$ff" << 255;
    // All 32 bits set is taken as a signed 32-bit value, so $FFFFFFFF gives -1. 99999999999 does
    // not fit in 32 bits and gives the default instead.
    QTest::newRow("hex all bits") << "$FFFFFFFF" << -1;
    QTest::newRow("not a number") << "abc" << 77;
    // The number must fill the whole value apart from surrounding blanks; a unit after it rejects
    // it.
    QTest::newRow("trailing text") << "12pt" << 77;
    QTest::newRow("empty") << "" << 77;
    QTest::newRow("too large") << "99999999999" << 77;
    // A prefix with no digits is not a number.
    QTest::newRow("bare prefix") << "0x" << 77;
}

void TestSettings::integerRules()
{
    QFETCH(QString, text);
    QFETCH(int, expected);
    Fixture f;
    f.write(QStringLiteral("[Options]\nValue=%1\n").arg(text));
    const IniFile ini(f.path());
    QCOMPARE(ini.readInteger(QStringLiteral("Options"), QStringLiteral("Value"), 77), expected);
    // Flags are read as integers: true when not 0, the default when no integer.
    QCOMPARE(ini.readBool(QStringLiteral("options"), QStringLiteral("VALUE"), false), expected == 77 ? false : expected != 0);
}

void TestSettings::noFile()
{
    Fixture f;
    TParamRec rec;
    LoadParams(rec, f.context());
    test::compareProfile(rec, PresetZorvPrn1008);
    QCOMPARE(rec.Profile, QStringLiteral("Vlastný"));
    QCOMPARE(rec.Maximize, true);
    QCOMPARE(rec.ZoomStart, 100);
    QCOMPARE(rec.Minimalize, true);
    QCOMPARE(rec.DirectPrint, false);
    QCOMPARE(rec.Kamenicky, false);
    QCOMPARE(rec.Printer, QStringLiteral("Laser A"));

    // The new file holds every key of both sections but Kamenicky.
    const IniFile ini(f.path());
    // Read means LoadParams has created the file and it parses.
    QCOMPARE(ini.state(), IniFile::State::Read);
    QCOMPARE(ini.readString(QStringLiteral("Program"), QStringLiteral("Version"), QString()), QStringLiteral("2.3.0.0"));
    // Kamenicky is a key FormatParams lists that a new file does not get. kamenickySurvives shows
    // it is kept when the file has it.
    for (const QString &line : FormatParams(rec)) {
        const QString key = line.section(u'=', 0, 0);
        QCOMPARE(ini.hasKey(QStringLiteral("Options"), key), key != QStringLiteral("Kamenicky"));
    }
    QVERIFY(f.read().contains(QStringLiteral("Profile=Vlastný")));
}

void TestSettings::everyProfileFieldRoundTrips()
{
    // A custom profile where every field differs from the defaults loading
    // falls back on: a field that is not written, or written under a key
    // that is not read back, comes back as its default.
    Fixture f;
    // Loading from the empty folder fills the record with its defaults and creates the file.
    // Removing the file makes SaveParams write a file from scratch, which the key order check
    // below needs.
    TParamRec rec;
    LoadParams(rec, f.context());
    QFile::remove(f.path());
    // Counter that gives each field a distinct value, text "Face n" or the number 100 + n, so two
    // fields saved under each other's keys would not round-trip.
    int n = 0;
    for (const ProfileField &field : ProfileFields) {
        ++n;
        // Each ProfileField holds a variant of member pointers: ProfileText for strings,
        // ProfileFlag for flags, and integers otherwise. A flag is set to the opposite of Courier
        // New 12's value, the preset customProfileDefaults shows loading falls back on.
        std::visit(
            [&](auto m) {
                if constexpr (std::is_same_v<decltype(m), ProfileText>)
                    rec.*m.rec = QStringLiteral("Face %1").arg(n);
                else if constexpr (std::is_same_v<decltype(m), ProfileFlag>)
                    rec.*m.rec = !(PresetCourierNew12.*m.preset);
                else
                    rec.*m.rec = 100 + n;
            },
            field.member);
    }
    SaveParams(rec, f.context());
    TParamRec again;
    LoadParams(again, f.context());
    // Comparing the formatted lines covers every field at once, not only the profile fields.
    QCOMPARE(FormatParams(again), FormatParams(rec));

    // A new file gets its keys in the order stored files have them.
    QStringList keys;
    // True while the lines read belong to [Options], so keys of [Program] are not counted.
    bool options = false;
    for (const QString &line : f.read().split(u'\n')) {
        if (line.startsWith(u'['))
            options = line == QStringLiteral("[Options]");
        else if (options && line.contains(u'='))
            keys << line.section(u'=', 0, 0);
    }
    // 33 keys, without Kamenicky, as noFile also shows for a new file.
    QCOMPARE(keys, QStringList({"LineTop",   "LineLeft",    "OffsetQ",        "OffsetA",        "OffsetE",
                                "Offset",    "FontName",    "FontSize",       "FontSizeA",      "FontSizeE",
                                "LSSingle",  "LSHalf",      "FontNameQ",      "FontSizeQ",      "FontBoldQ",
                                "FontItalicQ", "FontUnderLineQ", "FontStrikeOutQ", "wLeft",     "wTop",
                                "wWidth",    "wHeight",     "Maximize",       "ZoomStart",      "ShowMargins",
                                "Profile",   "DirectPrint", "Printer",        "vPrinterPDF",    "Minimalize",
                                "ProfileDpi", "ControlCodes", "SettleSeconds"}));
}

void TestSettings::earlierGeneration_data()
{
    // The files have no [Program] section, so they count as an earlier generation and are
    // migrated.
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("courierPreset");
    // OffsetA -6 with OffsetE -22 selects the Courier New 12 values wholesale: the FontSize 14 in
    // the file is replaced by 12, as the check of the rewritten file shows.
    QTest::newRow("-6/-22: Courier New 12 values")
        << "[Options]\nOffsetA=-6\nOffsetE=-22\nFontSize=14\nwWidth=800\nwHeight=600\nMaximize=0\n" << true;
    QTest::newRow("-6/-21: keys read") << "[Options]\nOffsetA=-6\nOffsetE=-21\nFontSize=14\nwWidth=800\nwHeight=600\nMaximize=0\n"
                                        << false;
}

void TestSettings::earlierGeneration()
{
    QFETCH(QString, file);
    QFETCH(bool, courierPreset);
    Fixture f;
    f.write(file);
    TParamRec rec;
    LoadParams(rec, f.context());
    QCOMPARE(rec.Profile, QStringLiteral("Vlastný"));
    if (courierPreset) {
        test::compareProfile(rec, PresetCourierNew12);
    } else {
        QCOMPARE(rec.FontSize, 14);
        QCOMPARE(rec.OffsetE, -21);
        QCOMPARE(rec.LSHalf, PresetZorvPrn1008.LSHalf); // missing keys: the 1.0.0.8 values
        QCOMPARE(rec.OffsetQ, PresetZorvPrn1008.OffsetQ);
    }
    // Window keys present in the file are honoured, and the file is rewritten.
    QCOMPARE(rec.wWidth, 800);
    QCOMPARE(rec.Maximize, false);
    const IniFile ini(f.path());
    QCOMPARE(ini.readString(QStringLiteral("Program"), QStringLiteral("Version"), QString()), QStringLiteral("2.3.0.0"));
    // The migrated values are written back: 12 for the Courier New 12 row, 14 as written for the
    // other.
    QCOMPARE(ini.readInteger(QStringLiteral("Options"), QStringLiteral("FontSize"), 0), courierPreset ? 12 : 14);
}

void TestSettings::builtInProfileLeavesCustomKeys()
{
    Fixture f;
    // A built-in profile named together with custom keys in the file.
    f.write(Header + QStringLiteral("Profile=Consolas 12\nFontName=Arial\nFontSize=20\nLSHalf=-3\n"));
    TParamRec rec;
    LoadParams(rec, f.context());
    // The record gets the preset's values and ignores the file's FontName, FontSize and LSHalf.
    test::compareProfile(rec, PresetConsolas12);
    // Saving under a built-in profile leaves the file's custom keys as they were and adds no
    // profile key the file lacked, such as OffsetQ.
    SaveParams(rec, f.context());
    const IniFile ini(f.path());
    QCOMPARE(ini.readString(QStringLiteral("Options"), QStringLiteral("FontName"), QString()), QStringLiteral("Arial"));
    QCOMPARE(ini.readInteger(QStringLiteral("Options"), QStringLiteral("FontSize"), 0), 20);
    QCOMPARE(ini.readInteger(QStringLiteral("Options"), QStringLiteral("LSHalf"), 0), -3);
    QVERIFY(!ini.hasKey(QStringLiteral("Options"), QStringLiteral("OffsetQ")));

    // Switching back to the custom profile restores the keys of the file.
    ReadCustomProfile(rec, f.path());
    QCOMPARE(rec.FontName, QStringLiteral("Arial"));
    QCOMPARE(rec.FontSize, 20);
    QCOMPARE(rec.OffsetQ, PresetCourierNew12.OffsetQ);
    QCOMPARE(rec.Profile, QStringLiteral("Consolas 12")); // not touched
}

void TestSettings::profileNameIsExact()
{
    Fixture f;
    // Only the case of the first letter differs from the custom profile's name.
    f.write(Header + QStringLiteral("Profile=vlastný\nFontName=Arial\nFontSize=20\n"));
    TParamRec rec;
    LoadParams(rec, f.context());
    // The name is kept as written even though it matches no profile. printableParams shows that
    // such a record is reported as a problem and printed with fallback values.
    QCOMPARE(rec.Profile, QStringLiteral("vlastný"));
    // No profile matched: the profile fields keep their initial values.
    QCOMPARE(rec.FontName, QString());
    QCOMPARE(rec.FontSize, 0);
}

void TestSettings::linesDecodedOneByOne()
{
    // One comment typed in a Windows editor (Windows-1250) among UTF-8 lines:
    // only that line is read as Windows-1250, and a save writes it as UTF-8.
    Fixture f;
    {
        QFile file(f.path());
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Only the comment line is not valid UTF-8; the lines end in CR LF.
        file.write(Header.toUtf8() + "; pozn\xe1mka\r\nProfile=Vlastn\xc3\xbd\r\nFontName=\xc5\xa0kolsk\xc3\xa9\r\n"
                                     "FontSize=13\r\n");
    }
    TParamRec rec;
    LoadParams(rec, f.context());
    QCOMPARE(rec.Profile, ProfileCustom);
    QCOMPARE(rec.FontName, QStringLiteral("Školské"));
    QCOMPARE(rec.FontSize, 13);
    // The decoded record has nothing to report.
    QVERIFY(ParamsProblems(rec).isEmpty());
    SaveParams(rec, f.context());
    const QString saved = f.read();
    // The save keeps the CR LF line ends along with re-encoding the comment.
    QVERIFY2(saved.contains(QStringLiteral("; poznámka\r\n")), qPrintable(saved));
    QVERIFY(saved.contains(QStringLiteral("Profile=Vlastný\r\n")));
    QVERIFY(saved.contains(QStringLiteral("FontName=Školské\r\n")));
}

void TestSettings::dialogChecks_data()
{
    // The settings dialog's checks on OK, without the dialog: each row
    // breaks one rule of a valid input; the first rule broken is told.
    QTest::addColumn<QString>("change");
    // Otherwise the SettingsField the first problem names.
    QTest::addColumn<int>("field"); // -1: passes
    QTest::addColumn<QString>("message");
    QTest::newRow("valid") << "" << -1 << "";
    QTest::newRow("no profile") << "profileIndex=-1" << int(SettingsField::Profile) << "Vyberte profil nastavení";
    QTest::newRow("no font") << "fontIndex=-1" << int(SettingsField::Font) << "Nastavte základný font pre náhľad tlače";
    QTest::newRow("base size 0") << "baseSize=0" << int(SettingsField::BaseSize) << "musí byť väčšia ako nula";
    // 13 above the base size 12 breaks the rule that sizes do not grow from base to Elite to
    // Condensed.
    QTest::newRow("elite above base") << "eliteSize=13" << int(SettingsField::EliteSize)
                                      << "základný font musí byť väčšia alebo rovná ako pre Elite(^A)";
    QTest::newRow("condensed above elite") << "condensedSize=12" << int(SettingsField::CondensedSize)
                                           << "Elite(^A) musí byť väčšia alebo rovná ako pre Condensed(^E)";
    // The size range 1 to 1000 points is checked on its own: 5000 passes the ordering rule but
    // fails the range.
    QTest::newRow("base size beyond any paper") << "baseSize=5000" << int(SettingsField::BaseSize)
                                                << "Veľkosť písma musí byť od 1 do 1000 bodov";
    QTest::newRow("condensed size 0") << "condensedSize=0" << int(SettingsField::CondensedSize)
                                      << "Veľkosť písma musí byť od 1 do 1000 bodov";
    // -14 is the valid dense spacing. At 9 it exceeds single spacing 8, and the problem is
    // reported on the single spacing field.
    QTest::newRow("dense above single") << "denseSpacing=9" << int(SettingsField::SingleSpacing)
                                        << "Jednoduché riadkovanie musí byť väčšie alebo rovné";
    QTest::newRow("no printer chosen") << "printerIndex=-1" << int(SettingsField::Printer)
                                       << "Nastavte predvolenú tlačiareň";
    // With no printer installed, no choice is required, so -1 passes.
    QTest::newRow("no printer to choose") << "printerCount=0 printerIndex=-1" << -1 << "";
    QTest::newRow("no PDF printer chosen") << "pdfPrinterIndex=-1" << int(SettingsField::PdfPrinter)
                                           << "Nastavte virtuálnu tlačiareň pre export do pdf";
    // Both BaseSize and Printer are broken; BaseSize is checked first and is the only one
    // reported.
    QTest::newRow("the first broken rule") << "baseSize=0 printerIndex=-1" << int(SettingsField::BaseSize)
                                           << "väčšia ako nula";
}

void TestSettings::dialogChecks()
{
    QFETCH(QString, change);
    QFETCH(int, field);
    QFETCH(QString, message);
    SettingsInput in;
    // A valid input: sizes 12 ≥ 11 ≥ 9, single spacing 8 ≥ dense spacing -14, and a printer and a
    // PDF printer chosen.
    in.profileIndex = 3;
    in.fontIndex = 0;
    in.baseSize = 12;
    in.eliteSize = 11;
    in.condensedSize = 9;
    in.singleSpacing = 8;
    in.denseSpacing = -14;
    in.printerCount = 2;
    in.printerIndex = 0;
    in.pdfPrinterCount = 1;
    in.pdfPrinterIndex = 0;
    // The names the change column may use, mapped to the members they set. singleSpacing and
    // pdfPrinterCount are not in the map.
    const QHash<QString, int *> fields{{"profileIndex", &in.profileIndex},     {"fontIndex", &in.fontIndex},
                                       {"baseSize", &in.baseSize},             {"eliteSize", &in.eliteSize},
                                       {"condensedSize", &in.condensedSize},   {"denseSpacing", &in.denseSpacing},
                                       {"printerCount", &in.printerCount},     {"printerIndex", &in.printerIndex},
                                       {"pdfPrinterIndex", &in.pdfPrinterIndex}};
    // Each assignment is split at its first '=', and the value is read as a decimal int.
    for (const QString &assignment : change.split(u' ', Qt::SkipEmptyParts))
        *fields.value(assignment.section(u'=', 0, 0)) = assignment.section(u'=', 1).toInt();
    // No value when every rule holds, otherwise the first broken rule with its field and message.
    const std::optional<SettingsProblem> problem = CheckSettings(in);
    QCOMPARE(problem.has_value(), field >= 0);
    if (problem) {
        QCOMPARE(int(problem->field), field);
        // Rows give only a distinctive part of the message, so it is matched by containment.
        QVERIFY2(problem->message.contains(message), qPrintable(problem->message));
    }
}

void TestSettings::printableParams_data()
{
    // Settings that cannot print text fall back to the built-in profile's
    // values; the record itself keeps what the file holds.
    QTest::addColumn<QString>("options");
    // How many problems ParamsProblems reports for the loaded record.
    QTest::addColumn<int>("problems");
    QTest::addColumn<int>("fontSize");
    QTest::addColumn<int>("fontSizeE");
    QTest::addColumn<QString>("fontName");
    QTest::newRow("a good custom profile") << "Profile=Vlastný\nFontName=Arial\nFontSize=14\nFontSizeE=9\n" << 0 << 14 << 9
                                           << "Arial";
    QTest::newRow("a built-in profile") << "Profile=Consolas 12\n" << 0 << 12 << 9 << "Consolas";
    // "Vlastny" without its accent matches no profile, so every printed field falls back: sizes 11
    // and 11, Courier New.
    QTest::newRow("unknown profile name") << "Profile=Vlastny\nFontSize=14\n" << 1 << 11 << 11 << "Courier New";
    // Only the broken field falls back: FontSize 0 prints at 11, and FontSizeE 9 and Arial are
    // kept.
    QTest::newRow("font size 0") << "Profile=Vlastný\nFontName=Arial\nFontSize=0\nFontSizeE=9\n" << 1 << 11 << 9
                                 << "Arial";
    QTest::newRow("negative condensed size")
        << "Profile=Vlastný\nFontName=Arial\nFontSize=10\nFontSizeE=-3\n" << 1 << 10 << 11 << "Arial";
    // An empty face prints as Courier New, and the sizes are kept.
    QTest::newRow("no face") << "Profile=Vlastný\nFontName=\nFontSize=10\n" << 1 << 10 << 9 << "Courier New";
}

void TestSettings::printableParams()
{
    QFETCH(QString, options);
    QFETCH(int, problems);
    QFETCH(int, fontSize);
    QFETCH(int, fontSizeE);
    QFETCH(QString, fontName);
    const TParamRec rec = loadedOptions(options);
    // Copy taken before the checks, to prove below that neither ParamsProblems nor PrintableParams
    // changes the record.
    const TParamRec before = rec;
    QCOMPARE(ParamsProblems(rec).size(), problems);
    const TParamRec printable = PrintableParams(rec);
    QCOMPARE(printable.FontSize, fontSize);
    QCOMPARE(printable.FontSizeE, fontSizeE);
    QCOMPARE(printable.FontName, fontName);
    // The record still formats as loaded; only the returned copy holds fallback values.
    QCOMPARE(FormatParams(rec), FormatParams(before));
}

void TestSettings::unprintableSpacings_data()
{
    // A line spacing that would put a line above the one before it (more
    // negative than the base font is high at the resolution the profile is
    // meant for) falls back to the built-in profile's spacing, or to none
    // where even that overlaps; the custom profile's defaults are the
    // "Courier New 12" values (LSSingle 2, LSHalf -22). 11 points are 92
    // pixels at 600 dpi, 46 at 300.
    QTest::addColumn<QString>("options");
    // Each problem must contain its key=value text, in the order listed.
    QTest::addColumn<QStringList>("keys"); // named by the problems, in order
    QTest::addColumn<int>("lsSingle");
    QTest::addColumn<int>("lsHalf");
    const QString custom = QStringLiteral("Profile=Vlastný\nFontName=Arial\nFontSize=11\n");
    // Worked: 11 points at 600 dpi is 11 × 600 / 72 ≈ 91.7, so 92 pixels. -200 lifts a line above
    // the one before, so LSSingle falls back to 8, while LSHalf keeps the custom default -22.
    QTest::newRow("LSSingle=-200") << custom + "LSSingle=-200\n" << QStringList{"LSSingle=-200"} << 8 << -22;
    QTest::newRow("LSSingle=-100 and LSHalf=-120")
        << custom + "LSSingle=-100\nLSHalf=-120\n" << QStringList{"LSSingle=-100", "LSHalf=-120"} << 8 << -14;
    // -92 equals the font's height: lines touch but none rises above the one before, so there is
    // no problem.
    QTest::newRow("LSHalf=-92: lines on one another") << custom + "LSHalf=-92\n" << QStringList{} << 2 << -92;
    QTest::newRow("LSHalf=-93") << custom + "LSHalf=-93\n" << QStringList{"LSHalf=-93"} << 2 << -14;
    // At 300 dpi the font is 46 pixels, so -47 overlaps. The fallback -14 is scaled to 300 dpi,
    // -7.
    QTest::newRow("meant for 300 dpi: -7 instead")
        << custom + "ProfileDpi=300\nLSHalf=-47\n" << QStringList{"LSHalf=-47"} << 2 << -7;
    // ProfileDpi 0 is judged as at 600 dpi: -60 fits within 92, and -93 does not.
    QTest::newRow("printer pixels, judged at 600 dpi")
        << custom + "ProfileDpi=0\nLSSingle=-60\nLSHalf=-93\n" << QStringList{"LSHalf=-93"} << -60 << -14;
    // 1 point at 600 dpi is about 8 pixels, so even the fallback -14 overlaps and LSHalf becomes
    // 0. LSSingle 2 is fine and stays.
    QTest::newRow("a 1-point font: no spacing at all")
        << "Profile=Vlastný\nFontName=Arial\nFontSize=1\nLSHalf=-22\n" << QStringList{"LSHalf=-22"} << 2 << 0;
    // FontSize 0 prints at 11 points, 92 pixels, so -80 fits and only the font size is reported.
    QTest::newRow("judged with the size that prints")
        << "Profile=Vlastný\nFontName=Arial\nFontSize=0\nLSSingle=-80\n" << QStringList{"FontSize=0"} << -80 << -22;
    // The spacings come from the Consolas 12 preset, 2 and -22, so the file's values are neither
    // used nor reported.
    QTest::newRow("a built-in profile ignores the file's spacings")
        << "Profile=Consolas 12\nLSSingle=-500\nLSHalf=-500\n" << QStringList{} << 2 << -22;
}

void TestSettings::unprintableSpacings()
{
    QFETCH(QString, options);
    QFETCH(QStringList, keys);
    QFETCH(int, lsSingle);
    QFETCH(int, lsHalf);
    const TParamRec rec = loadedOptions(options);
    // Copy taken to check afterwards that the record is unchanged.
    const TParamRec before = rec;
    const QStringList problems = ParamsProblems(rec);
    QCOMPARE(problems.size(), keys.size());
    for (int i = 0; i < keys.size(); ++i)
        QVERIFY2(problems[i].contains(keys[i]), qPrintable(problems[i]));
    const TParamRec printable = PrintableParams(rec);
    QCOMPARE(printable.LSSingle, lsSingle);
    QCOMPARE(printable.LSHalf, lsHalf);
    QCOMPARE(FormatParams(rec), FormatParams(before));
}

void TestSettings::customProfileDefaults()
{
    Fixture f;
    // Profile field values that cannot be read, and one that is nonzero but not 1, mixed with a
    // hexadecimal one. LSHalf is missing.
    f.write(Header + QStringLiteral("Profile=Vlastný\nFontBoldQ=2\nFontSize=abc\nOffset=$10\nFontItalicQ=x\n"));
    TParamRec rec;
    LoadParams(rec, f.context());
    // Flags follow readBool: any nonzero integer is true, and a value that is no integer gives the
    // preset's value.
    QCOMPARE(rec.FontBoldQ, true);
    QCOMPARE(rec.FontSize, PresetCourierNew12.FontSize);
    QCOMPARE(rec.Offset, 16);
    QCOMPARE(rec.FontItalicQ, PresetCourierNew12.FontItalicQ);
    QCOMPARE(rec.LSHalf, PresetCourierNew12.LSHalf);
    // A file of this generation is not rewritten on load.
    QVERIFY(!f.read().contains(QStringLiteral("Minimalize")));
}

void TestSettings::windowRules_data()
{
    QTest::addColumn<QString>("keys");
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("maximize");
    // A zero width or a negative height forces Maximize on; the width is kept as read.
    QTest::newRow("width 0") << "wWidth=0\nwHeight=500\nMaximize=0" << 0 << true;
    QTest::newRow("height -5") << "wWidth=900\nwHeight=-5\nMaximize=0" << 900 << true;
    // A width below 690 is widened to 690 only when the window is not maximised.
    QTest::newRow("narrow, not maximised") << "wWidth=500\nwHeight=400\nMaximize=0" << 690 << false;
    QTest::newRow("narrow, maximised") << "wWidth=500\nwHeight=400\nMaximize=1" << 500 << true;
    QTest::newRow("wide") << "wWidth=1000\nwHeight=700\nMaximize=0" << 1000 << false;
    // Missing keys: width 0, so the window is maximised.
    QTest::newRow("missing") << "" << 0 << true;
}

void TestSettings::windowRules()
{
    QFETCH(QString, keys);
    QFETCH(int, width);
    QFETCH(bool, maximize);
    Fixture f;
    f.write(Header + keys + u'\n');
    TParamRec rec;
    LoadParams(rec, f.context());
    QCOMPARE(rec.wWidth, width);
    QCOMPARE(rec.Maximize, maximize);
}

void TestSettings::printerRepair_data()
{
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QStringList>("printers");
    QTest::addColumn<int>("current");
    QTest::addColumn<QString>("printer");
    QTest::addColumn<QString>("pdf");
    // Index 1 is "My Pdf Writer": the current printer is whichever queue the context names, even
    // one with PDF in its name.
    const QStringList office{"Laser A", "My Pdf Writer", "Other PDF"};
    const QString own = SaveAsPdfPrinter;
    // An installed name matches in any case and is kept as stored, not replaced by the installed
    // spelling.
    QTest::newRow("installed, other case") << "Printer=laser a\nvPrinterPDF=other pdf" << office << 1 << "laser a"
                                           << "other pdf";
    // A printer that is not installed is replaced by the current one, and a missing vPrinterPDF by
    // our own PDF printer.
    QTest::newRow("gone: the default") << "Printer=Old Laser" << office << 1 << "My Pdf Writer" << own;
    QTest::newRow("empty: the default, our own PDF printer") << "Printer=" << office << 0 << "Laser A" << own;
    // A vanished PDF queue becomes our own, not another installed queue with PDF in its name.
    QTest::newRow("PDF queue gone: our own, not another queue")
        << "vPrinterPDF=Gone" << QStringList{"Laser A", "My Pdf Writer", "Microsoft Print to PDF"} << 0 << "Laser A"
        << own;
    QTest::newRow("no PDF queue at all") << "vPrinterPDF=Gone" << QStringList{"Laser A"} << 0 << "Laser A" << own;
    // With no printers installed there is nothing to repair against, so the stored printer is
    // kept.
    QTest::newRow("no printer at all") << "Printer=Laser B\nvPrinterPDF=Pdf B" << QStringList() << -1 << "Laser B"
                                       << own;
    QTest::newRow("no printer at all, nothing stored") << "" << QStringList() << -1 << "" << own;
    // Our own PDF printer is matched in any case and kept as stored.
    QTest::newRow("our own in other case is kept") << "vPrinterPDF=ULOŽIŤ AKO pdf" << office << 0 << "Laser A"
                                                   << "ULOŽIŤ AKO pdf";
    QTest::newRow("our own without printers is kept")
        << "vPrinterPDF=Uložiť ako PDF" << QStringList() << -1 << "" << own;
    // An installed queue is accepted as the PDF printer even without PDF in its name.
    QTest::newRow("an installed queue without PDF in its name is kept")
        << "vPrinterPDF=laser a" << office << 0 << "Laser A" << "laser a";
    // Only whole names match: a substring of "My Pdf Writer" is replaced.
    QTest::newRow("part of an installed name is not it") << "vPrinterPDF=Pdf Writer" << office << 0 << "Laser A" << own;
    QStringList many;
    for (int i = 0; i < 300; ++i)
        many << QStringLiteral("Printer %1").arg(i);
    many << QStringLiteral("Late pdf");
    // A PDF queue listed after the 256th printer is still found and kept as stored.
    QTest::newRow("more than 256 printers") << "vPrinterPDF=late PDF" << many << 5 << "Printer 5" << "late PDF";
    // The stored name contains a comma and non-ASCII letters and still matches its installed
    // queue.
    QTest::newRow("comma and accents") << "Printer=Tlačiareň, 2. poschodie"
                                       << QStringList{"Laser A", "Tlačiareň, 2. poschodie"} << 0
                                       << "Tlačiareň, 2. poschodie" << own;
}

void TestSettings::printerRepair()
{
    QFETCH(QString, keys);
    QFETCH(QStringList, printers);
    QFETCH(int, current);
    QFETCH(QString, printer);
    QFETCH(QString, pdf);
    Fixture f;
    f.write(Header + keys + u'\n');
    TParamRec rec;
    LoadParams(rec, f.context(printers, current));
    QCOMPARE(rec.Printer, printer);
    QCOMPARE(rec.vPrinterPDF, pdf);
}

void TestSettings::profileDpiKey_data()
{
    QTest::addColumn<QString>("keys");
    QTest::addColumn<int>("dpi");
    QTest::newRow("missing") << "" << 600;
    QTest::newRow("300") << "ProfileDpi=300" << 300;
    QTest::newRow("0: printer pixels") << "ProfileDpi=0" << 0;
    // Hexadecimal is read by the integer rules: 0x4B0 is 1200.
    QTest::newRow("hexadecimal") << "ProfileDpi=0x4B0" << 1200;
    // 0 to 9600 is accepted. Anything outside that range, or not an integer, reads as 600.
    QTest::newRow("9600") << "ProfileDpi=9600" << 9600;
    QTest::newRow("above 9600") << "ProfileDpi=9601" << 600;
    QTest::newRow("negative") << "ProfileDpi=-300" << 600;
    QTest::newRow("not a number") << "ProfileDpi=300dpi" << 600;
}

void TestSettings::profileDpiKey()
{
    QFETCH(QString, keys);
    QFETCH(int, dpi);
    // Checked under the custom profile and a built-in one, because ProfileDpi is read and written
    // whatever the profile.
    for (const QString &profile : {ProfileCustom, ProfileConsolas12}) {
        Fixture f;
        f.write(Header + QStringLiteral("Profile=%1\n%2\nLSSingle=8\n").arg(profile, keys));
        TParamRec rec;
        LoadParams(rec, f.context());
        QCOMPARE(rec.ProfileDpi, dpi);
        if (profile == ProfileCustom)
            QCOMPARE(rec.LSSingle, 8); // the record keeps the values as written
        // Written on every save, whichever profile is active.
        rec.ProfileDpi = dpi == 0 ? 300 : 0;
        SaveParams(rec, f.context());
        const IniFile ini(f.path());
        QCOMPARE(ini.readInteger(QStringLiteral("Options"), QStringLiteral("ProfileDpi"), -1), rec.ProfileDpi);
        // LSSingle 8 is still in the file even under Consolas 12, since a save under a built-in
        // profile leaves custom keys alone.
        QCOMPARE(ini.readInteger(QStringLiteral("Options"), QStringLiteral("LSSingle"), -1), 8);
    }
}

void TestSettings::controlCodesKey_data()
{
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("codes");
    QTest::newRow("missing") << "" << "auto";
    QTest::newRow("escp") << "ControlCodes=escp" << "escp";
    QTest::newRow("zorv") << "ControlCodes=zorv" << "zorv";
    // The value is trimmed and lower-cased.
    QTest::newRow("case and blanks") << "ControlCodes= ESCP9 " << "escp9";
    // What the value means is the printer languages' business (an unknown
    // one reads as auto there); the store keeps it, so that a language of a
    // later version survives a save by this one.
    QTest::newRow("unknown kept") << "ControlCodes=PCL" << "pcl";
    // Empty reads like missing: auto.
    QTest::newRow("empty") << "ControlCodes=" << "auto";
}

void TestSettings::controlCodesKey()
{
    QFETCH(QString, keys);
    QFETCH(QString, codes);
    Fixture f;
    f.write(Header + QStringLiteral("Profile=%1\n%2\n").arg(ProfileConsolas12, keys));
    TParamRec rec;
    LoadParams(rec, f.context());
    QCOMPARE(rec.ControlCodes, codes);
    // Written on every save, whichever profile is active.
    rec.ControlCodes = codes == QLatin1String("escp") ? QStringLiteral("zorv") : QStringLiteral("escp");
    SaveParams(rec, f.context());
    const IniFile ini(f.path());
    QCOMPARE(ini.readString(QStringLiteral("Options"), QStringLiteral("ControlCodes"), QString()), rec.ControlCodes);
}

void TestSettings::scalePixels_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<int>("expected");
    const int max = std::numeric_limits<qint32>::max();
    const int min = std::numeric_limits<qint32>::min();
    // The result is value × to / from, rounded to the nearest integer with halves to even.
    QTest::newRow("600 to 600 unchanged") << -21 << 600 << 600 << -21;
    QTest::newRow("600 to 300") << 8 << 600 << 300 << 4;
    // -21 × 300 / 600 = -10.5, between -11 and -10, so it rounds to -10, the even one.
    QTest::newRow("-10.5 to even") << -21 << 600 << 300 << -10;
    QTest::newRow("-5.5 to even") << -11 << 600 << 300 << -6;
    QTest::newRow("2.5 to even") << 5 << 600 << 300 << 2;
    QTest::newRow("1.5 to even") << 3 << 600 << 300 << 2;
    QTest::newRow("1.2 down") << 2 << 600 << 360 << 1;
    // -1 × 1000 / 600 ≈ -1.67, nearest -2.
    QTest::newRow("-1.67 to nearest") << -1 << 600 << 1000 << -2;
    QTest::newRow("600 to 1200 doubles") << -14 << 600 << 1200 << -28;
    QTest::newRow("300 to 600") << 7 << 300 << 600 << 14;
    // A resolution of 0 on either side returns the value unchanged.
    QTest::newRow("from 0: as it is") << 20 << 0 << 300 << 20;
    QTest::newRow("no resolution: as it is") << 20 << 600 << 0 << 20;
    // max × 9600 does not fit in 32 bits, so the result is clamped to the int range rather than
    // wrapping.
    QTest::newRow("large stays in range") << max << 1 << 9600 << max;
    QTest::newRow("large negative stays in range") << min << 1 << 9600 << min;
}

void TestSettings::scalePixels()
{
    QFETCH(int, value);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(int, expected);
    QCOMPARE(ScaleProfilePixels(value, from, to), expected);
}

void TestSettings::profilePixels_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<int>("profileDpi");
    QTest::addColumn<int>("dpiX");
    QTest::addColumn<int>("dpiY");
    // Offsets are scaled by the horizontal resolution, spacings by the vertical one.
    QTest::addColumn<QList<int>>("pixels"); // Offset, OffsetA, OffsetE, OffsetQ, LSSingle, LSHalf
    const QString custom = ProfileCustom, builtIn = ProfileZorvPrn1008;
    // The record holds the "ZorvPrn 1.0.0.8" values: 2, -6, -21, 20, 8, -14.
    QTest::newRow("600 dpi: as written") << custom << 600 << 600 << 600 << QList<int>{2, -6, -21, 20, 8, -14};
    QTest::newRow("300 dpi: halved") << custom << 600 << 300 << 300 << QList<int>{1, -3, -10, 10, 4, -7};
    QTest::newRow("1200 dpi: doubled") << custom << 600 << 1200 << 1200 << QList<int>{4, -12, -42, 40, 16, -28};
    // Worked: 300 dpi across halves the offsets (-21 becomes -10, half to even), while 1200 down
    // doubles the spacings (8 becomes 16, -14 becomes -28).
    QTest::newRow("extras across, spacings down")
        << custom << 600 << 300 << 1200 << QList<int>{1, -3, -10, 10, 16, -28};
    QTest::newRow("ProfileDpi 0: printer pixels") << custom << 0 << 300 << 300 << QList<int>{2, -6, -21, 20, 8, -14};
    // A custom profile tuned at 300 dpi is doubled when printed at 600.
    QTest::newRow("custom tuned at 300, printed at 600")
        << custom << 300 << 600 << 600 << QList<int>{4, -12, -42, 40, 16, -28};
    // A ProfileDpi above the accepted range is taken as 600, so printing at 300 halves.
    QTest::newRow("absurd ProfileDpi counts as 600")
        << custom << 20000 << 300 << 300 << QList<int>{1, -3, -10, 10, 4, -7};
    // A built-in profile printed at 600 dpi is not doubled though ProfileDpi says 300, and with
    // ProfileDpi 0 it is not halved at 300.
    QTest::newRow("built-in profiles are 600-dpi values")
        << builtIn << 300 << 600 << 600 << QList<int>{2, -6, -21, 20, 8, -14};
    QTest::newRow("built-in with ProfileDpi 0") << builtIn << 0 << 300 << 300 << QList<int>{2, -6, -21, 20, 8, -14};
}

void TestSettings::profilePixels()
{
    QFETCH(QString, profile);
    QFETCH(int, profileDpi);
    QFETCH(int, dpiX);
    QFETCH(int, dpiY);
    QFETCH(QList<int>, pixels);
    TParamRec rec;
    // The preset is applied first. Profile and ProfileDpi are set afterwards, so the offsets and
    // spacings stay the preset's.
    ApplyPreset(rec, PresetZorvPrn1008);
    rec.Profile = profile;
    rec.ProfileDpi = profileDpi;
    const TProfilePixels px = ProfilePixelsFor(rec, dpiX, dpiY);
    QCOMPARE(QList<int>({px.Offset, px.OffsetA, px.OffsetE, px.OffsetQ, px.LSSingle, px.LSHalf}), pixels);
}

void TestSettings::kamenickySurvives()
{
    Fixture f;
    // No [Program] section, so loading migrates the file.
    f.write(QStringLiteral("[Options]\nKamenicky=1\n"));
    TParamRec rec;
    LoadParams(rec, f.context()); // migrates and rewrites
    QCOMPARE(rec.Kamenicky, true);
    // Kamenicky is turned off in the record and saved again, yet the reload is still on: saves
    // leave the file's Kamenicky line as it is and never add a second one.
    SaveParams(rec, f.context());
    rec.Kamenicky = false;
    SaveParams(rec, f.context());
    TParamRec again;
    LoadParams(again, f.context());
    QCOMPARE(again.Kamenicky, true);
    QCOMPARE(f.read().count(QStringLiteral("Kamenicky")), 1);

    // Only editing the file changes it: removing the line turns it off on the next load.
    f.write(f.read().remove(QStringLiteral("Kamenicky=1\n")));
    TParamRec off;
    LoadParams(off, f.context());
    QCOMPARE(off.Kamenicky, false);
}

void TestSettings::unknownKeysAndCommentsSurvive()
{
    Fixture f;
    // A comment before any section, a key this program does not know, a blank line and a section
    // of its own, all of which a save must keep.
    f.write(QStringLiteral("; written by hand\n[Options]\nDriveC=/srv/dos/c\nPrinter=Laser A\n\n[Extra]\nkey=value\n"));
    TParamRec rec;
    LoadParams(rec, f.context());
    SaveParams(rec, f.context());
    const QString text = f.read();
    QVERIFY(text.startsWith(QStringLiteral("; written by hand\n")));
    QVERIFY(text.contains(QStringLiteral("DriveC=/srv/dos/c")));
    QVERIFY(text.contains(QStringLiteral("[Extra]\nkey=value")));
    QCOMPARE(text.count(QStringLiteral("[Options]")), 1);
    // Printer was already in the file; the save updates that line instead of appending a second
    // one.
    QCOMPARE(text.count(QStringLiteral("Printer=")), 1);
    // New keys of [Options] stay in [Options], before [Extra].
    QVERIFY(text.indexOf(QStringLiteral("Minimalize=1")) < text.indexOf(QStringLiteral("[Extra]")));
}

void TestSettings::printerNamesRoundTrip()
{
    Fixture f;
    // A name with quotes, a comma and a semicolon, which must come back as written.
    const QString name = QStringLiteral("Tlačiareň \"účtovníctvo\", 2. poschodie; č. 5");
    TParamRec rec;
    // The PDF queue name contains '=' and a comma; it is installed and has PDF in its name, so
    // repair keeps it.
    const QString pdf = QStringLiteral("PDF =, ľščť");
    // No file yet, so the printer is the current one, index 0.
    LoadParams(rec, f.context({name, pdf}, 0));
    QCOMPARE(rec.Printer, name);
    rec.vPrinterPDF = pdf;
    SaveParams(rec, f.context({name, pdf}, 0));
    TParamRec again;
    LoadParams(again, f.context({name, pdf}, 0));
    QCOMPARE(again.Printer, name);
    QCOMPARE(again.vPrinterPDF, QStringLiteral("PDF =, ľščť"));
}

void TestSettings::failedSaveKeepsOldFile()
{
    // A full disk, made with a file-size limit so that it works as root too.
    Fixture f;
    TParamRec rec;
    LoadParams(rec, f.context());
    const QString before = f.read();
    // The old file is already larger than the 100-byte limit below, so the new content cannot be
    // written within it.
    QVERIFY(before.size() > 200);
    // A 4000-character face makes the new content far larger than the limit as well.
    rec.FontName = QString(4000, u'x');
    struct rlimit old;
    getrlimit(RLIMIT_FSIZE, &old);
    struct rlimit tiny = old;
    tiny.rlim_cur = 100;
    // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of killing the test
    // process.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &tiny);
    bool failed = false;
    try {
        SaveParams(rec, f.context());
    } catch (const ESettings &e) {
        failed = true;
        QVERIFY(e.message().contains(f.path()));
    }
    // The limit and the signal are restored before any check, so a failing QVERIFY cannot leave
    // them in force for later tests.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    QVERIFY(failed);
    // The old file is unchanged byte for byte.
    QCOMPARE(f.read(), before);
    // Nothing is left beside the settings file after the failed save.
    QCOMPARE(QDir(f.dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("zorvprinter.ini")});
}

void TestSettings::readOnlyFolder()
{
    // Root is not stopped by folder permissions, so the save would succeed.
    if (geteuid() == 0)
        QSKIP("root writes into read-only folders");
    Fixture f;
    TParamRec rec;
    LoadParams(rec, f.context());
    const QString before = f.read();
    // Without write permission on the folder the save must throw ESettings.
    QFile::setPermissions(f.dir.path(), QFile::ReadOwner | QFile::ExeOwner);
    QVERIFY_THROWS_EXCEPTION(ESettings, SaveParams(rec, f.context()));
    // Write permission is restored so QTemporaryDir can remove the folder, and before the
    // comparison.
    QFile::setPermissions(f.dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QCOMPARE(f.read(), before);
}

void TestSettings::realCupsList()
{
    // Printer reads the printers actually installed and the current one, from CUPS when it is
    // available.
    Printer printer;
    Fixture f;
    // "Gone" is not an installed queue, and the empty PDF printer must be repaired.
    f.write(Header + QStringLiteral("Printer=Gone\nvPrinterPDF=\n"));
    TParamRec rec;
    LoadParams(rec, f.context(printer.printers(), printer.printerIndex()));
    QCOMPARE(rec.vPrinterPDF, SaveAsPdfPrinter); // also where CUPS queues hold PDF in their names
    if (test::withCups())
        QCOMPARE(rec.Printer, QString(test::Queue600)); // the scheduler's default
    else
        QCOMPARE(rec.Printer, QStringLiteral("Gone"));
}

void TestSettings::showSettingsCommand()
{
    Fixture f;
    // No [Program] section: this is an earlier generation file with the Courier New 12 pair of
    // offsets and a printer that is not installed.
    f.write(QStringLiteral("[Options]\nOffsetA=-6\nOffsetE=-22\nKamenicky=1\nPrinter=Gone\n"));
    const QString before = f.read();
    QProcess p;
    p.start(test::programPath(), {QStringLiteral("--show-settings"), QStringLiteral("--dir"), f.dir.path()});
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 0);
    const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    // One line per setting, Kamenicky included, with ControlCodes second to last and SettleSeconds
    // last.
    QCOMPARE(lines.size(), 34);
    QCOMPARE(lines.first(), QStringLiteral("LineLeft=10"));
    QCOMPARE(lines.at(3), QStringLiteral("FontSize=12")); // Courier New 12 through the migration
    QVERIFY(lines.contains(QStringLiteral("Profile=Vlastný")));
    QVERIFY(lines.contains(QStringLiteral("Kamenicky=1")));
    QVERIFY(lines.contains(QStringLiteral("vPrinterPDF=Uložiť ako PDF")));
    QVERIFY(lines.contains(QStringLiteral("ProfileDpi=600")));
    QCOMPARE(lines.at(32), QStringLiteral("ControlCodes=auto"));
    QCOMPARE(lines.last(), QStringLiteral("SettleSeconds=10"));
    // The file is left unchanged even though loading it for the settings would migrate it.
    QCOMPARE(f.read(), before); // never written, even though it would be migrated

    p.start(test::programPath(), {QStringLiteral("--show-settings"), QStringLiteral("--no-such-option")});
    QVERIFY(p.waitForFinished(30000));
    // 2 marks a bad command line, as opposed to the settings being printed with exit code 0.
    QCOMPARE(p.exitCode(), 2);
    // The reason, and where the options are listed.
    QVERIFY(p.readAllStandardError().contains("Zoznam volieb vypíše zorvprinter --help."));
}

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
