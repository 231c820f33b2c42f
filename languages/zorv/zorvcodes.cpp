#include "languages/zorv/zorvcodes.h"

#include "core/errors.h"
#include "report/codepage.h"

#include <QFile>
#include <QLoggingCategory>
#include <array>

Q_LOGGING_CATEGORY(lcZorvCodes, "zorv.report", QtWarningMsg)

namespace zorv {

namespace {

constexpr int MaxLineLength = 65535;
constexpr int MaxPictureName = 255;

enum : char {
    CodeElite = 0x01,
    CodeBoldB = 0x02,
    CodeBoldD = 0x04,
    CodeCondensed = 0x05,
    CodePicture = 0x06,
    CodeFormFeed = 0x0C,
    CodeWide = 0x11,
    CodeUnderline = 0x13,
    CodeDense = 0x14,
    CodeLandscape = 0x15,
    CodeDrop16 = 0x16,
    CodeItalic = 0x17,
    CodeDrop18 = 0x18,
    CtrlZ = 0x1A,
};

// Bytes that are commands; every other byte is text.
constexpr std::array<bool, 256> commandBytes = [] {
    std::array<bool, 256> t{};
    for (char c : {CodeElite, CodeBoldB, CodeBoldD, CodeCondensed, CodePicture, CodeFormFeed, CodeWide, CodeUnderline,
                   CodeDense, CodeLandscape, CodeDrop16, CodeItalic, CodeDrop18})
        t[quint8(c)] = true;
    return t;
}();

// Reads report lines: LF or CR LF ends a line, a lone CR is dropped, Ctrl-Z
// ends the line's text (and, at a line start, the report). A line longer than
// the interpreter accepts is kept only as far as needed to tell so.
class LineReader {
public:
    explicit LineReader(QFile &device) : m_device(device) {}

    bool atEnd()
    {
        if (!fill())
            return true;
        return m_buffer[m_pos] == CtrlZ;
    }

    // Reads the next line; *tooLong tells that it had more than MaxLineLength bytes.
    QByteArray readLine(bool *tooLong)
    {
        QByteArray line;
        qint64 length = 0;
        bool skipping = false; // after a Ctrl-Z, up to the line's end
        while (fill()) {
            const char *data = m_buffer.constData() + m_pos;
            const qsizetype available = m_buffer.size() - m_pos;
            const char *lf = static_cast<const char *>(memchr(data, '\n', size_t(available)));
            const qsizetype chunk = lf ? lf - data : available;
            if (!skipping) {
                const char *eof = static_cast<const char *>(memchr(data, CtrlZ, size_t(chunk)));
                const qsizetype text = eof ? eof - data : chunk;
                append(line, length, data, text);
                skipping = eof != nullptr;
            }
            m_pos += chunk;
            if (lf) {
                ++m_pos;
                break;
            }
        }
        *tooLong = length > MaxLineLength;
        return line;
    }

    void rewind()
    {
        m_device.seek(0);
        m_buffer.clear();
        m_pos = 0;
        m_eof = false;
    }

private:
    bool fill()
    {
        if (m_pos < m_buffer.size())
            return true;
        if (m_eof)
            return false;
        m_buffer = m_device.read(64 * 1024);
        m_pos = 0;
        if (m_buffer.isEmpty()) {
            if (m_device.error() != QFileDevice::NoError)
                throw Error(QStringLiteral("Chyba čítania súboru: %1").arg(m_device.errorString()));
            m_eof = true;
            return false;
        }
        return true;
    }

    static void append(QByteArray &line, qint64 &length, const char *data, qsizetype n)
    {
        for (qsizetype i = 0; i < n; ++i) {
            if (data[i] == '\r')
                continue;
            ++length;
            if (line.size() <= MaxLineLength)
                line.append(data[i]);
        }
    }

    QFile &m_device;
    QByteArray m_buffer;
    qsizetype m_pos = 0;
    bool m_eof = false;
};

QByteArray stripBlanks(const QByteArray &s)
{
    qsizetype begin = 0, end = s.size();
    while (begin < end && quint8(s[begin]) <= 0x20)
        ++begin;
    while (end > begin && quint8(s[end - 1]) <= 0x20)
        --end;
    return s.mid(begin, end - begin);
}

class Interpreter {
public:
    explicit Interpreter(const Composition &report)
        : m_prn(report.prn), m_params(report.params), m_host(report.host), m_pictures(report.pictures)
    {
    }

    void run(ReportSource &source, LoadResult &result);

private:
    void prepare();
    void lineLoop(LineReader &reader);
    void interpretLine(const QByteArray &line);
    void flush();
    void applyCharExtra() { m_prn.Canvas().setTextCharacterExtra(m_charExtra); }
    void setLineSpace(qint64 value);
    void pitchCode(bool &mode, qint32 size, qreal extra);
    void wideCode();
    void styleCode(bool &mode, FontStyle style);
    void pictureCode();

    PagePrinter &m_prn;
    const TParamRec &m_params;
    ReportHost &m_host;
    const PictureContext &m_pictures;
    PictureCache m_pictureCache;

    // The profile's spacings in pixels of the printer composed for.
    TProfilePixels m_pixels;
    // Its character extras there, unrounded: half a pixel on each character
    // of a condensed line is 3 % of its length.
    struct Extras {
        qreal Offset, OffsetA, OffsetE, OffsetQ;
    } m_extras{};
    int m_baseLineHeight = 0;
    qint32 m_lineSpacing = 0;
    qreal m_charExtra = 0;
    qint32 m_savedSize = 0;
    qreal m_savedExtra = 0;
    QByteArray m_pending;
    QByteArray m_pictureName;
    QPoint m_picturePos;
    quint32 m_advanceCount = 0;
    quint32 m_lastPage = 0;
    bool m_eliteMode = false;
    bool m_boldModeB = false;
    bool m_boldModeD = false;
    bool m_condensedMode = false;
    bool m_pictureMode = false;
    bool m_wideMode = false;
    bool m_underlineMode = false;
    bool m_denseMode = false;
    bool m_italicMode = false;
    bool m_interrupted = false;
    bool m_lineSpaceClamped = false;
};

void Interpreter::run(ReportSource &source, LoadResult &result)
{
    prepare();
    LineReader reader(source.open());
    if (!reader.atEnd()) {
        bool tooLong = false;
        const QByteArray first = reader.readLine(&tooLong);
        if (!first.isEmpty() && first[0] == CodeLandscape)
            m_prn.setOrientation(Orientation::Landscape);
    }
    m_prn.BeginDoc();
    applyCharExtra();
    reader.rewind();
    lineLoop(reader);
    QStringList notes;
    if (m_lineSpaceClamped)
        notes << QStringLiteral("Riadkovanie pri %1 dpi kladie riadok nad predošlý: riadky sú na sebe.")
                     .arg(m_prn.PixelsPerInchV());
    if (const QString warning = m_pictureCache.warning(); !warning.isEmpty())
        notes << warning;
    QString status = LoadedText;
    if (!notes.isEmpty()) {
        status += u' ' + notes.join(u' ');
        qCWarning(lcZorvCodes).noquote() << source.shownPath() << notes.join(u' ');
    }
    m_host.setStatusText(status);
    if (m_interrupted)
        result.status = LoadResult::Status::Interrupted;
}

// The printer, the orientation and the base font are set (Composition); the
// rest of the preparation is ours.
void Interpreter::prepare()
{
    m_baseLineHeight = m_prn.Canvas().font().charHeight();
    // The font sizes are points and follow the printer's resolution; the
    // extras and spacings must follow it too, or the same report gets other
    // line pitches and overlapping letters on another printer.
    m_pixels = ProfilePixelsFor(m_params, m_prn.PixelsPerInchH(), m_prn.PixelsPerInchV());
    const qint32 from = ProfileSourceDpi(m_params);
    const qreal scale = from > 0 ? qreal(m_prn.PixelsPerInchH()) / from : 1.0;
    m_extras = {m_params.Offset * scale, m_params.OffsetA * scale, m_params.OffsetE * scale, m_params.OffsetQ * scale};
    setLineSpace(qint64(m_baseLineHeight) + m_pixels.LSSingle);

    m_lineSpacing = m_pixels.LSSingle;
    m_charExtra = m_extras.Offset;
    m_savedSize = m_params.FontSize;
    m_savedExtra = m_extras.Offset;
    m_pending.clear();
    m_pictureName.clear();
    m_picturePos = QPoint();
    m_advanceCount = 0;
    m_lastPage = 0;
    m_eliteMode = m_boldModeB = m_boldModeD = m_condensedMode = m_pictureMode = false;
    m_wideMode = m_underlineMode = m_denseMode = m_italicMode = false;
    m_interrupted = false;
}

void Interpreter::setLineSpace(qint64 value)
{
    // The line space is unsigned. Spacings that overlap more than the whole
    // line height are replaced before composing (PrintableParams); what is
    // left comes from rounding at a resolution other than the one the
    // profile is judged at: such lines lie on one another.
    if (value < 0) {
        m_lineSpaceClamped = true;
        value = 0;
    }
    if (value > qint64(std::numeric_limits<quint32>::max()))
        throw ERangeError();
    m_prn.SetLineSpace(quint32(value));
}

void Interpreter::lineLoop(LineReader &reader)
{
    while (!reader.atEnd()) {
        if (m_host.interruptRequested()) {
            m_interrupted = true;
            m_host.processPendingMessages();
            break;
        }
        bool tooLong = false;
        const QByteArray line = reader.readLine(&tooLong);
        const bool comment = !line.isEmpty() && line[0] == '.';
        if (tooLong && !comment)
            throw Error(QStringLiteral("Riadok zostavy je dlhší ako %1 bajtov.").arg(MaxLineLength));

        if (!stripBlanks(line).isEmpty())
            m_lineSpacing = (m_denseMode || line.contains(CodeDense)) ? m_pixels.LSHalf : m_pixels.LSSingle;
        setLineSpace(qint64(m_baseLineHeight) + m_lineSpacing);
        if (m_advanceCount != 0)
            m_prn.NewLine();
        if (m_prn.PageNumber() != m_lastPage) {
            applyCharExtra();
            m_host.setStatusText(LoadingPageText(m_prn.PageNumber()));
            m_host.processPendingMessages();
        }
        const quint32 n = m_prn.LineNumber();
        m_lastPage = m_prn.PageNumber();
        if (comment) {
            m_advanceCount = n;
            continue;
        }
        interpretLine(line);
        flush();
        m_advanceCount = n + 1;
    }
}

void Interpreter::interpretLine(const QByteArray &line)
{
    const qsizetype size = line.size();
    const char *data = line.constData();
    for (qsizetype i = 0; i < size; ++i) {
        const char c = data[i];
        if (!commandBytes[quint8(c)]) {
            if (m_pictureMode) {
                // Blanks and control bytes never stay in the name: each byte
                // is appended to the name stripped of its blanks. A name over
                // 255 bytes fails when it closes; what comes beyond that
                // cannot change the outcome and is not kept.
                if (quint8(c) > 0x20 && m_pictureName.size() <= MaxPictureName)
                    m_pictureName.append(c);
            } else {
                // Collect the whole run of text bytes at once.
                qsizetype j = i + 1;
                while (j < size && !commandBytes[quint8(data[j])])
                    ++j;
                m_pending.append(data + i, j - i);
                i = j - 1;
            }
            continue;
        }
        switch (c) {
        case CodeElite:
            flush();
            pitchCode(m_eliteMode, m_params.FontSizeA, m_extras.OffsetA);
            break;
        case CodeCondensed:
            flush();
            pitchCode(m_condensedMode, m_params.FontSizeE, m_extras.OffsetE);
            break;
        case CodeWide:
            flush();
            wideCode();
            break;
        case CodeBoldB:
            flush();
            styleCode(m_boldModeB, StyleBold);
            break;
        case CodeBoldD:
            flush();
            styleCode(m_boldModeD, StyleBold);
            break;
        case CodeUnderline:
            flush();
            styleCode(m_underlineMode, StyleUnderline);
            break;
        case CodeItalic:
            flush();
            styleCode(m_italicMode, StyleItalic);
            break;
        case CodeDense:
            flush();
            m_denseMode = !m_denseMode;
            break;
        case CodeFormFeed:
            if (i == 0 && m_prn.LineNumber() == 0)
                break; // the page has no line yet: no empty page
            flush();
            m_prn.NewPage();
            applyCharExtra();
            break;
        case CodePicture:
            flush();
            pictureCode();
            break;
        default: // ^U, ^V, ^X: dropped
            break;
        }
    }
}

void Interpreter::flush()
{
    if (m_pending.isEmpty())
        return;
    m_prn.WriteS(ConvertReportText(m_pending, m_params.Kamenicky));
    m_pending.clear();
}

void Interpreter::pitchCode(bool &mode, qint32 size, qreal extra)
{
    mode = !mode;
    if (mode) {
        m_savedSize = m_prn.font().size();
        m_prn.setFontSize(size);
        m_savedExtra = m_charExtra;
        m_charExtra = extra;
    } else {
        m_prn.setFontSize(m_savedSize);
        m_charExtra = m_savedExtra;
    }
    applyCharExtra();
}

void Interpreter::wideCode()
{
    m_wideMode = !m_wideMode;
    CanvasFont font = m_prn.font();
    if (m_wideMode) {
        m_savedSize = font.size();
        font.name = m_params.FontNameQ;
        font.setSize(m_params.FontSizeQ);
        font.style = StyleNone;
        if (m_params.FontBoldQ)
            font.style |= StyleBold;
        if (m_params.FontItalicQ)
            font.style |= StyleItalic;
        if (m_params.FontUnderLineQ)
            font.style |= StyleUnderline;
        if (m_params.FontStrikeOutQ)
            font.style |= StyleStrikeOut;
        m_savedExtra = m_charExtra;
        m_charExtra = m_extras.OffsetQ;
    } else {
        font.name = m_params.FontName;
        font.setSize(m_savedSize);
        font.style = StyleNone;
        m_charExtra = m_savedExtra;
    }
    m_prn.setFont(font);
    applyCharExtra();
}

void Interpreter::styleCode(bool &mode, FontStyle style)
{
    mode = !mode;
    CanvasFont font = m_prn.font();
    if (mode)
        font.style |= style;
    else
        font.style &= ~unsigned(style);
    m_prn.setFont(font);
    applyCharExtra();
}

void Interpreter::pictureCode()
{
    m_pictureMode = !m_pictureMode;
    if (m_pictureMode) {
        m_pictureName.clear();
        m_picturePos = m_prn.Canvas().penPos();
        return;
    }
    const QString name = ConvertReportText(stripBlanks(m_pictureName), m_params.Kamenicky);
    DrawReportPicture(m_prn, m_picturePos, m_baseLineHeight + m_lineSpacing, name, m_pictures, m_pictureCache);
    m_prn.Canvas().moveTo(m_picturePos);
    m_pictureName.clear();
}

} // namespace

int ZorvCodes::likeness(QByteArrayView head) const
{
    // Our command bytes other than those an Epson printer knows as well (FF,
    // DC4, CAN): a report that uses them is written for us.
    for (const char c : {CodeElite, CodeBoldB, CodeBoldD, CodeCondensed, CodePicture, CodeWide, CodeUnderline,
                         CodeItalic}) {
        if (head.contains(c))
            return 50;
    }
    if (!head.isEmpty() && head.front() == CodeLandscape)
        return 50;
    return 10;
}

void ZorvCodes::compose(const Composition &report, LoadResult &result) const
{
    Interpreter interpreter(report);
    interpreter.run(report.source, result);
}

} // namespace zorv
