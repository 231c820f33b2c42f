// Report text conversion against reference tables made independently of the
// program's converter (tests/data/make-codepage-reference.py).
#include "report/codepage.h"
#include "testsupport.h"

#include <QFile>
#include <QHash>
#include <QtTest>

using namespace zorv;

namespace {

// byte -> code point, from a reference file.
QHash<int, char16_t> reference(const QString &name)
{
    // Each usable line is a byte and a code point in hex, separated by one space; blank and #
    // lines are skipped. A file that cannot be opened gives an empty map.
    QHash<int, char16_t> map;
    QFile file(test::sourceDir() + QStringLiteral("/tests/data/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return map;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const QList<QByteArray> parts = line.split(' ');
        map.insert(parts[0].toInt(nullptr, 16), char16_t(parts[1].toInt(nullptr, 16)));
    }
    return map;
}

// Each int is cut to a char, so values 0x80 to 0xFF fit in a single byte.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray b;
    for (int v : values)
        b.append(char(v));
    return b;
}

} // namespace

class TestCodePage : public QObject {
    Q_OBJECT

private slots:
    void codePage852MatchesReference();
    void kamenickyLetters_data();
    void kamenickyLetters();
    void kamenickyOtherBytes();
    void examples_data();
    void examples();
    void oneCharacterPerByte();
};

void TestCodePage::codePage852MatchesReference()
{
    const QHash<int, char16_t> ref = reference(QStringLiteral("cp852.txt"));
    // Guards against a missing or short reference file, for which ref[b] would quietly give 0 for
    // every byte.
    QCOMPARE(ref.size(), 256);
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    // false selects code page 852.
    const QString text = ConvertReportText(all, false);
    // One UTF-16 unit per byte, so text[b] lines up with byte b in the loop below.
    QCOMPARE(text.size(), 256);
    for (int b = 0; b < 256; ++b)
        QVERIFY2(text[b].unicode() == ref[b], qPrintable(QStringLiteral("byte %1").arg(b, 2, 16)));
}

void TestCodePage::kamenickyLetters_data()
{
    QTest::addColumn<int>("byte");
    QTest::addColumn<QString>("letter");
    // The substitution, by the byte whose code page 437 character is replaced.
    const QList<QPair<int, const char16_t *>> table{
        {0x80, u"Č"}, {0x83, u"ď"}, {0x85, u"Ď"}, {0x86, u"Ť"}, {0x87, u"č"}, {0x88, u"ě"}, {0x89, u"Ě"},
        {0x8A, u"Ĺ"}, {0x8B, u"Í"}, {0x8C, u"ľ"}, {0x8D, u"ĺ"}, {0x8F, u"Á"}, {0x91, u"ž"}, {0x92, u"Ž"},
        {0x95, u"Ó"}, {0x96, u"ů"}, {0x97, u"Ú"}, {0x98, u"ý"}, {0x9B, u"Š"}, {0x9C, u"Ľ"}, {0x9D, u"Ý"},
        {0x9E, u"Ř"}, {0x9F, u"ť"}, {0xA4, u"ň"}, {0xA5, u"Ň"}, {0xA6, u"Ů"}, {0xA7, u"Ô"}, {0xA8, u"š"},
        {0xA9, u"ř"}, {0xAA, u"ŕ"}, {0xC0, u"Ŕ"},
    };
    // The 31 bytes here are the same ones listed in the substituted set of kamenickyOtherBytes;
    // this count keeps the two lists the same size.
    QCOMPARE(table.size(), 31);
    // Rows are named by the byte in hex, for example "0x80".
    for (const auto &[byte, letter] : table)
        QTest::addRow("0x%02X", byte) << byte << QString::fromUtf16(letter);
    // Letters that code page 437 has itself come through unchanged.
    for (const auto &[byte, letter] : QList<QPair<int, const char16_t *>>{
             {0x81, u"ü"}, {0x82, u"é"}, {0x84, u"ä"}, {0x8E, u"Ä"}, {0x90, u"É"}, {0x93, u"ô"}, {0x94, u"ö"},
             {0x99, u"Ö"}, {0x9A, u"Ü"}, {0xA0, u"á"}, {0xA1, u"í"}, {0xA2, u"ó"}, {0xA3, u"ú"}})
        QTest::addRow("0x%02X kept", byte) << byte << QString::fromUtf16(letter);
}

void TestCodePage::kamenickyLetters()
{
    QFETCH(int, byte);
    QFETCH(QString, letter);
    // true selects Kamenický, and each single byte must give exactly the one expected letter.
    QCOMPARE(ConvertReportText(bytes({byte}), true), letter);
}

void TestCodePage::kamenickyOtherBytes()
{
    // Every other byte is its code page 437 character when Windows-1250 has
    // it, and otherwise a single replacement character that Windows-1250 has.
    const QHash<int, char16_t> cp437 = reference(QStringLiteral("cp437.txt"));
    const QHash<int, char16_t> cp1250 = reference(QStringLiteral("cp1250.txt"));
    // Holds every code point that Windows-1250 can show. The size check that follows fails if the
    // reference file was missing or empty.
    QSet<char16_t> ansi;
    for (char16_t c : cp1250)
        ansi.insert(c);
    QVERIFY(ansi.size() > 240);
    const QSet<int> substituted{0x80, 0x83, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x8B, 0x8C, 0x8D,
                                0x8F, 0x91, 0x92, 0x95, 0x96, 0x97, 0x98, 0x9B, 0x9C, 0x9D, 0x9E,
                                0x9F, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xC0};
    int replaced = 0;
    // Starts at 0x20: the control bytes are checked in examples, where they pass through
    // unchanged.
    for (int b = 0x20; b < 256; ++b) {
        if (substituted.contains(b))
            continue;
        const QString out = ConvertReportText(bytes({b}), true);
        QCOMPARE(out.size(), 1);
        const char16_t original = cp437[b];
        if (ansi.contains(original)) {
            QVERIFY2(out[0] == QChar(original), qPrintable(QStringLiteral("byte %1").arg(b, 2, 16)));
        } else {
            // A replaced byte must give something other than its code page 437 character, and the
            // result must itself be a Windows-1250 character.
            QVERIFY2(out[0] != QChar(original) && ansi.contains(out[0].unicode()),
                     qPrintable(QStringLiteral("byte %1 gave %2").arg(b, 2, 16).arg(out)));
            ++replaced;
        }
    }
    QVERIFY(replaced > 50); // box drawing and the rest of code page 437's symbols
    // ½ (0xAB) is not in Windows-1250: one replacement character, not ½.
    const QString half = ConvertReportText(bytes({0xAB}), true);
    QCOMPARE(half.size(), 1);
    QVERIFY(half != QStringLiteral("½"));
}

void TestCodePage::examples_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<bool>("kamenicky");
    QTest::addColumn<QString>("expected");
    QTest::newRow("empty, 852") << QByteArray() << false << QString();
    QTest::newRow("empty, Kamenický") << QByteArray() << true << QString();
    // The same word čáď comes from 0x9F 0xA0 0xD4 in code page 852 and from 0x87 0xA0 0x83 in
    // Kamenický, so the two tables are really told apart.
    QTest::newRow("852 letters") << bytes({0x9F, 0xA0, 0xD4}) << false << QStringLiteral("čáď");
    QTest::newRow("Kamenický letters") << bytes({0x87, 0xA0, 0x83}) << true << QStringLiteral("čáď");
    // Box drawing survives in code page 852 mode, whereas in Kamenický mode those bytes are
    // replaced.
    QTest::newRow("852 box drawing") << bytes({0xC9, 0xCD, 0xBB, 0xB3}) << false << QStringLiteral("╔═╗│");
    // ASCII bytes map to themselves in both modes, so decoding them as Latin-1 gives the expected
    // string.
    const QByteArray ascii("Faktura c. 12/2026: 1 234,50 EUR ~{}");
    QTest::newRow("ASCII, 852") << ascii << false << QString::fromLatin1(ascii);
    QTest::newRow("ASCII, Kamenický") << ascii << true << QString::fromLatin1(ascii);
    // The control bytes, TAB (0x09) and DEL (0x7F) among them, keep their own code points instead
    // of becoming code page 437 glyphs.
    const QByteArray controls = bytes({0x00, 0x03, 0x09, 0x0B, 0x10, 0x12, 0x19, 0x1B, 0x1F, 0x7F});
    const QString controlText = QString::fromLatin1(controls);
    QTest::newRow("TAB and control bytes, 852") << controls << false << controlText;
    QTest::newRow("TAB and control bytes, Kamenický") << controls << true << controlText;
}

void TestCodePage::examples()
{
    QFETCH(QByteArray, input);
    QFETCH(bool, kamenicky);
    QFETCH(QString, expected);
    QCOMPARE(ConvertReportText(input, kamenicky), expected);
}

void TestCodePage::oneCharacterPerByte()
{
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    // The output length equals the input length, 256 here and 768 for three copies, so no byte is
    // dropped or expanded into two characters.
    QCOMPARE(ConvertReportText(all, true).size(), 256);
    QCOMPARE(ConvertReportText(all.repeated(3), false).size(), 768);
}

QTEST_GUILESS_MAIN(TestCodePage)
#include "tst_codepage.moc"
