/*
 * Turns an Epson ESC/P or ESC/P 2 report into pages on a PagePrinter, acting on the commands much
 * as the printer would. EscpPrinter::run reads the whole file, prepare sets the base font and
 * measures the paper, and interpret sends each byte to escape, control or printByte. Printed
 * characters gather into runs of one Look, and runs and pictures gather in m_line until a line or
 * page move flushes them, pictures first. Distances are kept in 1/3600 inch and turned into page
 * pixels only when drawn. HoldsEscpCommand and ChooseCommandSet decide whether a report is ESC/P
 * at all.
 */
#include "report/escp.h"

#include "pageprinter/errors.h"
#include "pageprinter/fontengine.h"
#include "report/codepage.h"

#include <QFile>
#include <QImage>
#include <QLoggingCategory>
#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <optional>
#include <vector>

// The default level is QtWarningMsg, so the qCWarning notes are shown and the qCInfo lines stay
// hidden unless the category is enabled.
Q_LOGGING_CATEGORY(lcEscp, "zorv.report.escp", QtWarningMsg)

namespace zorv {

namespace {

// Every distance below is in 1/3600 inch: each unit the printer knows (1/60,
// 1/72, 1/90, 1/120, 1/180, 1/360 inch and the rest) is a whole number of them.
constexpr qint64 Inch = 3600;
constexpr quint8 Esc = 0x1B;
// note() keeps at most this many distinct notes for the status line and the log; later ones are
// dropped.
constexpr int MaxNotes = 12;

// Bytes that may follow ESC in an ESC/P or ESC/P 2 command, those we act on
// and those we only step over.
constexpr std::array<bool, 256> escpCommands = [] {
    // Built at compile time. A byte that is not listed stays false, so HoldsEscpCommand does not
    // count ESC followed by it as a command.
    std::array<bool, 256> t{};
    const char *letters = " !#$%&(*+-./0123456789:<=>?@ABCDEFGHIJKLMNOPQRSTUWXYZ\\^abcefghijklmpqrstwx";
    for (const char *p = letters; *p; ++p)
        t[quint8(*p)] = true;
    // These three commands have a second byte below the space, so the printable string above
    // cannot carry them.
    t[0x0E] = t[0x0F] = t[0x19] = true; // ESC SO, ESC SI, ESC EM
    return t;
}();

// The character tables an ESC t can select.
enum class Table { Italic, Cp437, Cp852, Kamenicky };
using CharMap = std::array<char16_t, 256>;

// decoded must hold exactly 256 characters, one per byte value; the converters give one character
// per input byte, so allBytes() yields such a string.
CharMap buildMap(const QString &decoded)
{
    CharMap map{};
    for (int b = 0; b < 256; ++b)
        map[b] = decoded.at(b).unicode();
    return map;
}

// The byte values 0 to 255 in order, so position b of a decoded string is the character of byte b.
QByteArray allBytes()
{
    QByteArray bytes(256, '\0');
    for (int b = 0; b < 256; ++b)
        bytes[b] = char(b);
    return bytes;
}

// Each map is built once, on the first call, and shared by later calls.
const CharMap &charMap(Table table)
{
    static const CharMap cp437 = buildMap(ConvertCodePage437(allBytes()));
    static const CharMap cp852 = buildMap(ConvertReportText(allBytes(), false));
    static const CharMap kamenicky = buildMap(ConvertReportText(allBytes(), true));
    // Example: byte 0xC1 maps to 0x41, the same letter as byte 0x41; printByte marks such
    // upper-half bytes italic, so the map itself needs no italic letters.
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
    // Table::Kamenicky breaks out of the switch to reach this return, which also serves any other
    // value.
    return kamenicky;
}

// The twelve ASCII positions an international character set (ESC R) replaces.
constexpr std::array<quint8, 12> nationalPositions{0x23, 0x24, 0x40, 0x5B, 0x5C, 0x5D, 0x5E, 0x60, 0x7B, 0x7C, 0x7D, 0x7E};
struct NationalSet {
    int n;
    const char16_t *chars; // twelve characters, one per position above
};
// printByte finds a set by n, the argument of ESC R, and replaces the character at
// nationalPositions[i] with chars[i].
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
// per column and the size of a dot. Eight-dot columns have the 24-pin
// printers' 1/60-inch rows; modes 5 and 7 exist on 9-pin printers only.
struct BitImageMode {
    int mode;
    int bytesPerColumn;
    qint64 dotWidth;
    qint64 dotHeight;
};
// Worked numbers: mode 0 is one byte (8 dots) per column with 60-unit dots, 1/60 inch each way;
// mode 39 is 3 bytes (24 dots) with 20-unit dots, 1/180 inch; mode 72 is 6 bytes (48 dots) of 10
// units, 1/360 inch.
constexpr std::array<BitImageMode, 16> bitImageModes{{
    {0, 1, 60, 60},
    {1, 1, 30, 60},
    {2, 1, 30, 60},
    {3, 1, 15, 60},
    {4, 1, 45, 60},
    {5, 1, 50, 60},
    {6, 1, 40, 60},
    {7, 1, 25, 60},
    {32, 3, 60, 20},
    {33, 3, 30, 20},
    {38, 3, 40, 20},
    {39, 3, 20, 20},
    {40, 3, 10, 20},
    {71, 6, 20, 10},
    {72, 6, 10, 10},
    {73, 6, 10, 10},
}};

// Example: byte 'K' gives "ESC K" and byte 0x0E gives "ESC 0x0e"; the name is used in the notes.
QString commandName(quint8 c)
{
    if (c > 0x20 && c < 0x7F)
        return QStringLiteral("ESC %1").arg(QChar(c));
    return QStringLiteral("ESC 0x%1").arg(c, 2, 16, QLatin1Char('0'));
}

// A one-bit picture of a printer's dots, transparent where no dot is set:
// interleaved passes and overprinted text stay visible, as on paper.
QImage dotImage(int width, int height)
{
    // Index 0 is transparent white and index 1 opaque black; fill(0) leaves every dot unset.
    QImage image(width, height, QImage::Format_Mono);
    image.setColorTable({qRgba(255, 255, 255, 0), qRgba(0, 0, 0, 255)});
    image.fill(0);
    return image;
}

void setDot(QImage &image, int x, int y)
{
    // Format_Mono keeps the leftmost pixel in the byte's top bit: x = 10 sets bit 0x20 of byte 1
    // of row y. Callers keep x and y inside the image.
    image.scanLine(y)[x >> 3] |= quint8(0x80 >> (x & 7));
}

// The settings a Look follows from; text is looked at per character, and
// most characters share the look of the one before.
struct LookKey {
    // Everything makeLook reads from the settings; two keys that compare equal give the same Look.
    bool wide, italicTable, doubleHeight, bold, italic, underline;
    int script;
    double points;
    qint64 pitch, extraSpace;
    // The defaulted comparison lets look() test the whole key against the cached one at once.
    bool operator==(const LookKey &o) const = default;
};

// How text is drawn: the face, its size and style, the width of its cell
// and where its top lies below the print position.
struct Look {
    // The font of the run, already scaled and styled.
    CanvasFont font;
    // The advance per character in 1/3600 inch, pitch plus extra space, doubled for double width.
    qint64 cell = 0;
    int top = 0; // page pixels below the print position
    bool operator==(const Look &o) const = default;
};

// One instance per report: its settings and print position live for one run() only.
class EscpPrinter {
public:
    EscpPrinter(PagePrinter &prn, const TParamRec &params, ReportHost &host) : m_prn(prn), m_params(params), m_host(host)
    {
    }

    LoadResult run(ReportSource &source);

private:
    // A run of characters of one Look starting at x, y; character i stands at x + i * look.cell.
    struct TextItem {
        Look look;
        qint64 x = 0;
        qint64 y = 0;
        QString text;
    };
    struct ImageItem {
        QImage image;
        qint64 x, y, width, height;
    };
    // The code that fills m_line sets only one of the two: endRun adds text, placeImage adds a
    // picture.
    struct Item {
        std::optional<TextItem> text;
        std::optional<ImageItem> image;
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
    CanvasFont font(const QString &face, double points, unsigned style) const;

    void endRun();
    void flushLine();
    void drawText(const TextItem &item);
    void drawImage(const ImageItem &item);
    void carriageReturn();
    void lineFeed();
    void moveDown(qint64 distance);
    void formFeed();
    void newPage();
    void verticalTab();
    void cancelLine();
    void deleteLast();
    void bitImage(int mode, const QString &command);
    void nineDotImage();
    void rasterImage();
    void placeImage(QImage image, qint64 dotWidth, qint64 dotHeight, qint64 columns);
    qint64 bottomLimit() const;
    // Example at 300 dpi: 1/180 inch is 20 units, 20 * 300 / 3600 = 1.67 pixels; pxX rounds it to
    // 2, pxXF keeps 1.67 for text placement.
    int pxX(qint64 u) const { return int(std::llround(double(u) * m_dpiX / Inch)); }
    double pxXF(qint64 u) const { return double(u) * m_dpiX / Inch; }
    int pxY(qint64 u) const { return int(std::llround(double(u) * m_dpiY / Inch)); }

    PagePrinter &m_prn;
    const TParamRec m_params; // a copy: the caller may pass a temporary
    ReportHost &m_host;
    // The whole report, read at once; m_pos is the next byte to interpret and take() moves it
    // forward.
    QByteArray m_data;
    qsizetype m_pos = 0;
    int m_dpiX = 300;
    int m_dpiY = 300;
    qint64 m_paperWidth = 0;  // from the printable area's left edge to the paper's right edge
    qint64 m_paperLength = 0; // the paper's height
    qint64 m_sheetHeight = 0; // the printable area's height
    // The profile font's ascent and character height in page pixels; makeLook aligns every other
    // size to them.
    int m_baseAscent = 0;
    int m_baseEm = 0;
    // The page number last shown in the status, so newPage reports only a real change.
    quint32 m_lastPage = 0;
    QStringList m_notes;

    // Print position, from the left edge of the printable area and from the top of form.
    qint64 m_x = 0;
    qint64 m_y = 0;
    bool m_pageHasInk = false;
    std::vector<Item> m_line; // what the current line holds until it is printed
    // Where the current line began; CAN moves the print position back here.
    qint64 m_lineStart = 0;
    // The text run being built, not yet in m_line; endRun moves it there.
    std::optional<TextItem> m_run;
    // A single-entry cache: consecutive characters usually share a key, so FontEngine is asked
    // only when the look changes.
    mutable std::optional<std::pair<LookKey, Look>> m_lookCache;

    // Printer settings, as ESC @ leaves them.
    bool m_elite = false;
    bool m_fifteen = false;
    bool m_condensed = false;
    bool m_proportional = false;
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
    // The four tables ESC t chooses between and ESC ( t fills; m_table indexes them.
    std::array<Table, 4> m_slots{};
    int m_table = 1;
    int m_national = 0;
    bool m_upperPrintable = false;
    // -1 leaves bit 7 of printed bytes as it is, 0 clears it (ESC =), 1 sets it (ESC >).
    int m_msb = -1;
    // 600 units is 1/6 inch, the usual line spacing.
    qint64 m_lineSpacing = 600;
    qint64 m_pageLength = 0;
    qint64 m_topMargin = 0;
    qint64 m_bottomMargin = 0; // 0: none
    qint64 m_leftMargin = 0;
    qint64 m_rightMargin = 0;
    std::vector<qint64> m_tabs;
    std::vector<qint64> m_verticalTabs;
    // The bit-image modes that ESC K, L, Y and Z use, in that order; ESC ? changes them.
    std::array<int, 4> m_klyz{0, 1, 2, 3};
    qint64 m_unit = 0; // ESC ( U; 0: each command's own unit
    // Set when the host asked to stop; run() then reports Interrupted.
    bool m_interrupted = false;
};

LoadResult EscpPrinter::run(ReportSource &source)
{
    LoadResult result;
    // Everything that can throw stays inside the try, so EndDoc below is reached on failure as
    // well and the result carries the reason.
    try {
        prepare();
        QFile &file = source.open();
        m_data = file.readAll();
        // readAll returns whatever it got before an error, so the error state is checked to keep a
        // half-read report from printing.
        if (file.error() != QFileDevice::NoError)
            throw Error(QStringLiteral("Chyba čítania súboru: %1").arg(file.errorString()));
        result.orientation = m_prn.orientation();
        m_prn.BeginDoc();
        m_lastPage = m_prn.PageNumber();
        m_host.setStatusText(QStringLiteral("Načítanie dokumentu: Strana %1").arg(m_lastPage));
        m_host.processPendingMessages();
        // interpret leaves the last line in m_line, also when it returns early on an interrupt;
        // flushLine draws it.
        interpret();
        flushLine();
        QString status = QStringLiteral("Dokument načítaný...");
        // Notes about skipped or cut commands are joined into the status line and logged once with
        // the report's path.
        if (!m_notes.isEmpty()) {
            const QString notes = m_notes.join(QStringLiteral(" "));
            status += u' ' + notes;
            qCWarning(lcEscp).noquote() << source.shownPath() << notes;
        }
        m_host.setStatusText(status);
        if (m_interrupted)
            result.status = LoadResult::Status::Interrupted;
    } catch (const std::exception &e) {
        result.status = LoadResult::Status::Failed;
        result.reason = QString::fromUtf8(e.what());
        qCInfo(lcEscp) << "loading" << source.shownPath() << "failed:" << e.what();
    }
    m_prn.EndDoc();
    return result;
}

// Selects the printer the parameters name when it is known, fixes portrait, sets the profile font
// and measures the paper before any byte is read.
void EscpPrinter::prepare()
{
    Printer &printer = m_prn.printer();
    if (const int index = printer.indexOf(m_params.Printer); index >= 0)
        printer.setPrinterIndex(index);
    m_prn.setOrientation(Orientation::Portrait);
    CanvasFont base = m_prn.font();
    base.name = m_params.FontName;
    base.setSize(m_params.FontSize);
    base.style = StyleNone;
    m_prn.setFont(base);
    m_dpiX = m_prn.PixelsPerInchH();
    m_dpiY = m_prn.PixelsPerInchV();
    // Millimetres to 1/3600 inch: 210 mm is 210 / 25.4 * 3600 = 29763.8, rounded to 29764.
    auto inches = [](double mm) { return qint64(std::llround(mm / 25.4 * Inch)); };
    // The width is taken from the printable area's left edge because m_x counts from there; it
    // bounds the right margin.
    m_paperWidth = inches(m_prn.PhysicalPageWidth() - m_prn.GutterLeft());
    m_paperLength = inches(m_prn.PhysicalPageHeight());
    m_sheetHeight = inches(m_prn.AvailablePageHeight());
    const CanvasFont baseFont = font(m_params.FontName, m_params.FontSize, StyleNone);
    m_baseAscent = int(std::lround(FontEngine::resolve(baseFont).ascent()));
    m_baseEm = baseFont.charHeight();
    m_interrupted = false;
    m_slots = {Table::Italic, Table::Cp852, Table::Cp852, Table::Cp852};
    reset();
    // reset() keeps the print position, as ESC @ does, so a new report sets it here.
    m_x = m_y = 0;
}

// ESC @: the settings a printer starts with. The print position stays.
void EscpPrinter::reset()
{
    m_elite = m_fifteen = m_condensed = m_proportional = false;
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
    // Inch / 6 = 600 units, 1/6 inch.
    m_lineSpacing = Inch / 6;
    m_pageLength = m_paperLength;
    m_topMargin = 0;
    m_bottomMargin = 0;
    m_leftMargin = 0;
    // The right margin starts at the paper's right edge, so text wraps only there until ESC Q
    // narrows it.
    m_rightMargin = m_paperWidth;
    m_tabs.clear();
    // A stop every 8 columns of 10 cpi: 8 * 360 = 2880 units, 0.8 inch, for 32 stops.
    for (int i = 1; i <= 32; ++i)
        m_tabs.push_back(i * 8 * (Inch / 10));
    m_verticalTabs.clear();
    m_klyz = {0, 1, 2, 3};
    m_unit = 0;
}

// A note already held is not added again, so a command repeated throughout a report is told once.
void EscpPrinter::note(const QString &text)
{
    if (m_notes.size() < MaxNotes && !m_notes.contains(text))
        m_notes << text;
}

// Returns a pointer into m_data valid until m_data changes. When fewer than n bytes remain it
// jumps to the end, which ends interpret's loop, and notes the cut command.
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

// The interrupt is checked before each byte. ESC starts a command; C0 bytes and DEL go to control;
// the rest go to printByte, which may still treat them as control codes after the bit-7 and
// italic-table rules.
void EscpPrinter::interpret()
{
    const auto *data = reinterpret_cast<const quint8 *>(m_data.constData());
    while (m_pos < m_data.size()) {
        // The rest of the report is not drawn; run still flushes the pending line and ends the
        // document.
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

// asText (from ESC ( ^) skips the bit-7 rule and the control handling, so every byte, a control
// byte included, prints as its table character.
void EscpPrinter::printByte(quint8 b, bool asText)
{
    if (!asText) {
        // Example: with ESC > in force byte 0x41 becomes 0xC1, an italic letter in the italic
        // table.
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
    // In the italic table the upper half counts as its lower twin here, so the national
    // replacement applies to italic letters as well.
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
    // Only upper-half bytes of the italic table ask for the italic style; the lower half prints
    // upright.
    printChar(ch, table == Table::Italic && b >= 0x80);
}

// Order of precedence: ESC c's HMI, then ESC X's pitch, then 15, 12 or 10 cpi. Example: 10 cpi is
// 360 units; condensed makes it 210, 3600 / 210 = 17.14 cpi; 12 cpi (300) becomes 180, 20 cpi; 15
// cpi (240) stays.
qint64 EscpPrinter::pitch() const
{
    if (m_hmi > 0)
        return m_hmi;
    qint64 cell = m_fontPitch > 0 ? m_fontPitch : m_fifteen ? Inch / 15 : m_elite ? Inch / 12 : Inch / 10;
    if (m_condensed && m_fontPitch == 0) {
        // Condensed narrows 10 cpi to 17.14 and 12 cpi to 20; 15 cpi has no condensed form.
        if (cell == Inch / 10)
            cell = 210;
        else if (cell == Inch / 12)
            cell = 180;
    }
    return cell;
}

// The size in points turned into page pixels and stored negated: 10 pt at 300 dpi is 10 * 300 / 72
// = 41.7, so height is -42; never less than one pixel.
CanvasFont EscpPrinter::font(const QString &face, double points, unsigned style) const
{
    CanvasFont f;
    f.name = face;
    f.pixelsPerInch = m_dpiY;
    f.height = -int(std::max<qint64>(1, std::llround(points * m_dpiY / 72.0)));
    f.style = style;
    return f;
}

// Double width comes from ESC W or ESC ! as well as from SO; double strike draws as bold. The key
// is compared with the cached one, and makeLook runs only when they differ.
Look EscpPrinter::look(bool italicTable) const
{
    const LookKey key{m_doubleWidth || m_lineDoubleWidth,
                      italicTable,
                      m_doubleHeight,
                      m_bold || m_doubleStrike,
                      m_italic,
                      m_underline,
                      m_script,
                      m_points,
                      pitch(),
                      m_extraSpace};
    if (!m_lookCache || !(m_lookCache->first == key))
        m_lookCache.emplace(key, makeLook(key));
    return m_lookCache->second;
}

// Example: ESC X with 20 pt on a 10 pt profile gives scale 2, and double height doubles again to
// 40 pt. Double width uses FontNameQ and doubles the cell: 10 cpi with ESC SP 2 gives (360 + 40) *
// 2 = 800 units.
Look EscpPrinter::makeLook(const LookKey &key) const
{
    const bool wide = key.wide;
    // The profile's faces at its base size. Double width takes the Wide face
    // at twice the size, whose letters fill the double cell, so that a
    // heading stays one searchable word; it stands on the line's baseline.
    // Double height doubles the size and grows downwards. The narrow pitches
    // keep the height, as the printer's letters do, and draw into the cell.
    const double scale = key.points > 0 && m_params.FontSize > 0 ? key.points / m_params.FontSize : 1.0;
    double points = m_params.FontSize * scale * (wide || key.doubleHeight ? 2 : 1);
    unsigned style = StyleNone;
    if (key.bold)
        style |= StyleBold;
    if (key.italic || key.italicTable)
        style |= StyleItalic;
    if (key.underline)
        style |= StyleUnderline;
    // Super- and subscript print at two thirds of the size.
    if (key.script != 0)
        points = points * 2 / 3;

    Look l;
    l.font = font(wide ? m_params.FontNameQ : m_params.FontName, points, style);
    l.cell = (key.pitch + key.extraSpace) * (wide ? 2 : 1);
    const int height = key.doubleHeight ? 2 : 1;
    // A superscript's top meets the line's top; a subscript's bottom meets the bottom of the base
    // font's height, twice that height under double height.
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

// A character goes to the next line only when it would pass the right margin and the position is
// not already at the left margin, so a character wider than the line still prints.
void EscpPrinter::printChar(char16_t ch, bool italicTable)
{
    Look l = look(italicTable);
    // A character that would pass the right margin goes to the next line.
    if (m_x + l.cell > m_rightMargin && m_x > m_leftMargin) {
        // lineFeed ends SO's double width, so the look is taken again for the new line.
        lineFeed();
        l = look(italicTable);
    }
    // A run goes on only with the same look, on the same row and exactly at its end; a tab, ESC $
    // or backspace in between starts a new run.
    if (m_run && (!(m_run->look == l) || m_run->y != m_y ||
                  m_run->x + qint64(m_run->text.size()) * m_run->look.cell != m_x))
        endRun();
    if (!m_run)
        m_run = TextItem{l, m_x, m_y, QString()};
    m_run->text.append(QChar(ch));
    m_x += l.cell;
}

void EscpPrinter::endRun()
{
    if (m_run) {
        m_line.push_back(Item{std::move(m_run), std::nullopt});
        m_run.reset();
    }
}

// Pictures first, so the line's text lies over them.
void EscpPrinter::flushLine()
{
    endRun();
    // Graphics first, then the line's text over them.
    for (const Item &item : m_line) {
        if (item.image)
            drawImage(*item.image);
    }
    for (const Item &item : m_line) {
        if (item.text)
            drawText(*item.text);
    }
    m_line.clear();
    // The new line starts where the position now is; carriageReturn moves both afterwards.
    m_lineStart = m_x;
}

void EscpPrinter::drawText(const TextItem &item)
{
    const QString &text = item.text;
    // A run of spaces leaves no ink unless it is underlined or struck out, where the line itself
    // must show.
    const bool lined = item.look.font.has(StyleUnderline) || item.look.font.has(StyleStrikeOut);
    if (!lined && std::all_of(text.begin(), text.end(), [](QChar c) { return c == u' '; }))
        return;
    PageCanvas &canvas = m_prn.Canvas();
    canvas.setFont(item.look.font);
    // The canvas places characters at fractional page pixels, so a run is
    // drawn whole at its exact start with the extra that turns the face's
    // advance into the printer's pitch: every letter lands on its column at
    // any resolution, and the face narrows letters wider than their cell.
    const double cell = double(item.look.cell) * m_dpiX / Inch;
    // Example: a 360-unit cell at 300 dpi is 30 pixels; a face advancing 28 pixels gets an extra
    // of 2, so each letter lands on its column.
    const QPointF at(pxXF(item.x), pxY(item.y) + item.look.top);
    const ResolvedFont &face = FontEngine::resolve(item.look.font);
    if (face.fixedPitch() && face.cellAdvance() > 0) {
        canvas.setTextCharacterExtra(cell - face.cellAdvance());
        canvas.textOut(at, text);
    } else {
        // A proportional face advances each letter by its own width: one
        // extra cannot give them all the same cell, so each is placed alone.
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QString letter(text.at(i));
            // Spaces are stepped over, except under a line, which must run through them.
            if (!lined && letter == QLatin1String(" "))
                continue;
            canvas.setTextCharacterExtra(cell - face.textWidth(letter, 0));
            canvas.textOut(QPointF(at.x() + double(i) * cell, at.y()), letter);
        }
    }
    m_pageHasInk = true;
}

void EscpPrinter::drawImage(const ImageItem &item)
{
    // The corners are rounded separately, so pictures placed side by side meet without a gap; each
    // side is at least one pixel.
    const int left = pxX(item.x);
    const int top = pxY(item.y);
    const QRect target(left, top, std::max(1, pxX(item.x + item.width) - left),
                       std::max(1, pxY(item.y + item.height) - top));
    m_prn.Canvas().stretchDraw(target, item.image);
    m_pageHasInk = true;
}

void EscpPrinter::carriageReturn()
{
    // The pending line is drawn at its own row before the position moves.
    flushLine();
    m_x = m_leftMargin;
    m_lineStart = m_x;
}

void EscpPrinter::lineFeed()
{
    // SO's double width lasts to the end of the line, so every line or page move ends it.
    m_lineDoubleWidth = false;
    carriageReturn();
    moveDown(m_lineSpacing);
}

qint64 EscpPrinter::bottomLimit() const
{
    // The bottom margin counts only when it lies below the top margin; otherwise the page length
    // does. Neither may pass the printable area's height.
    const qint64 bottom = m_bottomMargin > m_topMargin ? m_bottomMargin : m_pageLength;
    return std::min(bottom, m_sheetHeight);
}

void EscpPrinter::moveDown(qint64 distance)
{
    // Flushing first draws the pending line at the old row. A move that reaches the limit starts a
    // new page at the top margin; the rest of the distance is not carried over.
    flushLine();
    m_y += distance;
    if (m_y >= bottomLimit())
        newPage();
}

void EscpPrinter::newPage()
{
    flushLine();
    m_prn.NewPage();
    m_y = m_topMargin;
    m_pageHasInk = false;
    // The status is updated only when the page number changed, with the host given a chance to
    // show it.
    if (m_prn.PageNumber() != m_lastPage) {
        m_lastPage = m_prn.PageNumber();
        m_host.setStatusText(QStringLiteral("Načítanie dokumentu: Strana %1").arg(m_lastPage));
        m_host.processPendingMessages();
    }
}

void EscpPrinter::formFeed()
{
    m_lineDoubleWidth = false;
    carriageReturn();
    // A form feed on a page that nothing has touched yet would only waste a sheet.
    if (!m_pageHasInk && m_y == m_topMargin)
        return;
    newPage();
}

// Vertical tab stops are measured from the top margin: the first stop below the current row is
// taken; with none set it moves one line, and past the last stop it starts a new page.
void EscpPrinter::verticalTab()
{
    m_lineDoubleWidth = false;
    carriageReturn();
    if (m_verticalTabs.empty()) {
        moveDown(m_lineSpacing);
        return;
    }
    for (const qint64 tab : m_verticalTabs) {
        if (m_topMargin + tab > m_y) {
            moveDown(m_topMargin + tab - m_y);
            return;
        }
    }
    newPage();
}

// Drops the current line's text and pictures not yet drawn and returns to where the line began;
// anything already flushed stays on the page.
void EscpPrinter::cancelLine()
{
    m_run.reset();
    m_line.clear();
    m_x = m_lineStart;
}

// Removes the last character only when nothing moved since it was printed, that is when the last
// item is text ending at the print position.
void EscpPrinter::deleteLast()
{
    endRun();
    if (m_line.empty() || !m_line.back().text)
        return;
    TextItem &last = *m_line.back().text;
    if (last.text.isEmpty() || last.x + qint64(last.text.size()) * last.look.cell != m_x)
        return;
    last.text.chop(1);
    m_x -= last.look.cell;
    if (last.text.isEmpty())
        m_line.pop_back();
}

void EscpPrinter::control(quint8 b)
{
    switch (b) {
    case 0x08: { // BS
        endRun();
        // The step back is one cell of the current upright look, and never past the left margin.
        const qint64 back = look(false).cell;
        m_x = std::max(m_leftMargin, m_x - back);
        break;
    }
    case 0x09: // HT
        endRun();
        // Stops count from the left margin; the first one beyond the position is taken, and when
        // it lies past the right margin the position stays.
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
        // SI and DC2 clear ESC c's HMI so that pitch() applies the condensed width.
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
    // ESC/P accepts both 1 and the digit '1' for on: ESC W '1' turns double width on.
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
        if (const quint8 *a = arg(1))
            m_extraSpace = qint64(a[0]) * (Inch / 180);
        break;
    case '!':
        if (const quint8 *a = arg(1)) {
            // ESC ! sets many settings at once, one bit each, and clears 15 cpi, HMI and ESC X's
            // pitch so the bits alone choose the pitch.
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
            // A 16-bit little-endian count in 1/60 inch unless ESC ( U set a unit: 120 gives 7200
            // units, 2 inches from the left margin. A position past the right margin is ignored.
            const qint64 x = m_leftMargin + (qint64(a[0]) + 256 * a[1]) * (m_unit > 0 ? m_unit : Inch / 60);
            if (x <= m_rightMargin) {
                endRun();
                m_x = x;
            }
        }
        break;
    case '\\':
        if (const quint8 *a = arg(2)) {
            // A signed 16-bit step, 1/180 inch by default: bytes 0xEC 0xFF are -20, that is 400
            // units to the left. The move is ignored when it would leave the margins.
            const qint64 x = m_x + qint64(qint16(quint16(a[0] | a[1] << 8))) * (m_unit > 0 ? m_unit : Inch / 180);
            if (x >= m_leftMargin && x <= m_rightMargin) {
                endRun();
                m_x = x;
            }
        }
        break;
    case '%':
    case '/':
    case 'I':
    case 'U':
    case 'a':
    case 'h':
    case 'i':
    case 'k':
    case 'm':
    case 'q':
    case 'r':
    case 's':
    case 'x':
    case 0x19: // ESC EM
        // Only the parameter byte is read, to keep the following bytes in step.
        arg(1); // settings without a trace on paper here
        break;
    case 'p':
        if (const quint8 *a = arg(1))
            m_proportional = on(a[0]);
        break;
    case '&':
        // User-defined characters of a 24-pin printer: 3 bytes per column.
        if (const quint8 *a = arg(3)) {
            // Each character from a[1] to a[2] has a 3-byte header whose second byte counts its
            // 3-byte columns; all are read past, and the loop stops at the end of the report.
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
            // ESC ? K 39 makes ESC K print in mode 39; a letter other than K, L, Y or Z is read
            // and ignored.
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
        // 1/8 inch is 450 units; ESC 1 gives 7/72 inch, 350 units.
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
            m_lineSpacing = qint64(a[0]) * (Inch / 180);
        break;
    case 'A':
        if (const quint8 *a = arg(1))
            m_lineSpacing = qint64(a[0]) * (Inch / 60);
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
    case 'b': {
        // Tab stops: up to 16 (vertical) or 32 (horizontal) columns or
        // lines, ended by NUL; a stop not beyond the one before ends the list.
        if (c == 'b' && !arg(1))
            break;
        const int limit = c == 'D' ? 32 : 16;
        std::vector<qint64> stops;
        int previous = 0;
        // Up to limit + 1 bytes are read. A value not above the largest so far is skipped and
        // reading goes on to NUL. Each stop is multiplied by the pitch or line spacing in force
        // now: ESC D 8 16 NUL at 10 cpi gives 2880 and 5760.
        for (int i = 0; i <= limit; ++i) {
            const quint8 *a = arg(1);
            // The report ended inside the list: the old stops stay.
            if (!a)
                return;
            if (a[0] == 0)
                break;
            if (a[0] > previous && int(stops.size()) < limit)
                stops.push_back(qint64(a[0]) * (c == 'D' ? pitch() : m_lineSpacing));
            previous = std::max<int>(previous, a[0]);
        }
        if (c == 'D')
            m_tabs = stops;
        else if (c == 'B')
            m_verticalTabs = stops;
        break;
    }
    case 'C':
        // ESC C n counts lines of the current spacing (66 at 1/6 inch is 39600 units, 11 inches);
        // ESC C NUL n counts inches. Either clears the bottom margin.
        if (const quint8 *a = arg(1)) {
            if (a[0] == 0) {
                if (const quint8 *inches = arg(1); inches && inches[0] > 0)
                    m_pageLength = qint64(inches[0]) * Inch;
            } else {
                m_pageLength = qint64(a[0]) * m_lineSpacing;
            }
            m_bottomMargin = 0;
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
            moveDown(qint64(a[0]) * (Inch / 180));
        break;
    case 'j':
        if (const quint8 *a = arg(1)) {
            // The pending line is drawn at its row first; the reverse feed stops at the top
            // margin.
            flushLine();
            m_y = std::max(m_topMargin, m_y - qint64(a[0]) * (Inch / 180));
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
            // HMI of n/360 inch, from 1 to 1080, that is up to 3 inches; other values keep the old
            // one.
            if (n > 0 && n <= 1080)
                m_hmi = n * (Inch / 360);
        }
        break;
    case 'X':
        if (const quint8 *a = arg(3)) {
            // A pitch byte of 36 gives 360 units, 10 cpi. The size is in half points: 21 gives
            // 10.5 pt, at most 288 pt.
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
            // Margins are counted in columns of the pitch in force now; the position moves right
            // when it was left of the new margin.
            const qint64 margin = qint64(a[0]) * pitch();
            if (margin < m_rightMargin) {
                m_leftMargin = margin;
                m_x = std::max(m_x, m_leftMargin);
            }
        }
        break;
    case 'Q':
        if (const quint8 *a = arg(1)) {
            const qint64 margin = qint64(a[0]) * pitch();
            // Example: 80 columns at 10 cpi is 28800 units, 8 inches; the margin must lie right of
            // the left margin and on the paper.
            if (margin > m_leftMargin && margin <= m_paperWidth)
                m_rightMargin = margin;
        }
        break;
    case 'R':
        // Only the set numbers nationalSets holds are taken; others keep the current set.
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
        // & 3 turns both 2 and the digit '2' into slot 2.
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
        // ESC f 0 n prints n spaces of the current look; any other first byte gives n line feeds.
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

// The header is a class byte and a 16-bit little-endian length, and the whole body is taken before
// the switch, so a class not handled here is stepped over whole.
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
    // The default unit is 1/360 inch, 10 units.
    const qint64 unit = m_unit > 0 ? m_unit : Inch / 360;
    switch (head[0]) {
    case 'U':
        // ESC ( U with one byte gives the unit in 1/3600 inch: 10 is 1/360 inch. The five-byte
        // form gives d[1] / word(3) inch: 1 / 720 is 3600 / 720 = 5 units.
        if (n == 1 && d[0] > 0) {
            m_unit = d[0];
        } else if (n == 5 && word(3) > 0 && d[1] > 0) {
            // Extended form: a base and the vertical unit in its parts.
            m_unit = std::max<qint64>(1, std::llround(double(d[1]) * Inch / double(word(3))));
        }
        break;
    case 'C':
        if (n == 2 || n == 4) {
            const qint64 length = (n == 2 ? word(0) : word(0) | word(2) << 16) * unit;
            if (length > 0) {
                m_pageLength = length;
                m_bottomMargin = 0;
            }
        }
        break;
    case 'c':
        if (n == 4 || n == 8) {
            const qint64 top = (n == 4 ? word(0) : word(0) | word(2) << 16) * unit;
            const qint64 bottom = (n == 4 ? word(2) : word(4) | word(6) << 16) * unit;
            if (bottom > top) {
                m_topMargin = top;
                m_bottomMargin = bottom;
                // On an untouched page the position moves down to a top margin below it.
                if (!m_pageHasInk && m_y < m_topMargin)
                    m_y = m_topMargin;
            }
        }
        break;
    case 'V':
        if (n == 2 || n == 4) {
            flushLine();
            // The position is measured from the top margin; one at or past the bottom limit starts
            // a new page.
            m_y = m_topMargin + (n == 2 ? word(0) : word(0) | word(2) << 16) * unit;
            if (m_y >= bottomLimit())
                newPage();
        }
        break;
    case 'v':
        if (n == 2 || n == 4) {
            // A signed step; one that would rise above the top margin is ignored.
            const qint64 step = (n == 2 ? qint64(qint16(quint16(word(0)))) : qint64(qint32(quint32(word(0) | word(2) << 16)))) * unit;
            if (m_y + step >= m_topMargin) {
                flushLine();
                moveDown(step);
            }
        }
        break;
    case 't':
        if (n == 3 && ((d[0] <= 3) || (d[0] >= '0' && d[0] <= '3'))) {
            const int slot = d[0] & 3;
            // The code maps these byte pairs to tables; any other pair keeps the slot and is
            // logged at info level.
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
    default: // graphics mode, scoring, bar codes and the rest: stepped over
        break;
    }
}

// Pictures pass through m_line like text, so they are drawn with their line and beneath its text.
void EscpPrinter::placeImage(QImage image, qint64 dotWidth, qint64 dotHeight, qint64 columns)
{
    endRun();
    // Graphics beyond the right margin are not printed.
    const qint64 room = std::max<qint64>(0, (m_rightMargin - m_x) / dotWidth);
    const qint64 shown = std::min(columns, room);
    if (shown > 0) {
        // The page places pictures on whole page pixels: a picture as many
        // dots wide and high as fill whole pixels keeps every dot at its
        // place (on a 300-dpi page two 120-dpi dots are 5 pixels, one is 2.5).
        auto whole = [](qint64 dot, int dpi) { return Inch / std::gcd(dot * dpi, Inch); };
        const qint64 stepX = whole(dotWidth, m_dpiX);
        const qint64 stepY = whole(dotHeight, m_dpiY);
        // Shown columns round up to the step: 7 at step 2 becomes 8; rows likewise.
        const qint64 columns = (shown + stepX - 1) / stepX * stepX;
        const qint64 rows = (image.height() + stepY - 1) / stepY * stepY;
        if (columns != image.width() || rows != image.height())
            image = image.copy(0, 0, int(columns), int(rows)); // the added dots are unset
        m_line.push_back(Item{std::nullopt, ImageItem{image, m_x, m_y, columns * dotWidth, rows * dotHeight}});
    }
    // The position advances by the whole picture, clipped part included, but never past the right
    // margin, or past the position itself when it already lies beyond.
    m_x = std::min(m_x + columns * dotWidth, std::max(m_x, m_rightMargin));
}

void EscpPrinter::bitImage(int mode, const QString &command)
{
    const quint8 *count = take(2, command);
    if (!count)
        return;
    // A 16-bit little-endian column count follows the mode.
    const qint64 columns = qint64(count[0]) + 256 * count[1];
    const auto it = std::find_if(bitImageModes.begin(), bitImageModes.end(),
                                 [mode](const BitImageMode &m) { return m.mode == mode; });
    if (it == bitImageModes.end()) {
        // An unknown density: step over its data as the column size suggests.
        note(QStringLiteral("Neznámy príkaz %1 %2 vynechaný.").arg(command).arg(mode));
        // The bytes per column follow the mode number: below 32 one byte, below 64 three, above
        // that six.
        take(columns * (mode < 32 ? 1 : mode < 64 ? 3 : 6), command);
        return;
    }
    // At most what remains is read, so a short report gives a narrower picture and a note instead
    // of losing it all.
    const qsizetype available = std::min<qsizetype>(columns * it->bytesPerColumn, m_data.size() - m_pos);
    const quint8 *data = take(available, command);
    const qint64 complete = available / it->bytesPerColumn;
    if (complete < columns)
        note(QStringLiteral("Zostava končí uprostred príkazu %1.").arg(command));
    if (!data || complete == 0)
        return;
    const int rows = 8 * it->bytesPerColumn;
    QImage image = dotImage(int(complete), rows);
    for (qint64 col = 0; col < complete; ++col) {
        for (int b = 0; b < it->bytesPerColumn; ++b) {
            const quint8 bits = data[col * it->bytesPerColumn + b];
            for (int bit = 0; bit < 8; ++bit) {
                // The top bit of each byte is its highest dot; byte b holds rows 8b to 8b + 7.
                if (bits & (0x80 >> bit))
                    setDot(image, int(col), b * 8 + bit);
            }
        }
    }
    placeImage(image, it->dotWidth, it->dotHeight, complete < columns ? complete : columns);
}

// ESC ^: nine-dot columns of the 9-pin printers, two bytes each, rows 1/72 inch apart.
void EscpPrinter::nineDotImage()
{
    const quint8 *head = take(3, QStringLiteral("ESC ^"));
    if (!head)
        return;
    // head[0] chooses the density (0: 1/60 inch, otherwise 1/120 inch); head[1] and head[2] count
    // columns.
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
        // Only the top bit of a column's second byte is used, as the ninth dot.
        if (data[2 * col + 1] & 0x80)
            setDot(image, int(col), 8);
    }
    placeImage(image, head[0] == 0 ? Inch / 60 : Inch / 120, Inch / 72, columns);
}

// ESC .: raster graphics of ESC/P 2, uncompressed or run-length encoded.
void EscpPrinter::rasterImage()
{
    const QString command = QStringLiteral("ESC .");
    const quint8 *head = take(6, command);
    if (!head)
        return;
    // The header gives compression, dot height and dot width in 1/3600 inch, the band's rows and a
    // 16-bit column count.
    const int compression = head[0];
    const qint64 dotHeight = head[1];
    const qint64 dotWidth = head[2];
    const int rows = head[3];
    const qint64 columns = qint64(head[4]) + 256 * head[5];
    // Rows are padded to whole bytes: 100 columns take 13 bytes.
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
            // Example: a count of 2 is followed by 3 literal bytes; a count of 254 repeats the
            // next byte 257 - 254 = 3 times.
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
                // A repeat beyond the band's size is cut at the band's end.
                bits.append(std::min<qsizetype>(257 - *counter, total - bits.size()), char(*value));
            }
        }
    } else {
        note(QStringLiteral("Neznámy príkaz %1 %2 vynechaný.").arg(command).arg(compression));
        return;
    }
    if (bits.size() < total)
        note(QStringLiteral("Zostava končí uprostred príkazu %1.").arg(command));
    // A band of no size prints nothing, but its data has already been read past.
    if (dotWidth == 0 || dotHeight == 0 || rows == 0 || columns == 0) {
        return;
    }
    QImage image = dotImage(int(columns), rows);
    for (int r = 0; r < rows; ++r) {
        for (qsizetype byte = 0; byte < rowBytes; ++byte) {
            const qsizetype at = r * rowBytes + byte;
            if (at >= bits.size())
                break;
            const quint8 value = quint8(bits[at]);
            for (int bit = 0; bit < 8; ++bit) {
                const qint64 col = byte * 8 + bit;
                if (col < columns && (value & (0x80 >> bit)))
                    setDot(image, int(col), r);
            }
        }
    }
    placeImage(image, dotWidth, dotHeight, columns);
}

} // namespace

bool HoldsEscpCommand(QByteArrayView bytes)
{
    const char *data = bytes.data();
    const qsizetype size = bytes.size();
    qsizetype at = 0;
    while (at < size) {
        // memchr finds each ESC; an ESC that is the last byte has no command byte and does not
        // count.
        const void *hit = memchr(data + at, Esc, size_t(size - at));
        if (!hit)
            return false;
        at = static_cast<const char *>(hit) - data + 1;
        if (at < size && escpCommands[quint8(data[at])])
            return true;
    }
    return false;
}

CommandSet ChooseCommandSet(ReportSource &source, const QString &setting)
{
    // An explicit setting decides without opening the file.
    const QString codes = EffectiveControlCodes(setting);
    if (codes == ControlCodesEscp)
        return CommandSet::Escp;
    if (codes == ControlCodesZorv)
        return CommandSet::Zorv;
    QFile *file = nullptr;
    try {
        file = &source.open();
    } catch (const std::exception &) {
        return CommandSet::Zorv;
    }
    // Read in pieces that overlap by one byte, so that an ESC at the end of
    // one piece is seen with the byte after it.
    QByteArray previous;
    while (true) {
        const QByteArray chunk = file->read(256 * 1024);
        // An empty read, at the end or on a read error, ends the search with no command found.
        if (chunk.isEmpty())
            return CommandSet::Zorv;
        if (HoldsEscpCommand(previous + chunk))
            return CommandSet::Escp;
        previous = chunk.right(1);
    }
}

CommandSet ChooseCommandSet(const QString &path, const QString &setting)
{
    // The path is encoded for the file system and also kept for display.
    ReportSource source(QFile::encodeName(path), path);
    return ChooseCommandSet(source, setting);
}

LoadResult LoadEscpReport(ReportSource &source, PagePrinter &prn, const TParamRec &params, ReportHost &host)
{
    // One EscpPrinter per report, so no setting carries over from an earlier report.
    EscpPrinter printer(prn, PrintableParams(params), host);
    return printer.run(source);
}

} // namespace zorv
