// The about box and the system name it shows.
#include "ui/aboutbox.h"
#include "modalanswer.h"
#include "zorv/version.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace zorv;
using namespace zorv::test;

namespace {

// The text expected when the os-release path does not exist; versionText compares it whole, and
// aboutBox expects it after "OS: " at the end of the box's text.
const QString NotFound = QStringLiteral("Neznáma verzia operačného systému (súbor os-release nenájdený).");
// Expected both when PRETTY_NAME is present but empty and when it is absent, even if VERSION_ID is
// given.
const QString EmptyName = QStringLiteral("Neznáma verzia operačného systému (položka PRETTY_NAME je prázdna).");

// Writes the text as UTF-8 to a file named os-release in the temporary folder and returns that
// path. If the open fails, the path is still returned, so the test under way meets a missing file
// instead of stopping here.
QString writeOsRelease(const QTemporaryDir &dir, const QString &text)
{
    const QString path = dir.filePath(QStringLiteral("os-release"));
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(text.toUtf8());
    return path;
}

} // namespace

class TestAbout : public QObject {
    Q_OBJECT

private slots:
    // Runs before each test function and each data row. It gives WinCurrentVersion a marker that
    // none of the files holds, so rows expecting failure can prove that the global was left
    // untouched.
    void init() { WinCurrentVersion = QStringLiteral("previous"); }
    void versionText_data();
    void versionText();
    void recordFields();
    void aboutText();
    void aboutBox_data();
    void aboutBox();
};

void TestAbout::versionText_data()
{
    QTest::addColumn<QString>("file"); // empty: no file at all
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("version"); // WinCurrentVersion afterwards
    // The quotes around PRETTY_NAME are removed, VERSION_ID "12" becomes WinCurrentVersion, and
    // NAME plays no part in the result.
    QTest::newRow("Debian") << "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\n"
                               "VERSION_ID=\"12\"\n"
                            << "Debian GNU/Linux 12 (bookworm)"
                            << "12";
    QTest::newRow("unquoted, comments, escapes") << "# comment\nPRETTY_NAME=Zorv\\ \\\"OS\\\"\nVERSION_ID=6.3\n"
                                                 << "Zorv \"OS\""
                                                 << "6.3";
    // Single quotes keep $x literally; nothing is expanded.
    QTest::newRow("single quotes") << "PRETTY_NAME='Alpine $x'\nVERSION_ID='3.19'\n"
                                   << "Alpine $x"
                                   << "3.19";
    // A successful read with no VERSION_ID sets WinCurrentVersion to empty rather than keeping
    // "previous".
    QTest::newRow("no VERSION_ID: a name is still a success") << "PRETTY_NAME=\"Arch Linux\"\n"
                                                              << "Arch Linux"
                                                              << "";
    // An empty PRETTY_NAME counts as a failure, so VERSION_ID=12 is not taken over and the version
    // stays "previous".
    QTest::newRow("empty PRETTY_NAME keeps the version") << "PRETTY_NAME=\"\"\nVERSION_ID=\"12\"\n"
                                                         << EmptyName << "previous";
    QTest::newRow("no PRETTY_NAME") << "NAME=Debian\nVERSION_ID=12\n" << EmptyName << "previous";
    QTest::newRow("no file") << "" << NotFound << "previous";
}

void TestAbout::versionText()
{
    QFETCH(QString, file);
    QFETCH(QString, text);
    QFETCH(QString, version);
    QTemporaryDir dir;
    // An empty file column writes nothing, and the path names a file in the fresh folder that is
    // never created.
    const QString path =
        file.isEmpty() ? dir.filePath(QStringLiteral("no-such-os-release")) : writeOsRelease(dir, file);
    // WindowsVersionText is called first because it is the call that updates WinCurrentVersion,
    // which the next line reads.
    QCOMPARE(WindowsVersionText(path), text);
    QCOMPARE(WinCurrentVersion, version);
}

void TestAbout::recordFields()
{
    QTemporaryDir dir;
    const QString path = writeOsRelease(dir, QStringLiteral("PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"
                                                            "VERSION_ID=\"12\"\nVERSION=\"12 (bookworm)\"\n"
                                                            "VERSION_CODENAME=bookworm\nBUILD_ID=rolling\n"
                                                            "VARIANT_ID=workstation\n"));
    TWinCurrentRec rec;
    // Filled before the read so that the later check proves ReadWinCurrent empties fields it has
    // no key for.
    rec.CSDVersion = QStringLiteral("stale");
    // Keys map as PRETTY_NAME to ProductName, VERSION_ID to CurrentVersion, VERSION to BuildLab,
    // VERSION_CODENAME to ReleaseId, BUILD_ID to CurrentBuildNumber and VARIANT_ID to EditionId.
    QVERIFY(ReadWinCurrent(rec, path));
    QCOMPARE(rec.ProductName, QStringLiteral("Debian GNU/Linux 12 (bookworm)"));
    QCOMPARE(rec.CurrentVersion, QStringLiteral("12"));
    QCOMPARE(rec.BuildLab, QStringLiteral("12 (bookworm)"));
    QCOMPARE(rec.ReleaseId, QStringLiteral("bookworm"));
    QCOMPARE(rec.CurrentBuildNumber, QStringLiteral("rolling"));
    QCOMPARE(rec.EditionId, QStringLiteral("workstation"));
    QCOMPARE(rec.CSDVersion, QString()); // every field starts empty

    // A missing file returns false and also empties the record that the previous read filled.
    QVERIFY(!ReadWinCurrent(rec, dir.filePath(QStringLiteral("missing"))));
    QCOMPARE(rec.ProductName, QString());
    QCOMPARE(rec.CurrentVersion, QString());
}

void TestAbout::aboutText()
{
    const QString text = AboutText(QStringLiteral("Debian GNU/Linux 12 (bookworm)"));
    QVERIFY(!text.contains(u'\r'));
    const QStringList lines = text.split(u'\n');
    QCOMPARE(lines.size(), 5);
    QCOMPARE(lines.at(0), QString::fromUtf8(version::FileDescription));
    QCOMPARE(lines.at(1), QStringLiteral("verzia v2.3.0.0"));
    QCOMPARE(lines.at(2), QString::fromUtf8(version::LegalCopyright));
    QCOMPARE(lines.at(3), QStringLiteral("Licencia: ") + QString::fromUtf8(version::Comments));
    QCOMPARE(lines.at(4), QStringLiteral("OS: Debian GNU/Linux 12 (bookworm)"));
    // Each of the first four lines must be longer than the 10-character "Licencia: " prefix, so a
    // version string that came through empty fails here.
    for (const QString &line : lines.mid(0, 4))
        QVERIFY2(line.size() > QStringLiteral("Licencia: ").size(), qPrintable(line)); // no empty piece
}

void TestAbout::aboutBox_data()
{
    QTest::addColumn<bool>("readable");
    QTest::newRow("os-release readable") << true;
    QTest::newRow("os-release missing") << false;
}

void TestAbout::aboutBox()
{
    QFETCH(bool, readable);
    QTemporaryDir dir;
    const QString path = readable ? writeOsRelease(dir, QStringLiteral("PRETTY_NAME=\"Zorv Linux 1\"\nVERSION_ID=1\n"))
                                  : dir.filePath(QStringLiteral("missing"));
    // Set up before the call so that the modal box which itTrayInfoClick raises is answered with
    // Ok; its fired() and seen fields are checked afterwards.
    BoxAnswer answer(QMessageBox::Ok);
    itTrayInfoClick(nullptr, path);
    QVERIFY(answer.fired());
    QCOMPARE(answer.seen.icon, QMessageBox::Information);
    QCOMPARE(answer.seen.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QVERIFY(
        answer.seen.text.endsWith(QStringLiteral("\nOS: ") + (readable ? QStringLiteral("Zorv Linux 1") : NotFound)));
    QVERIFY(answer.seen.text.startsWith(QString::fromUtf8(version::FileDescription) + u'\n'));
    // Showing the about box also updates WinCurrentVersion: "1" from VERSION_ID when the file is
    // readable, and "previous" kept when it is missing.
    QCOMPARE(WinCurrentVersion, readable ? QStringLiteral("1") : QStringLiteral("previous"));
}

QTEST_MAIN(TestAbout)
#include "tst_about.moc"
