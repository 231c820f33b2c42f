/*
 * Loads an INI file into a list of decoded lines, answers lookups by scanning those lines, edits
 * them in place, and writes them all back as UTF-8. The constructor strips a UTF-8 byte order
 * mark, notes whether any line ended in CRLF, and decodes each line on its own. findSection and
 * findKey return line indices that readString, hasKey and writeString build on. A key belongs to a
 * section up to the next header line. save writes the whole list through QSaveFile and marks the
 * file as Read.
 */
#include "settings/inifile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <iconv.h>
#include <limits>

namespace zorv {

namespace {

QString decodeWindows1250(const QByteArray &bytes)
{
    // When iconv lacks the code page, the bytes are read as Latin-1 instead.
    iconv_t cd = iconv_open("UTF-8", "WINDOWS-1250");
    if (cd == iconv_t(-1))
        return QString::fromLatin1(bytes);
    // One code-page byte becomes at most three UTF-8 bytes, so the buffer always has room.
    QByteArray out(bytes.size() * 3 + 4, '\0');
    char *in = const_cast<char *>(bytes.constData());
    size_t inLeft = size_t(bytes.size());
    char *dst = out.data();
    size_t outLeft = size_t(out.size());
    while (inLeft > 0) {
        if (iconv(cd, &in, &inLeft, &dst, &outLeft) == size_t(-1)) {
            // Undefined bytes of the code page: skip them rather than lose the rest.
            ++in;
            --inLeft;
        }
    }
    iconv_close(cd);
    // The converted length is the buffer size less what iconv left unused.
    return QString::fromUtf8(out.constData(), out.size() - qsizetype(outLeft));
}

// "[ Name ] x" gives "Name": the text after the first ']' is ignored. close is above 0 because
// index 0 holds '['.
QStringView sectionName(QStringView line)
{
    line = line.trimmed();
    if (line.size() >= 2 && line.front() == u'[') {
        const qsizetype close = line.indexOf(u']');
        if (close > 0)
            return line.mid(1, close - 1).trimmed();
    }
    return {};
}

bool isSection(QStringView line)
{
    line = line.trimmed();
    // This is the same test sectionName uses. A line with '[' but no ']' is not a header, so
    // findKey may take it as a key line.
    return line.startsWith(u'[') && line.indexOf(u']') > 0;
}

bool isComment(QStringView line)
{
    line = line.trimmed();
    return line.startsWith(u';') || line.startsWith(u'#');
}

} // namespace

IniFile::IniFile(QString path) : m_path(std::move(path))
{
    QFile file(m_path);
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        m_state = State::Unreadable;
        return;
    }
    QByteArray bytes = file.readAll();
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    // A single CRLF anywhere makes save write every line with CRLF.
    m_crlf = bytes.contains("\r\n");
    // Line by line: one comment typed in a Windows editor must not turn
    // every other line (the profile's name among them) into Windows-1250.
    for (QByteArray line : bytes.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        // A fresh stateless decoder for each line keeps an error in one line from reaching the
        // next.
        auto decoder = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text = decoder(line);
        if (decoder.hasError())
            text = decodeWindows1250(line);
        m_lines << text;
    }
    // "a=1\n" splits into "a=1" and "". Only that one empty element is removed, so blank lines
    // within the file stay.
    if (!m_lines.isEmpty() && m_lines.last().isEmpty())
        m_lines.removeLast();
    m_state = State::Read;
}

int IniFile::findSection(const QString &section) const
{
    for (int i = 0; i < m_lines.size(); ++i) {
        if (isSection(m_lines[i]) && sectionName(m_lines[i]).compare(section, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

int IniFile::findKey(int sectionLine, const QString &key) const
{
    // Comment lines are skipped, so ";a=1" is never taken for key "a".
    for (int i = sectionLine + 1; i < m_lines.size() && !isSection(m_lines[i]); ++i) {
        const QString &line = m_lines[i];
        if (isComment(line))
            continue;
        const qsizetype eq = line.indexOf(u'=');
        // eq > 0 rejects a line that starts with '='. With duplicate keys the first one wins.
        if (eq > 0 && QStringView(line).left(eq).trimmed().compare(key, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

bool IniFile::hasKey(const QString &section, const QString &key) const
{
    const int s = findSection(section);
    return s >= 0 && findKey(s, key) >= 0;
}

QString IniFile::readString(const QString &section, const QString &key, const QString &def) const
{
    const int s = findSection(section);
    const int k = s < 0 ? -1 : findKey(s, key);
    if (k < 0)
        return def;
    const QString &line = m_lines[k];
    // The value starts after the first '=': "a = b=c" gives "b=c".
    QString value = line.mid(line.indexOf(u'=') + 1).trimmed();
    // A value in double quotes is read without them, as profile files allow.
    if (value.size() >= 2 && value.front() == u'"' && value.back() == u'"')
        value = value.mid(1, value.size() - 2);
    return value;
}

bool IniFile::parseInteger(QStringView text, qint32 *value)
{
    text = text.trimmed();
    bool negative = false;
    // The sign comes before the prefix: "-0x10" is -16 and "+$A" is 10.
    if (text.startsWith(u'-') || text.startsWith(u'+')) {
        negative = text.front() == u'-';
        text = text.mid(1);
    }
    int base = 10;
    if (text.startsWith(u"0x", Qt::CaseInsensitive)) {
        base = 16;
        text = text.mid(2);
    } else if (text.startsWith(u'$')) {
        base = 16;
        text = text.mid(1);
    }
    if (text.isEmpty())
        return false;
    qint64 result = 0;
    for (QChar c : text) {
        const int digit = c.isDigit() ? c.digitValue()
                          : (base == 16 && c.toLower() >= u'a' && c.toLower() <= u'f')
                              ? c.toLower().unicode() - u'a' + 10
                              : -1;
        if (digit < 0 || digit >= base)
            return false;
        result = result * base + digit;
        // Stopping at the quint32 maximum after each digit keeps the qint64 from overflowing.
        if (result > qint64(std::numeric_limits<quint32>::max()))
            return false;
    }
    if (negative)
        result = -result;
    // Hexadecimal values name the 32 bits: $FFFFFFFF is -1.
    if (base == 16 && !negative && result > std::numeric_limits<qint32>::max())
        result -= qint64(1) << 32;
    if (result < std::numeric_limits<qint32>::min() || result > std::numeric_limits<qint32>::max())
        return false;
    *value = qint32(result);
    return true;
}

qint32 IniFile::readInteger(const QString &section, const QString &key, qint32 def) const
{
    qint32 value;
    // A missing key reads as an empty string, which fails to parse and gives def.
    return parseInteger(readString(section, key, QString()), &value) ? value : def;
}

bool IniFile::readBool(const QString &section, const QString &key, bool def) const
{
    // A text such as "yes" does not parse, so it gives def.
    return readInteger(section, key, def ? 1 : 0) != 0;
}

void IniFile::writeString(const QString &section, const QString &key, const QString &value)
{
    const QString line = key + u'=' + value;
    int s = findSection(section);
    if (s < 0) {
        // A new section goes at the end of the file, after one blank line unless the last line is
        // already blank.
        if (!m_lines.isEmpty() && !m_lines.last().trimmed().isEmpty())
            m_lines.append(QString());
        m_lines.append(u'[' + section + u']');
        m_lines.append(line);
        return;
    }
    const int k = findKey(s, key);
    if (k >= 0) {
        m_lines[k] = line;
        return;
    }
    // New keys go after the section's last line that is not blank.
    int insertAt = s + 1;
    for (int i = s + 1; i < m_lines.size() && !isSection(m_lines[i]); ++i) {
        if (!m_lines[i].trimmed().isEmpty())
            insertAt = i + 1;
    }
    m_lines.insert(insertAt, line);
}

void IniFile::save()
{
    const QString eol = m_crlf ? QStringLiteral("\r\n") : QStringLiteral("\n");
    QByteArray bytes;
    for (const QString &line : std::as_const(m_lines))
        bytes += (line + eol).toUtf8();

    QSaveFile file(m_path);
    QString reason;
    if (!file.open(QIODevice::WriteOnly)) {
        reason = file.errorString();
    } else if (file.write(bytes) != bytes.size() || !file.flush() || file.size() != bytes.size()) {
        // A full disk can end in a short write that QSaveFile would still
        // commit; the size on disk tells.
        reason = file.error() != QFileDevice::NoError ? file.errorString()
                                                      : QStringLiteral("zápis nebol úplný (plný disk?)");
        file.cancelWriting();
    } else if (!file.commit()) {
        reason = file.errorString();
    }
    if (!reason.isEmpty())
        throw ESettings(QStringLiteral("Nastavenia sa nepodarilo uložiť do súboru %1: %2").arg(m_path, reason));
    // After a save, a file that was Missing now counts as Read.
    m_state = State::Read;
}

} // namespace zorv
