#include "languages/escp/escp.h"

#include "languages/escp/dotlayers.h"

#include "core/errors.h"
#include "pageprinter/fontengine.h"
#include "report/codepage.h"

#include <QFile>
#include <QImage>
#include <QLoggingCategory>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numeric>
#include <optional>
#include <vector>

Q_LOGGING_CATEGORY(lcEscp, "zorv.report.escp", QtWarningMsg)

namespace zorv {

namespace {

// Every distance below is in 1/43200 inch: each unit the printers know
// (1/60, 1/72, 1/90, 1/120, 1/180, 1/216, 1/360, 1/720, 1/1440, 1/3600 inch
// and the rest) is a whole number of them.
constexpr qint64 Inch = 43200;
constexpr quint8 Esc = 0x1B;
constexpr int MaxNotes = 12;

// Bytes that may follow ESC in an ESC/P or ESC/P 2 command, those we act on
// and those we only step over.
constexpr std::array<bool, 256> escpCommands = [] {
    std::array<bool, 256> t{};
    const char *letters = " !#$%&(*+-./0123456789:<=>?@ABCDEFGHIJKLMNOPQRSTUWXYZ\\^abcefghijklmpqrstwx";
    for (const char *p = letters; *p; ++p)
        t[quint8(*p)] = true;
    t[0x0E] = t[0x0F] = t[0x19] = true; // ESC SO, ESC SI, ESC EM
    return t;
}();

// The character tables an ESC t can select.
enum class Table { Italic, Cp437, Cp852, Kamenicky };
using CharMap = std::array<char16_t, 256>;

CharMap buildMap(const QString &decoded)
{
    CharMap map{};
    for (int b = 0; b < 256; ++b)
        map[b] = decoded.at(b).unicode();
    return map;
}

QByteArray allBytes()
{
    QByteArray bytes(256, '\0');
    for (int b = 0; b < 256; ++b)
        bytes[b] = char(b);
    return bytes;
}

const CharMap &charMap(Table table)
{
    static const CharMap cp437 = buildMap(ConvertCodePage437(allBytes()));
    static const CharMap cp852 = buildMap(ConvertReportText(allBytes(), false));
    static const CharMap kamenicky = buildMap(ConvertReportText(allBytes(), true));
    static const CharMap italic = [] {
        // The upper half repeats the lower one in italics.
        CharMap map{};
        for (int b = 0; b < 256; ++b)
            map[b] = char16_t(b & 0x7F);
        return map;
    }();
    switch (table) {
    case Table::Italic:
        return italic;
    case Table::Cp437:
        return cp437;
    case Table::Cp852:
        return cp852;
    case Table::Kamenicky:
        break;
    }
    return kamenicky;
}

// The twelve ASCII positions an international character set (ESC R) replaces.
constexpr std::array<quint8, 12> nationalPositions{0x23, 0x24, 0x40, 0x5B, 0x5C, 0x5D,
                                                   0x5E, 0x60, 0x7B, 0x7C, 0x7D, 0x7E};
struct NationalSet {
    int n;
    const char16_t *chars; // twelve characters, one per position above
};
constexpr std::array<NationalSet, 15> nationalSets{{
    {0, u"#$@[\\]^`{|}~"},
    {1, u"#$\u00E0\u00B0\u00E7\u00A7^`\u00E9\u00F9\u00E8\u00A8"},
    {2, u"#$\u00A7\u00C4\u00D6\u00DC^`\u00E4\u00F6\u00FC\u00DF"},
    {3, u"\u00A3$@[\\]^`{|}~"},
    {4, u"#$@\u00C6\u00D8\u00C5^`\u00E6\u00F8\u00E5~"},
    {5, u"#\u00A4\u00C9\u00C4\u00D6\u00C5\u00DC\u00E9\u00E4\u00F6\u00E5\u00FC"},
    {6, u"#$@\u00B0\\\u00E9^\u00F9\u00E0\u00F2\u00E8\u00EC"},
    {7, u"\u20A7$@\u00A1\u00D1\u00BF^`\u00A8\u00F1}~"},
    {8, u"#$@[\u00A5]^`{|}~"},
    {9, u"#\u00A4\u00C9\u00C6\u00D8\u00C5\u00DC\u00E9\u00E6\u00F8\u00E5\u00FC"},
    {10, u"#$\u00C9\u00C6\u00D8\u00C5\u00DC\u00E9\u00E6\u00F8\u00E5\u00FC"},
    {11, u"#$\u00E1\u00A1\u00D1\u00BF\u00E9`\u00ED\u00F1\u00F3\u00FA"},
    {12, u"#$\u00E1\u00A1\u00D1\u00BF\u00E9\u00FC\u00ED\u00F1\u00F3\u00FA"},
    {13, u"#$@[\u20A9]^`{|}~"},
    {64, u"#$\u00A7\u00B0'\"\u00B6`\u00A9\u00AE\u2020\u2122"},
}};

// Bit-image modes of ESC * (and of ESC K, L, Y and Z through ESC ?): bytes
// per column and the width of a dot in dots per inch. Eight-dot columns
// have rows of the printer's eight-dot pitch (1/60 inch on 24-pin printers,
// 1/72 on 9-pin ones), 24-dot columns 1/180 and 48-dot ones 1/360. Modes 5
// and 7 exist on 9-pin printers only, those of 24 and 48 dots on 24-pin ones.
struct BitImageMode {
    int mode;
    int bytesPerColumn;
    int dpi;
    enum Pins { Both, NineOnly, TwentyFourOnly } pins;
};
constexpr std::array<BitImageMode, 16> bitImageModes{{
    {0, 1, 60, BitImageMode::Both},
    {1, 1, 120, BitImageMode::Both},
    {2, 1, 120, BitImageMode::Both},
    {3, 1, 240, BitImageMode::Both},
    {4, 1, 80, BitImageMode::Both},
    {5, 1, 72, BitImageMode::NineOnly},
    {6, 1, 90, BitImageMode::Both},
    {7, 1, 144, BitImageMode::NineOnly},
    {32, 3, 60, BitImageMode::TwentyFourOnly},
    {33, 3, 120, BitImageMode::TwentyFourOnly},
    {38, 3, 90, BitImageMode::TwentyFourOnly},
    {39, 3, 180, BitImageMode::TwentyFourOnly},
    {40, 3, 360, BitImageMode::TwentyFourOnly},
    {71, 6, 180, BitImageMode::TwentyFourOnly},
    {72, 6, 360, BitImageMode::TwentyFourOnly},
    {73, 6, 360, BitImageMode::TwentyFourOnly},
}};

QString commandName(quint8 c)
{
    if (c > 0x20 && c < 0x7F)
        return QStringLiteral("ESC %1").arg(QChar(c));
    return QStringLiteral("ESC 0x%1").arg(c, 2, 16, QLatin1Char('0'));
}

// A one-bit picture of a printer's dots, transparent where no dot is set:
// interleaved passes and overprinted text stay visible, as on paper.
// A band of a printer's dots: set bits are dots.
QImage dotImage(int width, int height)
{
    QImage image(width, height, QImage::Format_Mono);
    image.fill(0);
    return image;
}

void setDot(QImage &image, int x, int y)
{
    image.scanLine(y)[x >> 3] |= quint8(0x80 >> (x & 7));
}

// What sets a 24-pin printer apart from a 9-pin one: the same bytes in
// other units.
struct PinModel {
    bool nine;
    qint64 lineUnit;    // ESC 3, ESC J, ESC j: 1/180 or 1/216 inch
    qint64 lineUnitA;   // ESC A: 1/60 or 1/72 inch
    qint64 eightDotRow; // rows of eight-dot graphics: 1/60 or 1/72 inch
};
constexpr PinModel TwentyFourPins{false, Inch / 180, Inch / 60, Inch / 60};
constexpr PinModel NinePins{true, Inch / 216, Inch / 72, Inch / 72};

// The widest carriage: 13.6 inches, 136 columns at 10 per inch. Lines and
// graphics that wide are printed whole (and the page is fitted to the sheet).
constexpr qint64 Carriage = Inch * 136 / 10;
// The longest form the printers take.
constexpr qint64 LongestForm = 22 * Inch;

// The proportional faces of the printer's typefaces (ESC k): Roman and
// Sans Serif, in the faces installed with the program.
QString proportionalFace(int typeface)
{
    return typeface == 1 ? QStringLiteral("Liberation Sans") : QStringLiteral("Liberation Serif");
}

// The settings a Look follows from; text is looked at per character, and
// most characters share the look of the one before.
struct LookKey {
    bool wide, italicTable, doubleHeight, bold, italic, underline, proportional;
    int script, typeface;
    double points;
    qint64 pitch, extraSpace;
    bool operator==(const LookKey &o) const = default;
};

// How text is drawn: the face, its size and style, the width of its cell
// (0 in proportional spacing, where each letter takes its own advance plus
// `extra`) and where its top lies below the print position.
struct Look {
    CanvasFont font;
    qint64 cell = 0;
    qint64 extra = 0;
    int top = 0; // page pixels below the print position
    bool operator==(const Look &o) const = default;
};

class EscpPrinter {
public:
    EscpPrinter(const Composition &report, const PinModel &pins)
        : m_prn(report.prn), m_params(report.params), m_host(report.host), m_pins(pins)
    {
    }

    void run(ReportSource &source, LoadResult &result);

private:
    struct TextItem {
        Look look;
        qint64 x = 0;
        qint64 y = 0;
        qint64 end = 0; // where the print position stands after it
        QString text;
    };

    void prepare();
    void reset();
    void interpret();
    void control(quint8 b);
    void escape();
    void parenCommand();
    void printByte(quint8 b, bool asText = false);
    void printChar(char16_t ch, bool italicTable);

    // Parameters of the command being read; null when the report ends first.
    const quint8 *take(qsizetype n, const QString &command);
    void note(const QString &text);

    qint64 pitch() const;
    Look look(bool italicTable) const;
    Look makeLook(const LookKey &key) const;
    CanvasFont font(const QString &face, double points, unsigned style, int stretch) const;
    qint64 advance(const Look &look, char16_t ch) const;
    bool atLineStart() const { return m_line.empty() && !m_run && m_x == m_lineStart; }

    void endRun();
    void flushLine();
    void drawText(const TextItem &item);
    void carriageReturn();
    void lineFeed();
    void moveDown(qint64 distance);
    void formFeed();
    void newPage();
    void beginPage();
    void readSheet();
    void formChanged();
    void finishPage();
    void verticalTab();
    void cancelLine();
    void deleteLast();
    void setFormLength(qint64 length);
    void readTabs(quint8 command);
    void bitImage(int mode, const QString &command);
    void nineDotImage();
    void rasterImage();
    void placeImage(const QImage &dots, qint64 dotWidth, qint64 dotHeight, qint64 columns);
    // The finest vertical step graphics may be placed at: ESC J on a 9-pin
    // printer (1/216 inch), ESC + on a 24-pin one (1/360), or the vertical
    // unit of ESC ( U where that is finer.
    qint64 finestVertical() const { return m_pins.nine ? Inch / 216 : std::gcd(Inch / 360, verticalUnit()); }
    qint64 formBottom() const { return m_formTop + m_pageLength; }
    qint64 bottomLimit() const;
    qint64 pageUnit() const { return m_pageUnit > 0 ? m_pageUnit : Inch / 360; }
    qint64 verticalUnit() const { return m_verticalUnit > 0 ? m_verticalUnit : Inch / 360; }
    // ESC \ and ESC SP: 1/120 inch in draft and on 9-pin printers, 1/180 in
    // letter quality and proportional spacing.
    qint64 relativeUnit() const { return m_pins.nine || (m_draft && !m_proportional) ? Inch / 120 : Inch / 180; }
    double mm(qint64 units) const { return double(units) * 25.4 / Inch; }
    qint64 units(double mm) const { return std::llround(mm / 25.4 * Inch); }
    int pxX(qint64 u) const { return int(std::llround(double(u) * m_dpiX / Inch)); }
    double pxXF(qint64 u) const { return double(u) * m_dpiX / Inch; }
    int pxY(qint64 u) const { return int(std::llround(double(u) * m_dpiY / Inch)); }

    PagePrinter &m_prn;
    const TParamRec &m_params;
    ReportHost &m_host;
    const PinModel &m_pins;
    QByteArray m_data;
    qsizetype m_pos = 0;
    int m_dpiX = 300;
    int m_dpiY = 300;
    qint64 m_defaultForm = 0; // the form a printer starts with
    int m_baseAscent = 0;
    int m_baseEm = 0;
    quint32 m_lastPage = 0;
    QStringList m_notes;

    // The current page: the sheet it lies on (from the printable area's
    // left edge to the paper's right edge; the printable height), where its
    // ink reaches, and its dot graphics.
    qint64 m_sheetWidth = 0;
    qint64 m_sheetHeight = 0;
    qint64 m_inkRight = 0;
    qint64 m_inkBottom = 0;
    std::optional<DotLayers> m_dots;

    // Print position, from the left edge of the printable area and from the
    // top of the page; the form begins m_formTop below that top.
    qint64 m_x = 0;
    qint64 m_y = 0;
    qint64 m_formTop = 0;
    bool m_pageHasInk = false;
    std::vector<TextItem> m_line; // what the current line holds until it is printed
    qint64 m_lineStart = 0;
    std::optional<TextItem> m_run;
    mutable std::optional<std::pair<LookKey, Look>> m_lookCache;

    // Printer settings, as ESC @ leaves them.
    bool m_elite = false;
    bool m_fifteen = false;
    bool m_condensed = false;
    bool m_proportional = false;
    bool m_draft = false;
    int m_typeface = 0;
    qint64 m_hmi = 0;       // ESC c
    qint64 m_fontPitch = 0; // ESC X
    double m_points = 0;    // ESC X; 0: the profile's size
    qint64 m_extraSpace = 0;
    bool m_doubleWidth = false;
    bool m_lineDoubleWidth = false; // SO, to the end of the line
    bool m_doubleHeight = false;
    bool m_bold = false;
    bool m_doubleStrike = false;
    bool m_italic = false;
    bool m_underline = false;
    int m_script = 0; // 0 none, 1 superscript, 2 subscript
    std::array<Table, 4> m_slots{};
    int m_table = 1;
    int m_national = 0;
    bool m_upperPrintable = false;
    int m_msb = -1;
    qint64 m_lineSpacing = 0;
    qint64 m_pageLength = 0;
    qint64 m_topMargin = 0;    // from the top of form
    qint64 m_bottomMargin = 0; // from the top of form; 0: none
    qint64 m_leftMargin = 0;
    qint64 m_rightMargin = 0;
    std::vector<qint64> m_tabs;
    std::vector<qint64> m_verticalTabs;
    std::array<int, 4> m_klyz{0, 1, 2, 3};
    // ESC ( U: the units of page lengths, vertical and horizontal moves; 0:
    // each command's own.
    qint64 m_pageUnit = 0;
    qint64 m_verticalUnit = 0;
    qint64 m_horizontalUnit = 0;
    bool m_interrupted = false;
};

void EscpPrinter::run(ReportSource &source, LoadResult &result)
{
    prepare();
    QFile &file = source.open();
    m_data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw Error(QStringLiteral("Chyba čítania súboru: %1").arg(file.errorString()));
    m_prn.BeginDoc();
    beginPage();
    m_lastPage = m_prn.PageNumber();
    m_host.setStatusText(LoadingPageText(m_lastPage));
    m_host.processPendingMessages();
    interpret();
    finishPage();
    QString status = LoadedText;
    if (!m_notes.isEmpty()) {
        const QString notes = m_notes.join(QStringLiteral(" "));
        status += u' ' + notes;
        qCWarning(lcEscp).noquote() << source.shownPath() << notes;
    }
    m_host.setStatusText(status);
    if (m_interrupted)
        result.status = LoadResult::Status::Interrupted;
}

// The printer, the orientation and the base font are set (Composition).
void EscpPrinter::prepare()
{
    m_dpiX = m_prn.PixelsPerInchH();
    m_dpiY = m_prn.PixelsPerInchV();
    // A printer's forms are its sheets; without one the page is the form,
    // A4 long until the report says otherwise.
    m_defaultForm = m_prn.printer().hasPrinter() ? units(m_prn.AvailablePageHeight()) : units(297.0);
    const CanvasFont baseFont = font(m_params.FontName, m_params.FontSize, StyleNone, 100);
    m_baseAscent = int(std::lround(FontEngine::resolve(baseFont).ascent()));
    m_baseEm = baseFont.charHeight();
    m_interrupted = false;
    reset();
    m_x = m_y = m_formTop = 0;
}

// ESC @: the settings a printer starts with. The print position stays.
void EscpPrinter::reset()
{
    m_elite = m_fifteen = m_condensed = m_proportional = m_draft = false;
    m_typeface = 0;
    m_hmi = m_fontPitch = 0;
    m_points = 0;
    m_extraSpace = 0;
    m_doubleWidth = m_lineDoubleWidth = m_doubleHeight = false;
    m_bold = m_doubleStrike = m_italic = m_underline = false;
    m_script = 0;
    // The printer's own table is the code page the settings name.
    const Table own = m_params.Kamenicky ? Table::Kamenicky : Table::Cp852;
    m_slots = {Table::Italic, own, own, own};
    m_table = 1;
    m_national = 0;
    m_upperPrintable = false;
    m_msb = -1;
    m_lineSpacing = Inch / 6;
    m_topMargin = 0;
    m_bottomMargin = 0;
    m_leftMargin = 0;
    m_rightMargin = Carriage;
    m_tabs.clear();
    for (int i = 1; i <= 32; ++i)
        m_tabs.push_back(i * 8 * (Inch / 10));
    m_verticalTabs.clear();
    m_klyz = {0, 1, 2, 3};
    m_pageUnit = m_verticalUnit = m_horizontalUnit = 0;
    m_pageLength = m_defaultForm;
    formChanged();
}

void EscpPrinter::note(const QString &text)
{
    if (m_notes.size() < MaxNotes && !m_notes.contains(text))
        m_notes << text;
}

const quint8 *EscpPrinter::take(qsizetype n, const QString &command)
{
    if (n < 0 || m_data.size() - m_pos < n) {
        m_pos = m_data.size();
        note(QStringLiteral("Zostava končí uprostred príkazu %1.").arg(command));
        return nullptr;
    }
    const auto *p = reinterpret_cast<const quint8 *>(m_data.constData()) + m_pos;
    m_pos += n;
    return p;
}

void EscpPrinter::interpret()
{
    const auto *data = reinterpret_cast<const quint8 *>(m_data.constData());
    while (m_pos < m_data.size()) {
        if (m_host.interruptRequested()) {
            m_interrupted = true;
            m_host.processPendingMessages();
            return;
        }
        const quint8 b = data[m_pos++];
        if (b == Esc)
            escape();
        else if (b < 0x20 || b == 0x7F)
            control(b);
        else
            printByte(b);
    }
}

void EscpPrinter::printByte(quint8 b, bool asText)
{
    if (!asText) {
        if (m_msb == 0)
            b &= 0x7F;
        else if (m_msb == 1)
            b |= 0x80;
        const Table table = m_slots[m_table];
        // In the italic table the upper control codes act as the lower ones
        // unless ESC 6 made them printable.
        if (table == Table::Italic && b >= 0x80 && b < 0xA0 && !m_upperPrintable) {
            b &= 0x7F;
            if (b == Esc)
                escape();
            else
                control(b);
            return;
        }
        if (b < 0x20) {
            control(b);
            return;
        }
    }
    const Table table = m_slots[m_table];
    char16_t ch = charMap(table)[b];
    const quint8 ascii = table == Table::Italic ? (b & 0x7F) : b;
    if (m_national != 0 && ascii < 0x80) {
        for (const NationalSet &set : nationalSets) {
            if (set.n != m_national)
                continue;
            for (size_t i = 0; i < nationalPositions.size(); ++i) {
                if (nationalPositions[i] == ascii)
                    ch = set.chars[i];
            }
        }
    }
    printChar(ch, table == Table::Italic && b >= 0x80);
}

qint64 EscpPrinter::pitch() const
{
    if (m_hmi > 0)
        return m_hmi;
    qint64 cell = m_fontPitch > 0 ? m_fontPitch : m_fifteen ? Inch / 15 : m_elite ? Inch / 12 : Inch / 10;
    if (m_condensed && m_fontPitch == 0) {
        // Condensed narrows 10 cpi to 17.14 and 12 cpi to 20; 15 cpi has no condensed form.
        if (cell == Inch / 10)
            cell = Inch * 7 / 120;
        else if (cell == Inch / 12)
            cell = Inch / 20;
    }
    return cell;
}

CanvasFont EscpPrinter::font(const QString &face, double points, unsigned style, int stretch) const
{
    CanvasFont f;
    f.name = face;
    f.pixelsPerInch = m_dpiY;
    f.height = -int(std::max<qint64>(1, std::llround(points * m_dpiY / 72.0)));
    f.style = style;
    f.stretch = stretch;
    return f;
}

Look EscpPrinter::look(bool italicTable) const
{
    const LookKey key{m_doubleWidth || m_lineDoubleWidth,
                      italicTable,
                      m_doubleHeight,
                      m_bold || m_doubleStrike,
                      m_italic,
                      m_underline,
                      m_proportional,
                      m_script,
                      m_proportional ? m_typeface : 0,
                      m_points,
                      m_proportional ? 0 : pitch(),
                      m_extraSpace};
    if (!m_lookCache || !(m_lookCache->first == key))
        m_lookCache.emplace(key, makeLook(key));
    return m_lookCache->second;
}

Look EscpPrinter::makeLook(const LookKey &key) const
{
    // The profile's base face at its size (or the one ESC X asks for). The
    // narrow pitches keep the height, as the printer's letters do, and draw
    // into their cell. Double width doubles the width of the letters only,
    // double height their height only, as the printer's do; both at once
    // double the size. Proportional spacing prints in the proportional face
    // of the typeface, each letter as wide as it is.
    const double size = key.points > 0 ? key.points : m_params.FontSize;
    double points = size * (key.doubleHeight ? 2 : 1);
    const int stretch = (key.wide ? 200 : 100) / (key.doubleHeight ? 2 : 1);
    unsigned style = StyleNone;
    if (key.bold)
        style |= StyleBold;
    if (key.italic || key.italicTable)
        style |= StyleItalic;
    if (key.underline)
        style |= StyleUnderline;
    if (key.script != 0)
        points = points * 2 / 3;

    Look l;
    l.font = font(key.proportional ? proportionalFace(key.typeface) : m_params.FontName, points, style, stretch);
    // The extra space of ESC SP doubles with the letters.
    l.extra = key.extraSpace * (key.wide ? 2 : 1);
    l.cell = key.proportional ? 0 : key.pitch * (key.wide ? 2 : 1) + l.extra;
    const int height = key.doubleHeight ? 2 : 1;
    if (key.script == 1) {
        l.top = 0;
    } else if (key.script == 2) {
        l.top = m_baseEm * height - l.font.charHeight();
    } else {
        // Letters of every size stand on the base font's baseline.
        l.top = m_baseAscent * height - int(std::lround(FontEngine::resolve(l.font).ascent()));
    }
    return l;
}

qint64 EscpPrinter::advance(const Look &look, char16_t ch) const
{
    if (look.cell > 0)
        return look.cell;
    const qreal pixels = FontEngine::resolve(look.font).textWidth(QString(QChar(ch)), 0);
    return std::llround(pixels * Inch / m_dpiX) + look.extra;
}

void EscpPrinter::printChar(char16_t ch, bool italicTable)
{
    Look l = look(italicTable);
    qint64 width = advance(l, ch);
    // A character that would pass the right margin goes to the next line.
    if (m_x + width > m_rightMargin && m_x > m_leftMargin) {
        lineFeed();
        l = look(italicTable);
        width = advance(l, ch);
    }
    if (m_run && (!(m_run->look == l) || m_run->y != m_y || m_run->end != m_x))
        endRun();
    if (!m_run)
        m_run = TextItem{l, m_x, m_y, m_x, QString()};
    m_run->text.append(QChar(ch));
    m_x += width;
    m_run->end = m_x;
}

void EscpPrinter::endRun()
{
    if (m_run) {
        m_line.push_back(std::move(*m_run));
        m_run.reset();
    }
}

void EscpPrinter::flushLine()
{
    endRun();
    for (const TextItem &item : m_line)
        drawText(item);
    m_line.clear();
    m_lineStart = m_x;
}

void EscpPrinter::drawText(const TextItem &item)
{
    const QString &text = item.text;
    const bool lined = item.look.font.has(StyleUnderline) || item.look.font.has(StyleStrikeOut);
    qsizetype inked = text.size();
    while (inked > 0 && text.at(inked - 1) == u' ')
        --inked;
    if (!lined && inked == 0)
        return;
    PageCanvas &canvas = m_prn.Canvas();
    canvas.setFont(item.look.font);
    const QPointF at(pxXF(item.x), pxY(item.y) + item.look.top);
    const ResolvedFont &face = FontEngine::resolve(item.look.font);
    if (item.look.cell == 0) {
        // Proportional spacing: the face's own advances, with the extra space.
        canvas.setTextCharacterExtra(pxXF(item.look.extra));
        canvas.textOut(at, text);
        const qsizetype blanks = lined ? 0 : text.size() - inked;
        m_inkRight = std::max(m_inkRight, item.end - blanks * advance(item.look, u' '));
    } else {
        // The canvas places characters at fractional page pixels, so a run
        // is drawn whole at its exact start with the extra that turns the
        // face's advance into the printer's pitch: every letter lands on its
        // column at any resolution, and the face narrows letters wider than
        // their cell.
        const double cell = pxXF(item.look.cell);
        if (face.fixedPitch() && face.cellAdvance() > 0) {
            canvas.setTextCharacterExtra(cell - face.cellAdvance());
            canvas.textOut(at, text);
        } else {
            // A proportional face advances each letter by its own width: one
            // extra cannot give them all the same cell, so each is placed alone.
            for (qsizetype i = 0; i < text.size(); ++i) {
                const QString letter(text.at(i));
                if (!lined && letter == QLatin1String(" "))
                    continue;
                canvas.setTextCharacterExtra(cell - face.textWidth(letter, 0));
                canvas.textOut(QPointF(at.x() + double(i) * cell, at.y()), letter);
            }
        }
        // The ink of the last letter ends where its glyph does, not where its cell does.
        const qsizetype last = lined ? text.size() : inked;
        const qint64 glyph = std::min(item.look.cell, std::llround(face.cellAdvance() * Inch / m_dpiX));
        m_inkRight = std::max(m_inkRight, item.x + (last - 1) * item.look.cell + glyph);
    }
    m_inkBottom = std::max<qint64>(
        m_inkBottom,
        item.y + qint64(std::llround(double(item.look.top + item.look.font.charHeight()) * Inch / m_dpiY)));
    m_pageHasInk = true;
}

void EscpPrinter::carriageReturn()
{
    flushLine();
    m_x = m_leftMargin;
    m_lineStart = m_x;
}

void EscpPrinter::lineFeed()
{
    m_lineDoubleWidth = false;
    carriageReturn();
    moveDown(m_lineSpacing);
}

qint64 EscpPrinter::bottomLimit() const
{
    return m_formTop + (m_bottomMargin > m_topMargin ? m_bottomMargin : m_pageLength);
}

void EscpPrinter::moveDown(qint64 distance)
{
    flushLine();
    m_y += distance;
    if (m_y >= bottomLimit())
        newPage();
}

// Where a page begins: its sheet, and nothing on it yet.
void EscpPrinter::beginPage()
{
    readSheet();
    m_inkRight = m_inkBottom = 0;
    m_dots.emplace(Inch, m_dpiX, m_dpiY);
    m_pageHasInk = false;
}

// The sheet of the current page as it was begun: from the printable area's
// left edge to the paper's right edge, and the printable height.
void EscpPrinter::readSheet()
{
    const quint32 number = m_prn.PageNumber();
    if (number < 1 || number > m_prn.PageCount())
        return;
    const PageDrawing &page = *m_prn.GetPageDrawing(number);
    m_sheetWidth = std::llround(double(page.size().width()) * Inch / m_dpiX);
    m_sheetHeight = std::llround(double(page.size().height() - page.printableOffset().y()) * Inch / m_dpiY);
}

// Without a printer the paper is the form: pages begun from now on take its
// length, and so does the current one while nothing is on it.
void EscpPrinter::formChanged()
{
    if (m_prn.printer().hasPrinter())
        return;
    m_prn.setContinuousForm(mm(m_pageLength));
    readSheet();
}

// The page is complete: its dot graphics go beneath its text, and a page
// that holds more than its sheet (a form longer than the paper, a line
// wider) is fitted onto it whole.
void EscpPrinter::finishPage()
{
    flushLine();
    if (m_dots) {
        PageCanvas &canvas = m_prn.Canvas();
        m_dots->flush([&canvas](const QRect &target, const QImage &image) { canvas.drawBeneath(target, image); });
    }
    const qint64 high = std::max(formBottom(), m_inkBottom);
    double scale = 1.0;
    if (m_inkRight > m_sheetWidth && m_sheetWidth > 0)
        scale = std::min(scale, double(m_sheetWidth) / double(m_inkRight));
    if (high > m_sheetHeight && m_sheetHeight > 0)
        scale = std::min(scale, double(m_sheetHeight) / double(high));
    if (scale < 1.0)
        m_prn.Canvas().setPageScale(scale);
}

void EscpPrinter::newPage()
{
    finishPage();
    m_prn.NewPage();
    beginPage();
    m_formTop = 0;
    m_y = m_topMargin;
    if (m_prn.PageNumber() != m_lastPage) {
        m_lastPage = m_prn.PageNumber();
        m_host.setStatusText(LoadingPageText(m_lastPage));
        m_host.processPendingMessages();
    }
}

void EscpPrinter::formFeed()
{
    m_lineDoubleWidth = false;
    carriageReturn();
    // A form feed on a page that nothing has touched yet would only waste a sheet.
    if (!m_pageHasInk && m_y == m_formTop + m_topMargin)
        return;
    newPage();
}

void EscpPrinter::verticalTab()
{
    m_lineDoubleWidth = false;
    carriageReturn();
    if (m_verticalTabs.empty()) {
        moveDown(m_lineSpacing);
        return;
    }
    for (const qint64 tab : m_verticalTabs) {
        if (m_formTop + tab > m_y) {
            moveDown(m_formTop + tab - m_y);
            return;
        }
    }
    newPage();
}

// ESC C, ESC ( C: the form is this long, and it begins where the paper
// stands (the top of form is set to the current line).
void EscpPrinter::setFormLength(qint64 length)
{
    if (length <= 0 || length > LongestForm)
        return;
    m_pageLength = length;
    m_bottomMargin = 0;
    if (!m_pageHasInk && m_line.empty() && !m_run) {
        // Nothing printed on this page yet: the page begins with the form.
        m_formTop = 0;
        m_y = m_topMargin;
    } else {
        m_formTop = m_y;
    }
    formChanged();
}

void EscpPrinter::cancelLine()
{
    m_run.reset();
    m_line.clear();
    m_x = m_lineStart;
}

void EscpPrinter::deleteLast()
{
    endRun();
    if (m_line.empty())
        return;
    TextItem &last = m_line.back();
    if (last.text.isEmpty() || last.end != m_x)
        return;
    const char16_t ch = last.text.back().unicode();
    last.text.chop(1);
    m_x -= advance(last.look, ch);
    last.end = m_x;
    if (last.text.isEmpty())
        m_line.pop_back();
}

// ESC D, ESC B, ESC b: tab stops in columns or lines, in ascending order.
// NUL ends the list, and so does a stop not beyond the one before; stops
// past the most a printer keeps (32 across, 16 down) are read and dropped.
void EscpPrinter::readTabs(quint8 command)
{
    const QString name = commandName(command);
    if (command == 'b' && !take(1, name))
        return;
    const size_t limit = command == 'D' ? 32 : 16;
    std::vector<qint64> stops;
    int previous = 0;
    while (true) {
        const quint8 *a = take(1, name);
        if (!a)
            return;
        if (a[0] == 0 || a[0] <= previous)
            break;
        if (stops.size() < limit)
            stops.push_back(qint64(a[0]) * (command == 'D' ? pitch() : m_lineSpacing));
        previous = a[0];
    }
    if (command == 'D')
        m_tabs = stops;
    else if (command == 'B')
        m_verticalTabs = stops;
}

void EscpPrinter::control(quint8 b)
{
    switch (b) {
    case 0x08: { // BS
        endRun();
        const qint64 back = look(false).cell > 0 ? look(false).cell : advance(look(false), u' ');
        m_x = std::max(m_leftMargin, m_x - back);
        break;
    }
    case 0x09: // HT
        endRun();
        for (const qint64 tab : m_tabs) {
            if (m_leftMargin + tab > m_x) {
                if (m_leftMargin + tab <= m_rightMargin)
                    m_x = m_leftMargin + tab;
                break;
            }
        }
        break;
    case 0x0A:
        lineFeed();
        break;
    case 0x0B:
        verticalTab();
        break;
    case 0x0C:
        formFeed();
        break;
    case 0x0D:
        carriageReturn();
        break;
    case 0x0E: // SO
        m_lineDoubleWidth = true;
        break;
    case 0x0F: // SI
        m_condensed = true;
        m_hmi = 0;
        break;
    case 0x12: // DC2
        m_condensed = false;
        m_hmi = 0;
        break;
    case 0x14: // DC4
        m_lineDoubleWidth = false;
        break;
    case 0x18: // CAN
        cancelLine();
        break;
    case 0x7F: // DEL
        deleteLast();
        break;
    default: // NUL, BEL, DC1, DC3 and the bytes that are no command: nothing to print
        break;
    }
}

void EscpPrinter::escape()
{
    const quint8 *p = take(1, QStringLiteral("ESC"));
    if (!p)
        return;
    const quint8 c = *p;
    const QString name = commandName(c);
    auto arg = [&](qsizetype n) { return take(n, name); };
    auto on = [](quint8 n) { return n == 1 || n == '1'; };
    switch (c) {
    case 0x0E: // ESC SO
        m_lineDoubleWidth = true;
        break;
    case 0x0F: // ESC SI
        m_condensed = true;
        m_hmi = 0;
        break;
    case ' ':
        if (const quint8 *a = arg(1)) {
            m_extraSpace = qint64(a[0]) * relativeUnit();
            m_hmi = 0;
        }
        break;
    case '!':
        if (const quint8 *a = arg(1)) {
            const quint8 n = a[0];
            m_elite = n & 0x01;
            m_fifteen = false;
            m_hmi = m_fontPitch = 0;
            m_proportional = n & 0x02;
            m_condensed = n & 0x04;
            m_bold = n & 0x08;
            m_doubleStrike = n & 0x10;
            m_doubleWidth = n & 0x20;
            m_italic = n & 0x40;
            m_underline = n & 0x80;
        }
        break;
    case '#':
        m_msb = -1;
        break;
    case '=':
        m_msb = 0;
        break;
    case '>':
        m_msb = 1;
        break;
    case '$':
        if (const quint8 *a = arg(2)) {
            const qint64 unit = m_horizontalUnit > 0 ? m_horizontalUnit : Inch / 60;
            const qint64 x = m_leftMargin + (qint64(a[0]) + 256 * a[1]) * unit;
            if (x <= m_rightMargin) {
                endRun();
                m_x = x;
            }
        }
        break;
    case '\\':
        if (const quint8 *a = arg(2)) {
            const qint64 unit = m_horizontalUnit > 0 ? m_horizontalUnit : relativeUnit();
            const qint64 x = m_x + qint64(qint16(quint16(a[0] | a[1] << 8))) * unit;
            if (x >= m_leftMargin && x <= m_rightMargin) {
                endRun();
                m_x = x;
            }
        }
        break;
    case 'x':
        if (const quint8 *a = arg(1))
            m_draft = a[0] == 0 || a[0] == '0';
        break;
    case 'k':
        if (const quint8 *a = arg(1))
            m_typeface = a[0] & 0x0F;
        break;
    case '%':
    case '/':
    case 'I':
    case 'U':
    case 'a':
    case 'h':
    case 'i':
    case 'm':
    case 'q':
    case 'r':
    case 's':
    case 0x19:  // ESC EM
        arg(1); // settings without a trace on paper here (colours print black)
        break;
    case 'p':
        if (const quint8 *a = arg(1))
            m_proportional = on(a[0]);
        break;
    case '&':
        // User-defined characters of a 24-pin printer: 3 bytes per column.
        if (const quint8 *a = arg(3)) {
            for (int ch = a[1]; ch <= a[2] && m_pos < m_data.size(); ++ch) {
                const quint8 *h = arg(3);
                if (!h || !arg(3 * qsizetype(h[1])))
                    break;
            }
        }
        break;
    case ':':
        arg(3);
        break;
    case '(':
        parenCommand();
        break;
    case '*':
        if (const quint8 *a = arg(1))
            bitImage(a[0], name);
        break;
    case 'K':
        bitImage(m_klyz[0], name);
        break;
    case 'L':
        bitImage(m_klyz[1], name);
        break;
    case 'Y':
        bitImage(m_klyz[2], name);
        break;
    case 'Z':
        bitImage(m_klyz[3], name);
        break;
    case '^':
        nineDotImage();
        break;
    case '.':
        rasterImage();
        break;
    case '?':
        if (const quint8 *a = arg(2)) {
            const int slot = a[0] == 'K' ? 0 : a[0] == 'L' ? 1 : a[0] == 'Y' ? 2 : a[0] == 'Z' ? 3 : -1;
            if (slot >= 0)
                m_klyz[size_t(slot)] = a[1];
        }
        break;
    case '+':
        if (const quint8 *a = arg(1))
            m_lineSpacing = qint64(a[0]) * (Inch / 360);
        break;
    case '-':
        if (const quint8 *a = arg(1))
            m_underline = on(a[0]);
        break;
    case '0':
        m_lineSpacing = Inch / 8;
        break;
    case '1':
        m_lineSpacing = 7 * Inch / 72;
        break;
    case '2':
        m_lineSpacing = Inch / 6;
        break;
    case '3':
        if (const quint8 *a = arg(1))
            m_lineSpacing = qint64(a[0]) * m_pins.lineUnit;
        break;
    case 'A':
        if (const quint8 *a = arg(1))
            m_lineSpacing = qint64(a[0]) * m_pins.lineUnitA;
        break;
    case '4':
        m_italic = true;
        break;
    case '5':
        m_italic = false;
        break;
    case '6':
        m_upperPrintable = true;
        break;
    case '7':
        m_upperPrintable = false;
        break;
    case '8':
    case '9':
    case '<':
        break;
    case '@':
        endRun();
        reset();
        break;
    case 'B':
    case 'D':
    case 'b':
        readTabs(c);
        break;
    case 'C':
        if (const quint8 *a = arg(1)) {
            if (a[0] == 0) {
                if (const quint8 *inches = arg(1))
                    setFormLength(qint64(inches[0]) * Inch);
            } else {
                setFormLength(qint64(a[0]) * m_lineSpacing);
            }
        }
        break;
    case 'N':
        if (const quint8 *a = arg(1); a && a[0] > 0)
            m_bottomMargin = std::max<qint64>(0, m_pageLength - qint64(a[0]) * m_lineSpacing);
        break;
    case 'O':
        m_bottomMargin = 0;
        break;
    case 'E':
        m_bold = true;
        break;
    case 'F':
        m_bold = false;
        break;
    case 'G':
        m_doubleStrike = true;
        break;
    case 'H':
        m_doubleStrike = false;
        break;
    case 'J':
        if (const quint8 *a = arg(1))
            moveDown(qint64(a[0]) * m_pins.lineUnit);
        break;
    case 'j':
        if (const quint8 *a = arg(1)) {
            flushLine();
            m_y = std::max(m_formTop + m_topMargin, m_y - qint64(a[0]) * m_pins.lineUnit);
        }
        break;
    case 'M':
        m_elite = true;
        m_fifteen = false;
        m_hmi = m_fontPitch = 0;
        break;
    case 'P':
        m_elite = m_fifteen = false;
        m_hmi = m_fontPitch = 0;
        break;
    case 'g':
        m_fifteen = true;
        m_elite = false;
        m_hmi = m_fontPitch = 0;
        break;
    case 'c':
        if (const quint8 *a = arg(2)) {
            const qint64 n = qint64(a[0]) + 256 * a[1];
            if (n > 0 && n <= 1080)
                m_hmi = n * (Inch / 360);
        }
        break;
    case 'X':
        if (const quint8 *a = arg(3)) {
            if (a[0] == 1) {
                m_proportional = true;
            } else if (a[0] >= 5) {
                m_proportional = false;
                m_fontPitch = qint64(a[0]) * (Inch / 360);
                m_hmi = 0;
            }
            if (const int half = a[1] + 256 * a[2]; half > 0)
                m_points = std::min(half / 2.0, 288.0);
        }
        break;
    case 'l':
        if (const quint8 *a = arg(1)) {
            const qint64 margin = qint64(a[0]) * pitch();
            if (margin < m_rightMargin) {
                // Given at the start of a line, that line begins at the new margin.
                const bool start = atLineStart();
                m_leftMargin = margin;
                if (start)
                    m_x = m_lineStart = margin;
                else
                    m_x = std::max(m_x, margin);
            }
        }
        break;
    case 'Q':
        if (const quint8 *a = arg(1)) {
            const qint64 margin = qint64(a[0]) * pitch();
            if (margin > m_leftMargin && margin <= Carriage)
                m_rightMargin = margin;
        }
        break;
    case 'R':
        if (const quint8 *a = arg(1); a && (a[0] <= 13 || a[0] == 64))
            m_national = a[0];
        break;
    case 'S':
        if (const quint8 *a = arg(1))
            m_script = (a[0] & 1) ? 2 : 1;
        break;
    case 'T':
        m_script = 0;
        break;
    case 't':
        if (const quint8 *a = arg(1); a && (a[0] <= 3 || (a[0] >= '0' && a[0] <= '3')))
            m_table = a[0] & 3;
        break;
    case 'W':
        if (const quint8 *a = arg(1))
            m_doubleWidth = on(a[0]);
        break;
    case 'w':
        if (const quint8 *a = arg(1))
            m_doubleHeight = on(a[0]);
        break;
    case 'e':
        arg(2);
        break;
    case 'f':
        if (const quint8 *a = arg(2)) {
            if (a[0] == 0) {
                for (int i = 0; i < a[1]; ++i)
                    printChar(u' ', false);
            } else {
                for (int i = 0; i < a[1]; ++i)
                    lineFeed();
            }
        }
        break;
    default:
        // Not an ESC/P command: the printer prints nothing for it.
        note(QStringLiteral("Neznámy príkaz %1 vynechaný.").arg(name));
        break;
    }
}

void EscpPrinter::parenCommand()
{
    const quint8 *head = take(3, QStringLiteral("ESC ("));
    if (!head)
        return;
    const QString name =
        QStringLiteral("ESC ( %1").arg(QChar(char16_t(head[0] > 0x20 && head[0] < 0x7F ? head[0] : u'?')));
    const qsizetype n = qsizetype(head[1]) + 256 * head[2];
    const quint8 *d = take(n, name);
    if (!d)
        return;
    auto word = [d](int i) { return qint64(d[i]) | qint64(d[i + 1]) << 8; };
    auto dword = [&word](int i) { return word(i) | word(i + 2) << 16; };
    switch (head[0]) {
    case 'U':
        // The units of the commands below: one for all, in 1/3600 inch, or
        // (ESC/P 2) page, vertical and horizontal ones in 1/base inch.
        if (n == 1 && d[0] > 0) {
            m_pageUnit = m_verticalUnit = m_horizontalUnit = qint64(d[0]) * (Inch / 3600);
        } else if (n == 5 && word(3) > 0) {
            const double base = double(word(3));
            auto unit = [base](quint8 v) { return v > 0 ? std::max<qint64>(1, std::llround(v * Inch / base)) : 0; };
            if (d[0] > 0)
                m_pageUnit = unit(d[0]);
            if (d[1] > 0)
                m_verticalUnit = unit(d[1]);
            if (d[2] > 0)
                m_horizontalUnit = unit(d[2]);
        }
        break;
    case 'C':
        if (n == 2 || n == 4)
            setFormLength((n == 2 ? word(0) : dword(0)) * pageUnit());
        break;
    case 'c':
        if (n == 4 || n == 8) {
            const qint64 top = (n == 4 ? word(0) : dword(0)) * pageUnit();
            const qint64 bottom = (n == 4 ? word(2) : dword(4)) * pageUnit();
            if (bottom > top) {
                m_topMargin = top;
                m_bottomMargin = bottom;
                if (!m_pageHasInk && m_y < m_formTop + m_topMargin)
                    m_y = m_formTop + m_topMargin;
            }
        }
        break;
    // The vertical moves of raster graphics stay on the page, also past
    // the bottom margin: the last passes of interleaved graphics print
    // there, and only a form feed ends the page.
    case 'V':
        if (n == 2 || n == 4) {
            flushLine();
            m_y = m_formTop + m_topMargin + (n == 2 ? word(0) : dword(0)) * verticalUnit();
        }
        break;
    case 'v':
        if (n == 2 || n == 4) {
            const qint64 step =
                (n == 2 ? qint64(qint16(quint16(word(0)))) : qint64(qint32(quint32(dword(0))))) * verticalUnit();
            if (m_y + step >= m_formTop + m_topMargin) {
                flushLine();
                m_y += step;
            }
        }
        break;
    case '\\':
        // Relative horizontal move in units of its own (1/base inch).
        if (n == 4 && word(0) > 0) {
            const qint64 x = m_x + std::llround(double(qint16(quint16(word(2)))) * Inch / double(word(0)));
            if (x >= m_leftMargin && x <= m_rightMargin) {
                endRun();
                m_x = x;
            }
        }
        break;
    case '$':
        // Absolute horizontal position, from the left margin, in the horizontal unit.
        if (n == 4) {
            const qint64 unit = m_horizontalUnit > 0 ? m_horizontalUnit : Inch / 360;
            const qint64 x = m_leftMargin + dword(0) * unit;
            if (x <= m_rightMargin) {
                endRun();
                m_x = x;
            }
        }
        break;
    case 't':
        if (n == 3 && ((d[0] <= 3) || (d[0] >= '0' && d[0] <= '3'))) {
            const int slot = d[0] & 3;
            if (d[1] == 0 && d[2] == 0)
                m_slots[size_t(slot)] = Table::Italic;
            else if (d[1] == 1 && d[2] == 0)
                m_slots[size_t(slot)] = Table::Cp437;
            else if (d[1] == 10 && d[2] == 0)
                m_slots[size_t(slot)] = Table::Cp852;
            else if (d[1] == 15 && d[2] == 0)
                m_slots[size_t(slot)] = Table::Kamenicky;
            else
                qCInfo(lcEscp) << "character table" << d[1] << d[2] << "not available; slot" << slot << "kept";
        }
        break;
    case '^':
        // Data printed as characters, control codes included.
        for (qsizetype i = 0; i < n; ++i)
            printByte(d[i], true);
        break;
    default:
        // Graphics mode (G), microweave (i), dot size (e), colour (r),
        // scoring, bar codes and the rest: no trace of their own on paper.
        break;
    }
}

void EscpPrinter::placeImage(const QImage &dots, qint64 dotWidth, qint64 dotHeight, qint64 columns)
{
    endRun();
    // Graphics beyond the right margin are not printed.
    const qint64 room = std::max<qint64>(0, (m_rightMargin - m_x) / dotWidth);
    const qint64 shown = std::min<qint64>({columns, room, dots.width()});
    if (shown > 0) {
        const QImage band = shown < dots.width() ? dots.copy(0, 0, int(shown), dots.height()) : dots;
        const DotLayers::Extent extent =
            m_dots->add(m_x, m_y, dotWidth, dotHeight, std::gcd(dotHeight, finestVertical()), band);
        if (!extent.empty) {
            m_inkRight = std::max(m_inkRight, extent.right);
            m_inkBottom = std::max(m_inkBottom, extent.bottom);
            m_pageHasInk = true;
        }
    }
    m_x = std::min(m_x + columns * dotWidth, std::max(m_x, m_rightMargin));
}

void EscpPrinter::bitImage(int mode, const QString &command)
{
    const quint8 *count = take(2, command);
    if (!count)
        return;
    const qint64 columns = qint64(count[0]) + 256 * count[1];
    const auto it = std::find_if(bitImageModes.begin(), bitImageModes.end(), [this, mode](const BitImageMode &m) {
        return m.mode == mode && m.pins != (m_pins.nine ? BitImageMode::TwentyFourOnly : BitImageMode::NineOnly);
    });
    if (it == bitImageModes.end()) {
        // A density this printer has not: step over its data as the column size suggests.
        note(QStringLiteral("Neznámy príkaz %1 %2 vynechaný.").arg(command).arg(mode));
        take(std::min<qsizetype>(columns * (mode < 32 ? 1 : mode < 64 ? 3 : 6), m_data.size() - m_pos), command);
        return;
    }
    const qsizetype available = std::min<qsizetype>(columns * it->bytesPerColumn, m_data.size() - m_pos);
    const quint8 *data = take(available, command);
    const qint64 complete = available / it->bytesPerColumn;
    if (complete < columns)
        note(QStringLiteral("Zostava končí uprostred príkazu %1.").arg(command));
    if (!data || complete == 0)
        return;
    const int rows = 8 * it->bytesPerColumn;
    const qint64 dotHeight = it->bytesPerColumn == 1   ? m_pins.eightDotRow
                             : it->bytesPerColumn == 3 ? Inch / 180
                                                       : Inch / 360;
    QImage image = dotImage(int(complete), rows);
    for (qint64 col = 0; col < complete; ++col) {
        for (int b = 0; b < it->bytesPerColumn; ++b) {
            const quint8 bits = data[col * it->bytesPerColumn + b];
            if (!bits)
                continue;
            for (int bit = 0; bit < 8; ++bit) {
                if (bits & (0x80 >> bit))
                    setDot(image, int(col), b * 8 + bit);
            }
        }
    }
    placeImage(image, Inch / it->dpi, dotHeight, complete);
}

// ESC ^: nine-dot columns of the 9-pin printers, two bytes each, rows 1/72 inch apart.
void EscpPrinter::nineDotImage()
{
    const quint8 *head = take(3, QStringLiteral("ESC ^"));
    if (!head)
        return;
    const qint64 columns = qint64(head[1]) + 256 * head[2];
    const qsizetype available = std::min<qsizetype>(columns * 2, m_data.size() - m_pos);
    const quint8 *data = take(available, QStringLiteral("ESC ^"));
    const qint64 complete = available / 2;
    if (complete < columns)
        note(QStringLiteral("Zostava končí uprostred príkazu ESC ^."));
    if (!data || complete == 0)
        return;
    QImage image = dotImage(int(complete), 9);
    for (qint64 col = 0; col < complete; ++col) {
        for (int bit = 0; bit < 8; ++bit) {
            if (data[2 * col] & (0x80 >> bit))
                setDot(image, int(col), bit);
        }
        if (data[2 * col + 1] & 0x80)
            setDot(image, int(col), 8);
    }
    placeImage(image, head[0] == 0 ? Inch / 60 : Inch / 120, Inch / 72, complete);
}

// ESC .: raster graphics of ESC/P 2, uncompressed or run-length encoded:
// rows `v`/3600 inch apart, dots `h`/3600 inch wide. The rows go on a grid
// as fine as the vertical unit where that is finer than v: the passes of
// interleaved (weaved) raster print the rows between.
void EscpPrinter::rasterImage()
{
    const QString command = QStringLiteral("ESC .");
    const quint8 *head = take(6, command);
    if (!head)
        return;
    const int compression = head[0];
    const qint64 rowPitch = qint64(head[1]) * (Inch / 3600);
    const qint64 dotWidth = qint64(head[2]) * (Inch / 3600);
    const int rows = head[3];
    const qint64 columns = qint64(head[4]) + 256 * head[5];
    const qsizetype rowBytes = qsizetype((columns + 7) / 8);
    const qsizetype total = rowBytes * rows;
    QByteArray bits;
    if (compression == 0) {
        const qsizetype available = std::min<qsizetype>(total, m_data.size() - m_pos);
        const quint8 *data = take(available, command);
        if (data)
            bits = QByteArray(reinterpret_cast<const char *>(data), available);
    } else if (compression == 1) {
        // Runs: a count below 128 is followed by count + 1 literal bytes,
        // one above by a byte repeated 257 - count times.
        bits.reserve(total);
        while (bits.size() < total) {
            const quint8 *counter = take(1, command);
            if (!counter)
                break;
            if (*counter < 128) {
                const qsizetype n = std::min<qsizetype>(*counter + 1, total - bits.size());
                const quint8 *literal = take(n, command);
                if (!literal)
                    break;
                bits.append(reinterpret_cast<const char *>(literal), n);
                // Literal bytes that overflow the band belong to it all the same.
                take(std::min<qsizetype>(*counter + 1 - n, m_data.size() - m_pos), command);
            } else {
                const quint8 *value = take(1, command);
                if (!value)
                    break;
                bits.append(std::min<qsizetype>(257 - *counter, total - bits.size()), char(*value));
            }
        }
    } else {
        note(QStringLiteral("Neznámy príkaz %1 %2 vynechaný.").arg(command).arg(compression));
        return;
    }
    if (bits.size() < total)
        note(QStringLiteral("Zostava končí uprostred príkazu %1.").arg(command));
    if (dotWidth == 0 || rowPitch == 0 || rows == 0 || columns == 0)
        return;
    QImage image = dotImage(int(columns), rows);
    for (int r = 0; r < rows; ++r) {
        const qsizetype at = r * rowBytes;
        if (at >= bits.size())
            break;
        const qsizetype n = std::min(rowBytes, bits.size() - at);
        std::memcpy(image.scanLine(r), bits.constData() + at, size_t(n));
    }
    placeImage(image, dotWidth, rowPitch, columns);
}

// What a report's first bytes hold of ESC/P: a command, the shift codes
// (SI, SO, DC2), and a command that only 9-pin printers know. Graphics
// data is stepped over, not read as commands.
struct Traits {
    bool command = false;
    bool shiftCodes = false;
    bool ninePin = false;
};

Traits traitsOf(QByteArrayView head)
{
    Traits t;
    const auto *b = reinterpret_cast<const quint8 *>(head.data());
    const qsizetype size = head.size();
    auto at = [&](qsizetype i) { return i < size ? b[i] : 0; };
    qsizetype i = 0;
    while (i < size) {
        const quint8 c = b[i];
        if (c == 0x0E || c == 0x0F || c == 0x12) {
            t.shiftCodes = true;
            ++i;
            continue;
        }
        if (c != Esc || i + 1 >= size) {
            ++i;
            continue;
        }
        const quint8 k = b[i + 1];
        if (!escpCommands[k]) {
            i += 1;
            continue;
        }
        t.command = true;
        switch (k) {
        case '*': {
            const quint8 mode = at(i + 2);
            if (mode == 5 || mode == 7)
                t.ninePin = true;
            const qsizetype columns = qsizetype(at(i + 3)) + 256 * at(i + 4);
            i += 5 + columns * (mode < 32 ? 1 : mode < 64 ? 3 : 6);
            break;
        }
        case 'K':
        case 'L':
        case 'Y':
        case 'Z':
            i += 4 + qsizetype(at(i + 2)) + 256 * at(i + 3);
            break;
        case '^':
            t.ninePin = true;
            i += 5 + 2 * (qsizetype(at(i + 3)) + 256 * at(i + 4));
            break;
        case '(':
            i += 5 + qsizetype(at(i + 3)) + 256 * at(i + 4);
            break;
        case '.': {
            const qsizetype total = (qsizetype(at(i + 6)) + 256 * at(i + 7) + 7) / 8 * at(i + 5);
            i += 8;
            if (at(i - 6) == 0) {
                i += total;
            } else {
                for (qsizetype got = 0; got < total && i < size;) {
                    const quint8 count = b[i];
                    if (count < 128) {
                        i += count + 2;
                        got += count + 1;
                    } else {
                        i += 2;
                        got += 257 - count;
                    }
                }
            }
            break;
        }
        default:
            i += 2;
            break;
        }
    }
    return t;
}

} // namespace

QString EscpLanguage::id() const
{
    return m_pins == Pins::Nine ? QStringLiteral("escp9") : QStringLiteral("escp");
}

QString EscpLanguage::label() const
{
    return m_pins == Pins::Nine ? QStringLiteral("Epson ESC/P (9 ihličiek)")
                                : QStringLiteral("Epson ESC/P (24 ihličiek)");
}

int EscpLanguage::likeness(QByteArrayView head) const
{
    const Traits t = traitsOf(head);
    if (m_pins == Pins::Nine)
        return t.command && t.ninePin ? 95 : 0;
    return t.command ? 90 : t.shiftCodes ? 30 : 0;
}

void EscpLanguage::compose(const Composition &report, LoadResult &result) const
{
    EscpPrinter printer(report, m_pins == Pins::Nine ? NinePins : TwentyFourPins);
    printer.run(report.source, result);
}

} // namespace zorv
