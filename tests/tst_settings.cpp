// The settings store: INI rules, profiles, migration, printer repair, saving.
#include "pageprinter/printer.h"
#include "settings/inifile.h"
#include "settings/params.h"
#include "testsupport.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

using namespace zorv;

namespace {

struct Fixture {
    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("zorvprinter.ini")); }
    void write(const QString &text) const
    {
        QFile f(path());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text.toUtf8());
    }
    QString read() const
    {
        QFile f(path());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    ParamsContext context(QStringList printers = {QStringLiteral("Laser A")}, int current = 0) const
    {
        ParamsContext c;
        c.iniPath = path();
        c.printers = std::move(printers);
        c.currentPrinter = current;
        c.version = QStringLiteral("2.3.0.0");
        return c;
    }
};

void compareProfile(const TParamRec &rec, const TProfileValues &p)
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

const QString Header = QStringLiteral("[Program]\nVersion=2.3.0.0\n[Options]\n");

} // namespace

class TestSettings : public QObject {
    Q_OBJECT

private slots:
    void integerRules_data();
    void integerRules();
    void noFile();
    void earlierGeneration_data();
    void earlierGeneration();
    void builtInProfileLeavesCustomKeys();
    void profileNameIsExact();
    void customProfileDefaults();
    void windowRules_data();
    void windowRules();
    void printerRepair_data();
    void printerRepair();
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
    QTest::addColumn<int>("expected"); // default is 77
    QTest::newRow("decimal") << "12" << 12;
    QTest::newRow("negative") << "-22" << -22;
    QTest::newRow("blanks around") << "  8 " << 8;
    QTest::newRow("0x") << "0x1F" << 31;
    QTest::newRow("0X") << "0X10" << 16;
    QTest::newRow("dollar") << "$ff" << 255;
    QTest::newRow("hex all bits") << "$FFFFFFFF" << -1;
    QTest::newRow("not a number") << "abc" << 77;
    QTest::newRow("trailing text") << "12pt" << 77;
    QTest::newRow("empty") << "" << 77;
    QTest::newRow("too large") << "99999999999" << 77;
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
    compareProfile(rec, PresetZorvPrn1008);
    QCOMPARE(rec.Profile, QStringLiteral("Vlastný"));
    QCOMPARE(rec.Maximize, true);
    QCOMPARE(rec.ZoomStart, 100);
    QCOMPARE(rec.Minimalize, true);
    QCOMPARE(rec.DirectPrint, false);
    QCOMPARE(rec.Kamenicky, false);
    QCOMPARE(rec.Printer, QStringLiteral("Laser A"));

    // The new file holds every key of both sections but Kamenicky.
    const IniFile ini(f.path());
    QCOMPARE(ini.state(), IniFile::State::Read);
    QCOMPARE(ini.readString(QStringLiteral("Program"), QStringLiteral("Version"), QString()), QStringLiteral("2.3.0.0"));
    for (const QString &line : FormatParams(rec)) {
        const QString key = line.section(u'=', 0, 0);
        QCOMPARE(ini.hasKey(QStringLiteral("Options"), key), key != QStringLiteral("Kamenicky"));
    }
    QVERIFY(f.read().contains(QStringLiteral("Profile=Vlastný")));
}

void TestSettings::earlierGeneration_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("courierPreset");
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
        compareProfile(rec, PresetCourierNew12);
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
    QCOMPARE(ini.readInteger(QStringLiteral("Options"), QStringLiteral("FontSize"), 0), courierPreset ? 12 : 14);
}

void TestSettings::builtInProfileLeavesCustomKeys()
{
    Fixture f;
    f.write(Header + QStringLiteral("Profile=Consolas 12\nFontName=Arial\nFontSize=20\nLSHalf=-3\n"));
    TParamRec rec;
    LoadParams(rec, f.context());
    compareProfile(rec, PresetConsolas12);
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
    f.write(Header + QStringLiteral("Profile=vlastný\nFontName=Arial\nFontSize=20\n"));
    TParamRec rec;
    LoadParams(rec, f.context());
    QCOMPARE(rec.Profile, QStringLiteral("vlastný"));
    // No profile matched: the profile fields keep their initial values.
    QCOMPARE(rec.FontName, QString());
    QCOMPARE(rec.FontSize, 0);
}

void TestSettings::customProfileDefaults()
{
    Fixture f;
    f.write(Header + QStringLiteral("Profile=Vlastný\nFontBoldQ=2\nFontSize=abc\nOffset=$10\nFontItalicQ=x\n"));
    TParamRec rec;
    LoadParams(rec, f.context());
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
    QTest::newRow("width 0") << "wWidth=0\nwHeight=500\nMaximize=0" << 0 << true;
    QTest::newRow("height -5") << "wWidth=900\nwHeight=-5\nMaximize=0" << 900 << true;
    QTest::newRow("narrow, not maximised") << "wWidth=500\nwHeight=400\nMaximize=0" << 690 << false;
    QTest::newRow("narrow, maximised") << "wWidth=500\nwHeight=400\nMaximize=1" << 500 << true;
    QTest::newRow("wide") << "wWidth=1000\nwHeight=700\nMaximize=0" << 1000 << false;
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
    const QStringList office{"Laser A", "My Pdf Writer", "Other PDF"};
    QTest::newRow("installed, other case") << "Printer=laser a\nvPrinterPDF=other pdf" << office << 1 << "laser a"
                                           << "other pdf";
    QTest::newRow("gone: the default") << "Printer=Old Laser" << office << 1 << "My Pdf Writer" << "My Pdf Writer";
    QTest::newRow("empty: the default") << "Printer=" << office << 0 << "Laser A" << "My Pdf Writer";
    QTest::newRow("Microsoft Print to PDF first")
        << "vPrinterPDF=Gone" << QStringList{"Laser A", "My Pdf Writer", "Microsoft Print to PDF"} << 0 << "Laser A"
        << "Microsoft Print to PDF";
    QTest::newRow("no PDF printer keeps the name") << "vPrinterPDF=Gone" << QStringList{"Laser A"} << 0 << "Laser A"
                                                   << "Gone";
    QTest::newRow("no printer at all") << "Printer=Laser B\nvPrinterPDF=Pdf B" << QStringList() << -1 << "Laser B"
                                       << "Pdf B";
    QStringList many;
    for (int i = 0; i < 300; ++i)
        many << QStringLiteral("Printer %1").arg(i);
    many << QStringLiteral("Late pdf");
    QTest::newRow("more than 256 printers") << "" << many << 5 << "Printer 5" << "Late pdf";
    QTest::newRow("comma and accents") << "Printer=Tlačiareň, 2. poschodie"
                                       << QStringList{"Laser A", "Tlačiareň, 2. poschodie"} << 0
                                       << "Tlačiareň, 2. poschodie" << "";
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

void TestSettings::kamenickySurvives()
{
    Fixture f;
    f.write(QStringLiteral("[Options]\nKamenicky=1\n"));
    TParamRec rec;
    LoadParams(rec, f.context()); // migrates and rewrites
    QCOMPARE(rec.Kamenicky, true);
    SaveParams(rec, f.context());
    rec.Kamenicky = false;
    SaveParams(rec, f.context());
    TParamRec again;
    LoadParams(again, f.context());
    QCOMPARE(again.Kamenicky, true);
    QCOMPARE(f.read().count(QStringLiteral("Kamenicky")), 1);

    f.write(f.read().remove(QStringLiteral("Kamenicky=1\n")));
    TParamRec off;
    LoadParams(off, f.context());
    QCOMPARE(off.Kamenicky, false);
}

void TestSettings::unknownKeysAndCommentsSurvive()
{
    Fixture f;
    f.write(QStringLiteral("; written by hand\n[Options]\nDriveC=/srv/dos/c\nPrinter=Laser A\n\n[Extra]\nkey=value\n"));
    TParamRec rec;
    LoadParams(rec, f.context());
    SaveParams(rec, f.context());
    const QString text = f.read();
    QVERIFY(text.startsWith(QStringLiteral("; written by hand\n")));
    QVERIFY(text.contains(QStringLiteral("DriveC=/srv/dos/c")));
    QVERIFY(text.contains(QStringLiteral("[Extra]\nkey=value")));
    QCOMPARE(text.count(QStringLiteral("[Options]")), 1);
    QCOMPARE(text.count(QStringLiteral("Printer=")), 1);
    // New keys of [Options] stay in [Options], before [Extra].
    QVERIFY(text.indexOf(QStringLiteral("Minimalize=1")) < text.indexOf(QStringLiteral("[Extra]")));
}

void TestSettings::printerNamesRoundTrip()
{
    Fixture f;
    const QString name = QStringLiteral("Tlačiareň \"účtovníctvo\", 2. poschodie; č. 5");
    TParamRec rec;
    LoadParams(rec, f.context({name}, 0));
    QCOMPARE(rec.Printer, name);
    rec.vPrinterPDF = QStringLiteral("PDF =, ľščť");
    SaveParams(rec, f.context({name}, 0));
    TParamRec again;
    LoadParams(again, f.context({name}, 0));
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
    QVERIFY(before.size() > 200);
    rec.FontName = QString(4000, u'x');
    struct rlimit old;
    getrlimit(RLIMIT_FSIZE, &old);
    struct rlimit tiny = old;
    tiny.rlim_cur = 100;
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &tiny);
    bool failed = false;
    try {
        SaveParams(rec, f.context());
    } catch (const ESettings &e) {
        failed = true;
        QVERIFY(e.message().contains(f.path()));
    }
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    QVERIFY(failed);
    QCOMPARE(f.read(), before);
    QCOMPARE(QDir(f.dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("zorvprinter.ini")});
}

void TestSettings::readOnlyFolder()
{
    if (geteuid() == 0)
        QSKIP("root writes into read-only folders");
    Fixture f;
    TParamRec rec;
    LoadParams(rec, f.context());
    const QString before = f.read();
    QFile::setPermissions(f.dir.path(), QFile::ReadOwner | QFile::ExeOwner);
    QVERIFY_THROWS_EXCEPTION(ESettings, SaveParams(rec, f.context()));
    QFile::setPermissions(f.dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QCOMPARE(f.read(), before);
}

void TestSettings::realCupsList()
{
    Printer printer;
    Fixture f;
    f.write(Header + QStringLiteral("Printer=Gone\nvPrinterPDF=\n"));
    TParamRec rec;
    LoadParams(rec, f.context(printer.printers(), printer.printerIndex()));
    if (test::withCups()) {
        QCOMPARE(rec.Printer, QString(test::Queue600));     // the scheduler's default
        QCOMPARE(rec.vPrinterPDF, QString(test::Queue300)); // the first whose name holds PDF
    } else {
        QCOMPARE(rec.Printer, QStringLiteral("Gone"));
        QCOMPARE(rec.vPrinterPDF, QString());
    }
}

void TestSettings::showSettingsCommand()
{
    Fixture f;
    f.write(QStringLiteral("[Options]\nOffsetA=-6\nOffsetE=-22\nKamenicky=1\nPrinter=Gone\n"));
    const QString before = f.read();
    QProcess p;
    p.start(test::programPath(), {QStringLiteral("--show-settings"), QStringLiteral("--dir"), f.dir.path()});
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 0);
    const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 31);
    QCOMPARE(lines.first(), QStringLiteral("LineLeft=10"));
    QCOMPARE(lines.at(3), QStringLiteral("FontSize=12")); // Courier New 12 through the migration
    QVERIFY(lines.contains(QStringLiteral("Profile=Vlastný")));
    QVERIFY(lines.contains(QStringLiteral("Kamenicky=1")));
    QCOMPARE(lines.last().section(u'=', 0, 0), QStringLiteral("vPrinterPDF"));
    QCOMPARE(f.read(), before); // never written, even though it would be migrated

    p.start(test::programPath(), {QStringLiteral("--show-settings"), QStringLiteral("--no-such-option")});
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 2);
    QVERIFY(p.readAllStandardError().contains("--dir"));
}

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
