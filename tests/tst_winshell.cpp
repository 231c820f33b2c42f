// Shell folders on XDG and shortcuts as freedesktop desktop entries.
#include "desktopentry.h"
#include "settings/startupentry.h"
#include "settings/winshell.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using namespace zorv;
using namespace zorv::test;

namespace {

// A temporary home for the XDG folders of one test.
struct XdgHome {
    // The temporary folder is removed with its contents when the helper goes out of scope, so each
    // test starts with no autostart or application entries left over from an earlier test.
    QTemporaryDir dir;
    // Only the two variables are set here; neither the config nor the data folder is created. The
    // folder-path test relies on this when it expects the autostart folder to be missing at first.
    // The variables stay set after the helper is gone, so every test that touches shell folders
    // makes its own helper first.
    XdgHome()
    {
        qputenv("XDG_CONFIG_HOME", config().toLocal8Bit());
        qputenv("XDG_DATA_HOME", data().toLocal8Bit());
    }
    QString config() const { return dir.filePath(QStringLiteral("config")); }
    QString data() const { return dir.filePath(QStringLiteral("data")); }
    // This is the folder the tests expect the "Startup" shell folder to resolve to.
    QString autostart() const { return config() + QStringLiteral("/autostart"); }
};

} // namespace

class TestWinShell : public QObject {
    Q_OBJECT

private slots:
    void folderIdByName_data();
    void folderIdByName();
    void folderPaths();
    void createShortcut_data();
    void createShortcut();
    void argumentsRoundTrip_data();
    void argumentsRoundTrip();
    void rewriteKeepsEverythingElse();
    void fieldsRoundTrip();
    void failures();
    void startupEntry_data();
    void startupEntry();
    void startupEntryKeepsWhatItFinds();
};

// Names must match a table entry exactly, letter case included. "startup" and the prefix "Start"
// both give -1, as the empty name does. "Templates" is checked because it is the last entry.
void TestWinShell::folderIdByName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("id");
    QTest::newRow("Startup") << "Startup" << 7;
    QTest::newRow("Common Startup") << "Common Startup" << 24;
    QTest::newRow("Desktop") << "Desktop" << 0;
    QTest::newRow("Desktop Directory") << "Desktop Directory" << 16;
    QTest::newRow("last row") << "Templates" << 21;
    QTest::newRow("letter case counts") << "startup" << -1;
    QTest::newRow("no partial match") << "Start" << -1;
    QTest::newRow("empty") << "" << -1;
}

void TestWinShell::folderIdByName()
{
    QFETCH(QString, name);
    QFETCH(int, id);
    QCOMPARE(FolderIdByName(name), id);
}

// Resolving the start-up folder without create only names the path; a second call with create
// makes the folder. Folders with no Linux counterpart, such as "Printers" and "Cookies", and names
// outside the table all give an empty string even when create is true.
void TestWinShell::folderPaths()
{
    XdgHome home;
    // Without create the start-up folder is named, not made.
    QCOMPARE(FolderPathByName(QStringLiteral("Startup"), false), home.autostart());
    QVERIFY(!QFileInfo::exists(home.autostart()));
    QCOMPARE(FolderPathByName(QStringLiteral("Startup"), true), home.autostart());
    QVERIFY(QFileInfo(home.autostart()).isDir());

    QCOMPARE(FolderPathByName(QStringLiteral("Programs"), false), home.data() + QStringLiteral("/applications"));
    // Id 26 resolves to the XDG data home itself, while "Programs" resolves to its applications
    // subfolder.
    QCOMPARE(FolderPathById(26, false), home.data());
    // Folders a Linux desktop does not keep, and names outside the table.
    QCOMPARE(FolderPathByName(QStringLiteral("Printers"), true), QString());
    QCOMPARE(FolderPathByName(QStringLiteral("Cookies"), true), QString());
    QCOMPARE(FolderPathByName(QStringLiteral("startup"), true), QString());
    QCOMPARE(FolderPathById(-1, true), QString());
}

// Each target holds characters that an Exec line has to quote or escape: blanks, a dollar sign,
// parentheses, a double quote, a percent sign and a backslash. The expected working directory is
// the target's parent folder, which for "/zorvprinter" is the root "/".
void TestWinShell::createShortcut_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("workingDirectory");
    QTest::newRow("plain") << "/opt/zorv/zorvprinter"
                           << "/opt/zorv";
    QTest::newRow("blanks and reserved characters") << "/home/jan/Zorv $Apps (2)/zorv\"printer"
                                                    << "/home/jan/Zorv $Apps (2)";
    QTest::newRow("percent and backslash") << "/srv/100% zorv\\x/zorvprinter"
                                           << "/srv/100% zorv\\x";
    QTest::newRow("root folder") << "/zorvprinter"
                                 << "/";
}

// The shortcut is created with an empty description and no arguments. Reading it back must give an
// empty Arguments, Description and IconLocation, ShowCmd 1 and HotKey 0, and the file must carry
// no Comment key at all.
void TestWinShell::createShortcut()
{
    QFETCH(QString, target);
    QFETCH(QString, workingDirectory);
    XdgHome home;
    const QString path = CreateShortcut(target, QString(), FolderIdByName(QStringLiteral("Startup")),
                                        QStringLiteral("ZorvPrinter.desktop"));
    QCOMPARE(path, home.autostart() + QStringLiteral("/ZorvPrinter.desktop"));
    QString output;
    // On failure, the message shows whatever validDesktopEntry wrote into output.
    QVERIFY2(validDesktopEntry(path, &output), qPrintable(output));

    const TShellLinkInfo info = ReadShortcutInfo(path);
    QCOMPARE(info.PathName, target);
    QCOMPARE(info.WorkingDirectory, workingDirectory);
    QCOMPARE(info.Arguments, QString());
    QCOMPARE(info.Description, QString());
    QCOMPARE(info.IconLocation, QString());
    QCOMPARE(info.ShowCmd, 1);
    QCOMPARE(info.HotKey, quint16(0));
    QVERIFY(!readText(path).contains(QLatin1String("Comment=")));

    // A second shortcut of the same name replaces the first.
    CreateShortcut(QStringLiteral("/usr/bin/other"), QStringLiteral("Tlač zostáv"), 7,
                   QStringLiteral("ZorvPrinter.desktop"));
    const TShellLinkInfo again = ReadShortcutInfo(path);
    QCOMPARE(again.PathName, QStringLiteral("/usr/bin/other"));
    QCOMPARE(again.Description, QStringLiteral("Tlač zostáv"));
}

void TestWinShell::argumentsRoundTrip_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("--dir with blanks") << QStringList{"--dir", "/home/jan/DOS tlač"};
    QTest::newRow("quotes, dollar, backquote, backslash") << QStringList{"--dir", "/a \"b\" $HOME `x` \\y", "--x=1"};
    QTest::newRow("percent is no field code") << QStringList{"%f", "50%", "--dir=/p%20q"};
    QTest::newRow("empty argument") << QStringList{"", "a;b", "c|d"};
}

// Each argument is quoted on its own, and the quoted pieces are joined with single blanks into one
// argument string. Splitting the stored arguments back must give the original list, including an
// empty argument, a literal "%f" and the characters ";" and "|".
void TestWinShell::argumentsRoundTrip()
{
    QFETCH(QStringList, arguments);
    XdgHome home;
    QStringList quoted;
    for (const QString &a : arguments)
        quoted << QuoteExecArgument(a);
    const QString path = CreateShortcut(QStringLiteral("/opt/zorv/zorvprinter"), QString(), 7,
                                        QStringLiteral("ZorvPrinter.desktop"), quoted.join(u' '));
    QString output;
    QVERIFY2(validDesktopEntry(path, &output), qPrintable(output));
    const TShellLinkInfo info = ReadShortcutInfo(path);
    QStringList back;
    QVERIFY(SplitExecLine(info.Arguments, &back));
    QCOMPARE(back, arguments);
    QCOMPARE(info.PathName, QStringLiteral("/opt/zorv/zorvprinter"));
}

// The entry is written by hand with a leading comment line, a localized Name, keys the program
// does not know and a second group. After only the target and the working directory change, the
// file must match the original text in every other byte.
void TestWinShell::rewriteKeepsEverythingElse()
{
    XdgHome home;
    QDir().mkpath(home.autostart());
    const QString path = home.autostart() + QStringLiteral("/ZorvPrinter.desktop");
    const QString original = QStringLiteral("# written by hand\n"
                                            "[Desktop Entry]\n"
                                            "Type=Application\n"
                                            "Name=ZorvPrinter\n"
                                            "Name[sk]=Tlač DOS zostáv\n"
                                            "Exec=/old/copy/zorvprinter --dir \"/old/data\"\n"
                                            "TryExec=/old/copy/zorvprinter\n"
                                            "Path=/old/copy\n"
                                            "Comment=Tlač zostáv\n"
                                            "Icon=printer\n"
                                            "X-GNOME-Autostart-Delay=5\n"
                                            "X-ZorvPrinter-ShowCmd=7\n"
                                            "X-ZorvPrinter-HotKey=1617\n"
                                            "\n"
                                            "[Desktop Action Print]\n"
                                            "Name=Tlač\n"
                                            "Exec=/old/copy/zorvprinter --print\n");
    writeText(path, original);

    // The ShowCmd and HotKey values come from the X-ZorvPrinter- keys, and IconLocation from Icon.
    TShellLinkInfo info = ReadShortcutInfo(path);
    QCOMPARE(info.PathName, QStringLiteral("/old/copy/zorvprinter"));
    QCOMPARE(info.Arguments, QStringLiteral("--dir \"/old/data\""));
    QCOMPARE(info.ShowCmd, 7);
    QCOMPARE(info.HotKey, quint16(1617));
    QCOMPARE(info.IconLocation, QStringLiteral("printer"));

    info.PathName = QStringLiteral("/new/copy/zorvprinter");
    info.WorkingDirectory = QStringLiteral("/new/copy");
    WriteShortcutInfo(path, info);

    // Only Exec, TryExec (it follows the target) and Path changed.
    QString expected = original;
    // The trailing " --dir" keeps this replacement off the TryExec line and off the action's Exec
    // line, which ends in "--print". The Desktop Action group therefore stays as written, still
    // pointing at the old copy.
    expected.replace(QStringLiteral("Exec=/old/copy/zorvprinter --dir"),
                     QStringLiteral("Exec=/new/copy/zorvprinter --dir"));
    expected.replace(QStringLiteral("TryExec=/old/copy/zorvprinter"), QStringLiteral("TryExec=/new/copy/zorvprinter"));
    expected.replace(QStringLiteral("Path=/old/copy"), QStringLiteral("Path=/new/copy"));
    QCOMPARE(readText(path), expected);

    const TShellLinkInfo back = ReadShortcutInfo(path);
    QCOMPARE(back.Arguments, info.Arguments);
    QCOMPARE(back.Description, QStringLiteral("Tlač zostáv"));
    QCOMPARE(back.ShowCmd, 7);
    QCOMPARE(back.HotKey, quint16(1617));
}

// Every field gets a value that differs from its default. The description starts with a blank and
// holds a tab and a newline, so it only survives the round trip if writing escapes it and reading
// unescapes it.
void TestWinShell::fieldsRoundTrip()
{
    XdgHome home;
    const QString path =
        CreateShortcut(QStringLiteral("/opt/zorv/zorvprinter"), QString(), 7, QStringLiteral("ZorvPrinter.desktop"));
    TShellLinkInfo info;
    info.PathName = QStringLiteral("/opt/zorv 2/zorvprinter");
    info.Arguments = QStringLiteral("--dir \"/srv/dos data\"");
    info.Description = QStringLiteral(" Tlač\tzostáv\nDOS");
    info.WorkingDirectory = QStringLiteral("/opt/zorv 2");
    info.IconLocation = QStringLiteral("/opt/zorv 2/zorvprinter.svg");
    info.IconIndex = 3;
    info.ShowCmd = 3;
    info.HotKey = 0x0641;
    WriteShortcutInfo(path, info);
    QString output;
    QVERIFY2(validDesktopEntry(path, &output), qPrintable(output));
    const TShellLinkInfo back = ReadShortcutInfo(path);
    QCOMPARE(back.PathName, info.PathName);
    QCOMPARE(back.Arguments, info.Arguments);
    QCOMPARE(back.Description, info.Description);
    QCOMPARE(back.WorkingDirectory, info.WorkingDirectory);
    QCOMPARE(back.IconLocation, info.IconLocation);
    QCOMPARE(back.IconIndex, info.IconIndex);
    QCOMPARE(back.ShowCmd, info.ShowCmd);
    QCOMPARE(back.HotKey, info.HotKey);

    // Back to the defaults: their keys go away again.
    WriteShortcutInfo(path, TShellLinkInfo{info.PathName});
    const QString text = readText(path);
    QVERIFY(!text.contains(QLatin1String("X-ZorvPrinter-")));
    QVERIFY(!text.contains(QLatin1String("Comment=")));
    QVERIFY(!text.contains(QLatin1String("Icon=")));
}

// Each bad input must throw EShell. A failed write to a missing file must not create that file.
// The files that fail to read are one without a group header, one without Exec, and one whose Exec
// has a quote that is never closed.
void TestWinShell::failures()
{
    XdgHome home;
    QDir().mkpath(home.autostart());
    const QString missing = home.autostart() + QStringLiteral("/missing.desktop");
    QVERIFY_THROWS_EXCEPTION(EShell, ReadShortcutInfo(missing));
    QVERIFY_THROWS_EXCEPTION(EShell, WriteShortcutInfo(missing, TShellLinkInfo{QStringLiteral("/x")}));
    QVERIFY(!QFileInfo::exists(missing));

    const QString notEntry = home.autostart() + QStringLiteral("/text.desktop");
    writeText(notEntry, QStringLiteral("just text\n"));
    QVERIFY_THROWS_EXCEPTION(EShell, ReadShortcutInfo(notEntry));
    const QString noExec = home.autostart() + QStringLiteral("/noexec.desktop");
    writeText(noExec, QStringLiteral("[Desktop Entry]\nType=Application\nName=X\n"));
    QVERIFY_THROWS_EXCEPTION(EShell, ReadShortcutInfo(noExec));
    const QString openQuote = home.autostart() + QStringLiteral("/quote.desktop");
    writeText(openQuote, QStringLiteral("[Desktop Entry]\nType=Application\nName=X\nExec=\"/opt/a b\n"));
    QVERIFY_THROWS_EXCEPTION(EShell, ReadShortcutInfo(openQuote));

    // A start-up folder that cannot be made: the failure is reported, not
    // passed over as a saved shortcut.
    writeText(home.dir.filePath(QStringLiteral("file")), QStringLiteral("x"));
    // The config home now lies under a regular file named "file", so the autostart folder below it
    // cannot be made.
    qputenv("XDG_CONFIG_HOME", home.dir.filePath(QStringLiteral("file/config")).toLocal8Bit());
    QVERIFY_THROWS_EXCEPTION(EShell, CreateShortcut(QStringLiteral("/opt/zorv/zorvprinter"), QString(), 7,
                                                    QStringLiteral("ZorvPrinter.desktop")));
}

void TestWinShell::startupEntry_data()
{
    // The program's start-up entry, without any dialog: made, recognised as
    // ours only for the same program on the same program folder, removed.
    QTest::addColumn<QString>("dirOption"); // relative to the home; empty: no --dir
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("the executable's own folder") << "" << QStringList();
    QTest::newRow("--dir the executable's folder") << "prog" << QStringList();
    QTest::newRow("--dir another folder") << "dos data" << QStringList{"--dir", "@"};
}

// The executable is a one-line shell script. The start-up folder does not exist yet, yet
// folderUsable must still report true.
void TestWinShell::startupEntry()
{
    QFETCH(QString, dirOption);
    QFETCH(QStringList, arguments);
    XdgHome home;
    const QString exe = home.dir.filePath(QStringLiteral("prog/zorvprinter"));
    QDir().mkpath(QFileInfo(exe).absolutePath());
    writeText(exe, QStringLiteral("#!/bin/sh\n"));
    StartupEntry::Where where;
    where.startupFolder = home.autostart(); // missing yet: made on demand
    where.executablePath = exe;
    where.programFolder = dirOption.isEmpty() ? QFileInfo(exe).absolutePath() : home.dir.filePath(dirOption);
    where.dirOption = dirOption.isEmpty() ? QString() : where.programFolder;
    const StartupEntry entry(where);
    QVERIFY(entry.folderUsable());
    QCOMPARE(entry.path(), home.autostart() + QStringLiteral("/ZorvPrinter.desktop"));
    // No entry file exists before apply, so the entry cannot count as ours.
    QVERIFY(!entry.isOurs());

    entry.apply(true);
    QVERIFY(entry.isOurs());
    QStringList expected{exe};
    for (const QString &a : std::as_const(arguments))
        expected << (a == QLatin1String("@") ? where.programFolder : a);
    QCOMPARE(execArguments(entry.path()), expected);
    // Another copy on another program folder does not count it as its own.
    StartupEntry::Where elsewhere = where;
    elsewhere.programFolder = elsewhere.dirOption = home.dir.filePath(QStringLiteral("inde"));
    QVERIFY(!StartupEntry(elsewhere).isOurs());

    entry.apply(false);
    QVERIFY(!QFileInfo::exists(entry.path()));
    QVERIFY(!entry.isOurs());
    // Removing an entry that is already gone must not throw.
    entry.apply(false); // nothing to remove: nothing fails
}

// The old entry points at another executable and carries "--dir /old/data", "-platform xcb", a
// Path and a delay key.
void TestWinShell::startupEntryKeepsWhatItFinds()
{
    // An entry of an older copy: re-pointed at this program, its other
    // arguments and keys kept, its --dir replaced.
    XdgHome home;
    const QString exe = home.dir.filePath(QStringLiteral("prog/zorvprinter"));
    QDir().mkpath(QFileInfo(exe).absolutePath());
    writeText(exe, QStringLiteral("#!/bin/sh\n"));
    QDir().mkpath(home.autostart());
    const QString file = home.autostart() + QStringLiteral("/ZorvPrinter.desktop");
    writeText(file, QStringLiteral("[Desktop Entry]\nType=Application\nName=ZorvPrinter\n"
                                   "Exec=/old/zorvprinter --dir /old/data -platform xcb\nPath=/old\n"
                                   "X-GNOME-Autostart-Delay=5\n"));
    const StartupEntry entry({home.autostart(), exe, QFileInfo(exe).absolutePath(), QString()});
    QVERIFY(!entry.isOurs());
    // This copy uses its own folder and no dirOption. After apply, Exec must become the executable
    // followed by "-platform xcb": the old --dir and its value are dropped and none is added. The
    // delay key must keep its value of 5.
    entry.apply(true);
    QVERIFY(entry.isOurs());
    QCOMPARE(execArguments(file), (QStringList{exe, QStringLiteral("-platform"), QStringLiteral("xcb")}));
    QCOMPARE(entryValue(readText(file), QStringLiteral("X-GNOME-Autostart-Delay")), QStringLiteral("5"));
}

// The slots run under a QCoreApplication, with no GUI application object.
QTEST_GUILESS_MAIN(TestWinShell)
#include "tst_winshell.moc"
