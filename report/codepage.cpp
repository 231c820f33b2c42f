#include "report/codepage.h"

#include <array>
#include <clocale>
#include <cstring>
#include <iconv.h>
#include <locale.h>

namespace zorv {

const char16_t KamenickyLetters[2][32] = {
    u"\u00C7\u00E2\u00E0\u00E5\u00E7\u00EA\u00EB\u00E8\u00EF\u00EE\u00EC\u00C5\u00E6\u00C6\u00F2\u00FB"
    u"\u00F9\u00FF\u00A2\u00A3\u00A5\u20A7\u0192\u00F1\u00D1\u00AA\u00BA\u00BF\u2310\u00AC\u2514",
    u"\u010C\u010F\u010E\u0164\u010D\u011B\u011A\u0139\u00CD\u013E\u013A\u00C1\u017E\u017D\u00D3\u016F"
    u"\u00DA\u00FD\u0160\u013D\u00DD\u0158\u0165\u0148\u0147\u016E\u00D4\u0161\u0159\u0155\u0154",
};

namespace {

using Table = std::array<char16_t, 256>;

// Converts `in` with iconv; false when iconv fails or gives anything but
// exactly one character of `outputWidth` bytes.
bool convertOne(iconv_t cd, const char *in, size_t inLen, char *out, size_t outputWidth)
{
    char buffer[16];
    char *src = const_cast<char *>(in);
    char *dst = buffer;
    size_t outLeft = sizeof buffer;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &src, &inLen, &dst, &outLeft) == size_t(-1) || inLen != 0)
        return false;
    if (iconv(cd, nullptr, nullptr, &dst, &outLeft) == size_t(-1))
        return false;
    if (size_t(dst - buffer) != outputWidth)
        return false;
    memcpy(out, buffer, outputWidth);
    return true;
}

// The 256 characters of a DOS code page, decoded by iconv; bytes below 0x80
// are the ASCII code points, control bytes included.
Table decodeCodePage(const char *codePage)
{
    Table table{};
    for (int b = 0; b < 0x80; ++b)
        table[b] = char16_t(b);
    iconv_t cd = iconv_open("UTF-16LE", codePage);
    for (int b = 0x80; b < 0x100; ++b) {
        const char byte = char(b);
        char out[2];
        table[b] = (cd != iconv_t(-1) && convertOne(cd, &byte, 1, out, 2))
                       ? char16_t(quint8(out[0]) | (quint8(out[1]) << 8))
                       : u'?';
    }
    if (cd != iconv_t(-1))
        iconv_close(cd);
    return table;
}

// One character through Windows-1250 and back. Transliteration depends on
// the locale; the C.UTF-8 locale keeps the result the same on every machine.
char16_t throughWindows1250(char16_t ch, iconv_t toAnsi, iconv_t fromAnsi)
{
    if (ch < 0x80)
        return ch;
    const char in[2] = {char(ch & 0xFF), char(ch >> 8)};
    char ansi;
    char out[2];
    if (!convertOne(toAnsi, in, 2, &ansi, 1) || !convertOne(fromAnsi, &ansi, 1, out, 2))
        return u'?';
    return char16_t(quint8(out[0]) | (quint8(out[1]) << 8));
}

Table buildKamenicky()
{
    Table table = decodeCodePage("CP437");
    for (char16_t &ch : table) {
        for (int i = 0; i < 31; ++i) {
            if (ch == KamenickyLetters[0][i]) {
                ch = KamenickyLetters[1][i];
                break;
            }
        }
    }
    locale_t cutf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(nullptr));
    locale_t previous = cutf8 ? uselocale(cutf8) : locale_t(nullptr);
    iconv_t toAnsi = iconv_open("WINDOWS-1250//TRANSLIT", "UTF-16LE");
    iconv_t fromAnsi = iconv_open("UTF-16LE", "WINDOWS-1250");
    for (char16_t &ch : table) {
        ch = (toAnsi != iconv_t(-1) && fromAnsi != iconv_t(-1)) ? throughWindows1250(ch, toAnsi, fromAnsi)
                                                                : (ch < 0x80 ? ch : u'?');
    }
    if (toAnsi != iconv_t(-1))
        iconv_close(toAnsi);
    if (fromAnsi != iconv_t(-1))
        iconv_close(fromAnsi);
    if (cutf8) {
        uselocale(previous);
        freelocale(cutf8);
    }
    return table;
}

const Table &cp852()
{
    static const Table table = decodeCodePage("CP852");
    return table;
}

const Table &cp437()
{
    static const Table table = decodeCodePage("CP437");
    return table;
}

const Table &kamenicky()
{
    static const Table table = buildKamenicky();
    return table;
}

QString convert(QByteArrayView run, const Table &table)
{
    // Both encodings are a fixed map from byte to character, so the whole
    // conversion is one table look-up per byte.
    QString text(run.size(), Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(text.data());
    const auto *in = reinterpret_cast<const quint8 *>(run.data());
    for (qsizetype i = 0; i < run.size(); ++i)
        out[i] = table[in[i]];
    return text;
}

} // namespace

QString ConvertCodePage437(QByteArrayView run)
{
    return convert(run, cp437());
}

QString ConvertReportText(QByteArrayView run, bool kamenicky)
{
    return convert(run, kamenicky ? zorv::kamenicky() : cp852());
}

} // namespace zorv
