// The printer languages' registry: what it lists, how "auto" tells a
// report's language from its first bytes, how the ControlCodes setting and
// --codes are read, and that the settings check, --help and --codes all
// follow the list.
#include "languages/registry.h"
#include "reportfixture.h"
#include "testsupport.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace zorv;
using namespace zorv::test;

namespace {

struct Output {
    int exitCode = -1;
    QString text;
};

Output runProgram(const QStringList &args)
{
    QProcess p;
    p.start(programPath(), args);
    Output out;
    if (!p.waitForFinished(60000))
        return out;
    out.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    out.text = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
    return out;
}

} // namespace

class TestLanguages : public QObject {
    Q_OBJECT

private slots:
    void listed();
    void controlCodesValues_data();
    void controlCodesValues();
    void automatic_data();
    void automatic();
    void unreadableReportGoesToTheFirst();
    void settingsProblems();
    void commandLine_data();
    void commandLine();
};

void TestLanguages::listed()
{
    // Our own codes first (they read what no other language claims), then
    // the Epson printers, each with its id and its name in the dialog.
    QStringList entries;
    for (const PrinterLanguage *language : PrinterLanguages())
        entries << language->id() + u'=' + language->label();
    QCOMPARE(entries,
             QStringList({"zorv=ZorvPrinter", "escp=Epson ESC/P (24 ihličiek)", "escp9=Epson ESC/P (9 ihličiek)"}));
    for (const PrinterLanguage *language : PrinterLanguages())
        QCOMPARE(FindPrinterLanguage(language->id()), language);
    QCOMPARE(FindPrinterLanguage(QStringLiteral("auto")), nullptr);
    QCOMPARE(FindPrinterLanguage(QStringLiteral("ESCP")), nullptr);
}

void TestLanguages::controlCodesValues_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("effective");
    QTest::addColumn<bool>("option"); // taken by --codes as it is
    QTest::newRow("auto") << "auto"
                          << "auto" << true;
    QTest::newRow("zorv") << "zorv"
                          << "zorv" << true;
    QTest::newRow("escp") << "escp"
                          << "escp" << true;
    QTest::newRow("escp9") << "escp9"
                           << "escp9" << true;
    QTest::newRow("case and blanks") << " Escp9 "
                                     << "escp9" << false;
    QTest::newRow("unknown") << "pcl"
                             << "auto" << false;
    QTest::newRow("empty") << ""
                           << "auto" << false;
}

void TestLanguages::controlCodesValues()
{
    QFETCH(QString, stored);
    QFETCH(QString, effective);
    QFETCH(bool, option);
    QCOMPARE(EffectiveControlCodes(stored), effective);
    QCOMPARE(IsControlCodesValue(stored), option);
}

void TestLanguages::automatic_data()
{
    // The first bytes of a report, and the language "auto" reads it with.
    QTest::addColumn<QByteArray>("report");
    QTest::addColumn<QString>("language");
    QTest::newRow("plain text") << QByteArray("Zostava\r\n\x0cStrana 2\r\n") << "zorv";
    QTest::newRow("ours") << QByteArray("\x02Tu\x02\r\n\x0c\x05x\x05") << "zorv";
    QTest::newRow("ours, landscape") << QByteArray("\x15Na \x9a\xa1rku\r\n") << "zorv";
    QTest::newRow("ESC E") << E("E") +
                                  "Mesa\x9f"
                                  "n\xa0 zostava" +
                                  E("F") + "\r\n"
                           << "escp";
    QTest::newRow("ESC at the very end") << QByteArray("text\r\n\x1b") << "zorv";
    QTest::newRow("ESC before a non-command") << QByteArray("a\x1b\x80"
                                                            "b\x1b"
                                                            "y")
                                              << "zorv";
    QTest::newRow("ESC far into a long report") << QByteArray(300 * 1024 - 1, 'x') + E("@") << "escp";
    // Epson's shift codes alone: a condensed listing (SI), a double-width
    // heading (SO), back to 10 cpi (DC2). Our codes know none of them.
    QTest::newRow("SI, DC2 and FF only") << "\x0f" + QByteArray(132, 'x') + "\r\n\x12\x0c"
                                         << "escp";
    QTest::newRow("SO heading only") << QByteArray("\x0eSPOLU\r\nriadok\r\n") << "escp";
    QTest::newRow("SI beside our bold") << QByteArray("\x0fx\x02tu\x02\r\n") << "zorv";
    // Commands only 9-pin printers know.
    QTest::newRow("ESC * 5: 72 x 72 dpi") << E("A", {8}) + E("*", {5, 2, 0, 0xFF, 0x81}) + "\r\n"
                                          << "escp9";
    QTest::newRow("ESC * 7: 144 x 72 dpi") << E("*", {7, 1, 0, 0x18}) << "escp9";
    QTest::newRow("ESC ^: nine-dot columns") << E("^", {0, 1, 0, 0xFF, 0x80}) << "escp9";
    // The same bytes inside the data of a 24-pin bit image are dots.
    QTest::newRow("ESC * 5 as dots of ESC * 39") << E("*", {39, 2, 0}) + QByteArray("\x1b*\x05\x00\x00\x00") + "\r\n"
                                                 << "escp";
    QTest::newRow("ESC ^ as raster dots") << E(".", {0, 10, 10, 1, 24, 0}) + QByteArray("\x1b^\x00") + "\r\n"
                                          << "escp";
    // Eight-dot graphics with ESC J: the bytes a 9-pin and a 24-pin printer
    // get alike; without a 9-pin command they go to the 24-pin one.
    QTest::newRow("ESC * 1 and ESC J 24") << E("*", {1, 1, 0, 0xFF}) + E("J", {24}) << "escp";
}

void TestLanguages::automatic()
{
    QFETCH(QByteArray, report);
    QFETCH(QString, language);
    QCOMPARE(LanguageOfBytes(report).id(), language);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ZOSTAVA.TXT"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(report);
    f.close();
    // The file says the same, and a setting of one language wins over it.
    QCOMPARE(ChooseLanguage(path, QStringLiteral("auto")).id(), language);
    QCOMPARE(ChooseLanguage(path, QStringLiteral("something else")).id(), language);
    for (const PrinterLanguage *other : PrinterLanguages())
        QCOMPARE(ChooseLanguage(path, other->id()).id(), other->id());
}

void TestLanguages::unreadableReportGoesToTheFirst()
{
    // So that its load tells why it cannot be read.
    QTemporaryDir dir;
    QCOMPARE(ChooseLanguage(dir.filePath(QStringLiteral("MISSING.TXT")), QStringLiteral("auto")).id(),
             PrinterLanguages().front()->id());
}

void TestLanguages::settingsProblems()
{
    TParamRec rec;
    ApplyPreset(rec, PresetZorvPrn1008);
    rec.Profile = ProfileZorvPrn1008;
    QVERIFY(SettingsProblems(rec).isEmpty());
    rec.ControlCodes = QStringLiteral(" ESCP9 ");
    QVERIFY(SettingsProblems(rec).isEmpty());
    rec.ControlCodes = QStringLiteral("pcl");
    const QStringList problems = SettingsProblems(rec);
    QCOMPARE(problems.size(), 1);
    QVERIFY2(problems.front().contains(QStringLiteral("ControlCodes=pcl")) &&
                 problems.front().contains(QStringLiteral("auto")),
             qPrintable(problems.front()));
}

void TestLanguages::commandLine_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("ini"); // zorvprinter.ini's [Options]
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("expected"); // in stdout or stderr
    QTest::newRow("help lists every language")
        << QStringList{"--help"} << QString() << 0
        << QStringList{"--codes KÓDY", "auto      podľa zostavy", "zorv      ZorvPrinter",
                       "escp      Epson ESC/P (24 ihličiek)", "escp9     Epson ESC/P (9 ihličiek)"};
    QTest::newRow("bad value") << QStringList{"--render", "X.TXT", "--pdf", "x.pdf", "--codes", "pcl"} << QString() << 2
                               << QStringList{"Voľba --codes je auto, zorv, escp alebo escp9."};
    QTest::newRow("upper case is no value") << QStringList{"--show-settings", "--codes", "ESCP"} << QString() << 2
                                            << QStringList{"auto, zorv, escp alebo escp9"};
    QTest::newRow("9 pins taken") << QStringList{"--show-settings", "--codes", "escp9"} << QString() << 0
                                  << QStringList{"ControlCodes=escp9"};
    QTest::newRow("the setting without it")
        << QStringList{"--show-settings"} << QString() << 0 << QStringList{"ControlCodes=auto"};
    QTest::newRow("a value of no language shown as it acts")
        << QStringList{"--show-settings"} << "ControlCodes=pcl" << 0 << QStringList{"ControlCodes=auto"};
    QTest::newRow("watch takes it") << QStringList{"--watch", "--codes", "escp", "--pdf", "x.pdf"} << QString() << 2
                                    << QStringList{"--dir, --printer, --codes a --settle"};
}

void TestLanguages::commandLine()
{
    QFETCH(QStringList, args);
    QFETCH(QString, ini);
    QFETCH(int, exitCode);
    QFETCH(QStringList, expected);
    QTemporaryDir dir;
    if (!ini.isEmpty()) {
        QFile f(dir.filePath(QStringLiteral("zorvprinter.ini")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[Options]\n" + ini.toUtf8() + "\n");
    }
    const Output out = runProgram(args << QStringLiteral("--dir") << dir.path());
    QCOMPARE(out.exitCode, exitCode);
    for (const QString &text : expected)
        QVERIFY2(out.text.contains(text), qPrintable(out.text));
}

QTEST_GUILESS_MAIN(TestLanguages)
#include "tst_languages.moc"
