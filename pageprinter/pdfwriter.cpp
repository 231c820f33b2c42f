#include "pageprinter/pdfwriter.h"

#include "pageprinter/fontengine.h"
#include "pageprinter/pagedrawing.h"
#include "pageprinter/pageexport.h"

#include <QDateTime>
#include <QHash>
#include <QIODevice>
#include <QImage>
#include <QLoggingCategory>
#include <QPainterPath>
#include <QRawFont>
#include <QScopeGuard>

#include <hb-subset.h>
#include <zlib.h>

#include <array>
#include <charconv>
#include <cmath>
#include <map>
#include <unordered_map>
#include <vector>

Q_LOGGING_CATEGORY(lcPdf, "zorv.pdf", QtWarningMsg)

namespace zorv {

namespace {

// Deflate level of page contents, pictures and fonts. On the 1,000-page
// benchmark report level 6 makes the PDF 9 % smaller than level 1 for about
// 2 % more CPU time; level 9 makes it no smaller.
constexpr int CompressionLevel = 6;

// A glyph whose position the PDF's own advances would miss by more than this
// (in page pixels) gets a correction in its string.
constexpr double PositionSlack = 0.01;

// Appends v with at most `decimals` decimals, without trailing zeros.
void appendNumber(QByteArray &out, double v, int decimals = 3)
{
    char buf[48];
    if (std::abs(v) < 0.5 * std::pow(10.0, -decimals))
        v = 0;
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    char *end = res.ptr;
    if (decimals > 0) {
        while (end[-1] == '0')
            --end;
        if (end[-1] == '.')
            --end;
    }
    out.append(buf, end - buf);
}

// The value a reader gets back from appendNumber.
double asWritten(double v, int decimals = 3)
{
    const double f = std::pow(10.0, decimals);
    return std::round(v * f) / f;
}

void appendInt(QByteArray &out, qint64 v)
{
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, res.ptr - buf);
}

void appendPoint(QByteArray &out, double x, double y)
{
    appendNumber(out, x);
    out += ' ';
    appendNumber(out, y);
    out += ' ';
}

// A path as PDF path operators, filled (non-zero winding, as Qt fills glyphs).
template <typename Map> void appendPath(QByteArray &out, const QPainterPath &path, Map map)
{
    if (path.isEmpty())
        return;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        const QPointF p = map(QPointF(e.x, e.y));
        if (e.isMoveTo()) {
            if (i > 0)
                out += "h ";
            appendPoint(out, p.x(), p.y());
            out += "m\n";
        } else if (e.isLineTo()) {
            appendPoint(out, p.x(), p.y());
            out += "l\n";
        } else if (e.isCurveTo() && i + 2 < path.elementCount()) {
            const QPainterPath::Element c2 = path.elementAt(i + 1), end = path.elementAt(i + 2);
            appendPoint(out, p.x(), p.y());
            const QPointF q = map(QPointF(c2.x, c2.y)), r = map(QPointF(end.x, end.y));
            appendPoint(out, q.x(), q.y());
            appendPoint(out, r.x(), r.y());
            out += "c\n";
            i += 2;
        }
    }
    out += "h f\n";
}

// A reference to an indirect object: "12 0 R".
QByteArray objectRef(int object)
{
    QByteArray out;
    appendInt(out, object);
    return out + " 0 R";
}

QByteArray deflated(const char *data, qsizetype size)
{
    uLongf bound = compressBound(uLong(size));
    QByteArray out(qsizetype(bound), Qt::Uninitialized);
    if (compress2(reinterpret_cast<Bytef *>(out.data()), &bound, reinterpret_cast<const Bytef *>(data), uLong(size),
                  CompressionLevel) != Z_OK)
        return {};
    out.truncate(qsizetype(bound));
    return out;
}

QByteArray deflated(const QByteArray &data)
{
    return deflated(data.constData(), data.size());
}

// A text string of the document information: UTF-16BE with its byte order mark.
QByteArray textString(const QString &text)
{
    QByteArray out = "<FEFF";
    for (QChar c : text)
        out += QByteArray::number(c.unicode() | 0x10000, 16).right(4).toUpper();
    return out + '>';
}

QByteArray hex4(quint32 v)
{
    return QByteArray::number(v | 0x10000, 16).right(4).toUpper();
}

QByteArray hex2(quint32 v)
{
    return QByteArray::number(v | 0x100, 16).right(2).toUpper();
}

// Big-endian fields of a font table.
qint32 fieldAt(const QByteArray &table, int offset, int bytes, bool isSigned)
{
    if (offset + bytes > table.size())
        return 0;
    const auto *p = reinterpret_cast<const uchar *>(table.constData() + offset);
    quint32 v = 0;
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | p[i];
    if (isSigned && bytes == 2)
        return qint16(v);
    return qint32(v);
}

// Whether a CFF table is CID-keyed (its top dictionary has the ROS
// operator): its glyphs are then named by CIDs of its own, not by number.
bool cidKeyedCff(const QByteArray &cff)
{
    // Header, then the Name INDEX, then the Top DICT INDEX.
    auto indexEnd = [&](int at, int *firstData, int *firstEnd) {
        const int count = fieldAt(cff, at, 2, false);
        if (count == 0)
            return at + 2;
        const int offSize = fieldAt(cff, at + 2, 1, false);
        if (offSize < 1 || offSize > 4)
            return int(cff.size());
        const int data = at + 3 + (count + 1) * offSize - 1;
        if (firstData) {
            *firstData = data + fieldAt(cff, at + 3, offSize, false);
            *firstEnd = data + fieldAt(cff, at + 3 + offSize, offSize, false);
        }
        return data + fieldAt(cff, at + 3 + count * offSize, offSize, false);
    };
    const int names = fieldAt(cff, 2, 1, false);
    const int topIndex = indexEnd(names, nullptr, nullptr);
    int top = 0, topEnd = 0;
    indexEnd(topIndex, &top, &topEnd);
    for (int i = top; i < topEnd && i < cff.size(); ++i) {
        const int b = uchar(cff[i]);
        if (b == 12 && i + 1 < topEnd) {
            if (uchar(cff[i + 1]) == 30)
                return true;
            ++i; // another two-byte operator
            continue;
        }
        // Skip an operand: its first byte says how long it is.
        if (b == 28)
            i += 2;
        else if (b == 29)
            i += 4;
        else if (b == 30) {
            while (i + 1 < topEnd && (uchar(cff[i + 1]) & 0x0F) != 0x0F && (uchar(cff[i + 1]) & 0xF0) != 0xF0)
                ++i;
            ++i;
        } else if (b >= 247 && b <= 254)
            i += 1;
    }
    return false;
}

// How a face reaches the PDF.
enum class Embedding {
    TrueType, // its TrueType outlines, as a subset
    Cff,      // its CFF outlines, as a subset in an OpenType file
    Type3,    // any other outlines (Type 1, CID-keyed CFF): glyph by glyph in a Type 3 font
    Paths,    // a licence that forbids embedding: the glyphs drawn as shapes, no font
};

// One face file as it is embedded: the glyphs the pages used, as a subset.
struct FaceFile {
    QRawFont face;
    QByteArray key;
    hb_face_t *hb = nullptr;
    Embedding embedding = Embedding::Paths;
    // What the face itself is; a style asked for that it lacks is made up
    // as Qt's font engine makes it up on screen.
    bool bold = false;
    bool italic = false;
    QByteArray psName;
    std::vector<int> fonts; // its PDF fonts, in PdfWriter::Private::fonts
    // (font + 1) << 8 | code, by character; 0 where none is assigned yet.
    std::vector<quint32> byChar;
    std::unordered_map<quint64, quint32> byGlyph; // characters beyond byChar

    // The face's tables as HarfBuzz asked for them, kept as long as the face
    // (see tableOfFace).
    std::map<hb_tag_t, QByteArray> tables;

    ~FaceFile()
    {
        if (hb)
            hb_face_destroy(hb);
    }
};

// The tables of a face for HarfBuzz, read through Qt. Each table is read
// once and kept with the face: HarfBuzz's subsetter goes on reading a
// table's data after it has let go of the blob it got (a face made from a
// font file's blob keeps them alive; one made from tables does not), so a
// blob that owned a copy of its own would be freed under it.
hb_blob_t *tableOfFace(hb_face_t *, hb_tag_t tag, void *userData)
{
    auto *face = static_cast<FaceFile *>(userData);
    auto table = face->tables.find(tag);
    if (table == face->tables.end()) {
        const char name[5] = {char(tag >> 24), char(tag >> 16), char(tag >> 8), char(tag), 0};
        table = face->tables.emplace(tag, face->face.fontTable(name)).first;
    }
    if (table->second.isEmpty())
        return nullptr;
    return hb_blob_create(table->second.constData(), uint(table->second.size()), HB_MEMORY_MODE_READONLY, nullptr,
                          nullptr);
}

// A PDF font: one byte per character, up to 256 characters of one face.
struct PdfFont {
    int face = 0;
    int object = 0; // the Type0 font
    int name = 0;   // /F<name> in the resources
    int count = 0;
    std::array<quint32, 256> glyph{};
    std::array<char16_t, 256> ch{};
    std::array<double, 256> width{}; // in thousandths of the em, as written
    std::array<bool, 256> used{};
};

struct ImageObject {
    int object = 0;
    int name = 0;
    bool mask = false; // a stencil: painted in its colour where set
    QRgb colour = 0;
};

// What a page's content refers to and where it is.
struct PageContent {
    int contents = 0;
    QByteArray resources;
};

} // namespace

struct PdfWriter::Private {
    QIODevice *device;
    QByteArray buffer; // output not yet handed to the device
    qint64 written = 0;
    QString error;
    std::vector<qint64> offsets; // of every object, by number - 1
    std::vector<int> pages;      // page objects
    QString title;
    QString creator;
    int catalogObject;
    int pagesObject;
    qint64 contentBytes = 0;
    bool version16 = false; // an OpenType font program is embedded

    std::vector<std::unique_ptr<FaceFile>> faces;
    std::unordered_map<const QRawFont *, int> faceOf; // the faces of resolved fonts, by address
    std::vector<PdfFont> fonts;
    QHash<qint64, ImageObject> images;
    std::unordered_map<const PageDrawing *, PageContent> written_pages;

    // Per page, while it is written.
    QByteArray content;
    std::vector<int> pageFonts;
    std::vector<qint64> pageImages;
    ResolvedFont::Layout layout;

    explicit Private(QIODevice *out) : device(out)
    {
        buffer.reserve(1 << 16);
        catalogObject = newObject();
        pagesObject = newObject();
        put("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
    }

    // ------------------------------------------------------------ output

    qint64 position() const { return written + buffer.size(); }

    void flush()
    {
        if (buffer.isEmpty())
            return;
        if (error.isEmpty() && device->write(buffer) != buffer.size())
            error = device->errorString();
        written += buffer.size();
        buffer.clear();
    }
    void put(const QByteArray &bytes)
    {
        buffer += bytes;
        if (buffer.size() >= (1 << 16))
            flush();
    }
    void put(const char *text) { put(QByteArray::fromRawData(text, qsizetype(qstrlen(text)))); }

    int newObject()
    {
        offsets.push_back(-1);
        return int(offsets.size());
    }
    void beginObject(int number)
    {
        offsets[number - 1] = position();
        QByteArray head;
        appendInt(head, number);
        head += " 0 obj\n";
        put(head);
    }
    void endObject() { put("endobj\n"); }
    void object(int number, const QByteArray &body)
    {
        beginObject(number);
        put(body);
        put("\n");
        endObject();
    }
    // A stream object; data is compressed unless it already is.
    void stream(int number, const QByteArray &dictionary, const QByteArray &data, bool compress = true)
    {
        const QByteArray packed = compress ? deflated(data) : data;
        QByteArray head = "<<";
        head += dictionary;
        head += "/Length ";
        appendInt(head, packed.size());
        if (compress)
            head += "/Filter/FlateDecode";
        head += ">>\nstream\n";
        beginObject(number);
        put(head);
        put(packed);
        put("\nendstream\n");
        endObject();
    }

    // ------------------------------------------------------------ fonts

    int faceIndex(const QRawFont *raw)
    {
        if (auto it = faceOf.find(raw); it != faceOf.end())
            return it->second;
        // Resolved fonts of several sizes share one face file: embed it once.
        const QByteArray key = raw->familyName().toUtf8() + '|' + raw->styleName().toUtf8() + '|' +
                               QByteArray::number(raw->weight()) + '|' + QByteArray::number(int(raw->style())) + '|' +
                               raw->fontTable("head");
        for (size_t i = 0; i < faces.size(); ++i) {
            if (faces[i]->key == key) {
                faceOf.emplace(raw, int(i));
                return int(i);
            }
        }
        auto face = std::make_unique<FaceFile>();
        face->face = *raw;
        face->key = key;
        face->byChar.assign(0x2600, 0);
        // TrueType and CFF outlines are embedded as they are; other faces
        // become Type 3 fonts of their outlines; a face whose licence
        // forbids embedding is drawn as shapes.
        const QByteArray os2 = raw->fontTable("OS/2");
        const int fsType = fieldAt(os2, 8, 2, false);
        const bool restricted = (fsType & 0x000F) == 0x0002 || (fsType & 0x0200) != 0;
        if (restricted)
            face->embedding = Embedding::Paths;
        else if (!raw->fontTable("glyf").isEmpty() && !raw->fontTable("loca").isEmpty())
            face->embedding = Embedding::TrueType;
        else if (const QByteArray cff = raw->fontTable("CFF "); !cff.isEmpty() && !cidKeyedCff(cff))
            face->embedding = Embedding::Cff;
        else
            face->embedding = Embedding::Type3;
        if (face->embedding == Embedding::TrueType || face->embedding == Embedding::Cff) {
            face->hb = hb_face_create_for_tables(tableOfFace, face.get(), nullptr);
            char name[128];
            unsigned size = sizeof name;
            hb_ot_name_get_utf8(face->hb, HB_OT_NAME_ID_POSTSCRIPT_NAME, HB_LANGUAGE_INVALID, &size, name);
            face->psName = QByteArray(name, size);
        }
        if (face->psName.isEmpty())
            face->psName = (raw->familyName() + raw->styleName()).toLatin1();
        // A PDF name holds no blanks or delimiters.
        for (char &c : face->psName) {
            if (c <= ' ' || c > '~' || strchr("()<>[]{}/%#", c))
                c = '-';
        }
        const QString style = raw->styleName();
        const int weightClass = fieldAt(os2, 4, 2, false);
        face->bold = weightClass > 0 ? weightClass >= 600
                                     : style.contains(QLatin1String("Bold"), Qt::CaseInsensitive) ||
                                           style.contains(QLatin1String("Demi"), Qt::CaseInsensitive);
        face->italic = style.contains(QLatin1String("Italic"), Qt::CaseInsensitive) ||
                       style.contains(QLatin1String("Oblique"), Qt::CaseInsensitive) ||
                       fieldAt(raw->fontTable("post"), 4, 4, true) != 0;
        qCDebug(lcPdf) << "face" << raw->familyName() << style << "embedded as" << int(face->embedding);
        faces.push_back(std::move(face));
        faceOf.emplace(raw, int(faces.size()) - 1);
        return int(faces.size()) - 1;
    }

    // The font and code that show glyph `index` of face `faceIdx` standing
    // for ch, as (font + 1) << 8 | code.
    quint32 codeFor(int faceIdx, quint32 index, char16_t ch, double width)
    {
        FaceFile &face = *faces[faceIdx];
        quint32 *slot = nullptr;
        if (ch < face.byChar.size())
            slot = &face.byChar[ch];
        else
            slot = &face.byGlyph[(quint64(index) << 16) | ch];
        if (*slot != 0) {
            const PdfFont &font = fonts[(*slot >> 8) - 1];
            if (font.glyph[*slot & 0xFF] == index)
                return *slot;
            // A character with two glyphs in one face does not happen with
            // one lookup per face; should it, the pair gets a code of its own.
            slot = &face.byGlyph[(quint64(index) << 16) | ch];
            if (*slot != 0)
                return *slot;
        }
        if (face.fonts.empty() || fonts[face.fonts.back()].count == 256) {
            PdfFont font;
            font.face = faceIdx;
            font.object = newObject();
            font.name = int(fonts.size()) + 1;
            fonts.push_back(font);
            face.fonts.push_back(int(fonts.size()) - 1);
        }
        PdfFont &font = fonts[face.fonts.back()];
        // Printable ASCII keeps its own code, so that a content stream reads
        // as the report does; the rest take free codes from the upper half on.
        int code = -1;
        if (ch >= 0x20 && ch < 0x7F && !font.used[ch])
            code = ch;
        for (int i = 0; code < 0 && i < 256; ++i) {
            const int candidate = (0x80 + i) & 0xFF;
            if (!font.used[candidate] && !(candidate >= 0x20 && candidate < 0x7F))
                code = candidate;
        }
        for (int c = 0x20; code < 0 && c < 0x7F; ++c) {
            if (!font.used[c])
                code = c;
        }
        font.used[code] = true;
        font.glyph[code] = index;
        font.ch[code] = ch;
        font.width[code] = asWritten(width, 4);
        ++font.count;
        *slot = quint32(face.fonts.back() + 1) << 8 | quint32(code);
        return *slot;
    }

    // ------------------------------------------------------------ pages

    void appendString(QByteArray &out, uchar code)
    {
        switch (code) {
        case '(':
        case ')':
        case '\\':
            out += '\\';
            out += char(code);
            break;
        case '\r': // a bare end of line inside a string reads as a newline
            out += "\\r";
            break;
        case '\n':
            out += "\\n";
            break;
        default:
            out += char(code);
        }
    }

    void useFont(int font)
    {
        if (std::find(pageFonts.begin(), pageFonts.end(), font) == pageFonts.end())
            pageFonts.push_back(font);
    }

    // The glyph of a face that may not be embedded, as a filled shape.
    void drawOutlines(const QRawFont &face, quint32 index, double scale, double x, double baseline, double top)
    {
        // Glyph pixels (y down from the baseline) to PDF page pixels (y up).
        appendPath(content, face.pathForGlyph(index),
                   [&](const QPointF &p) { return QPointF(x + p.x() * scale, top - (baseline + p.y())); });
    }

    struct TextState {
        int font = -1;
        double size = -1;
        double scale = 100;   // Tz, as written
        double spacing = 0;   // Tc, as written
        bool stroked = false; // 2 Tr: a bold the face lacks
    };

    void writeRun(const PageDrawing &page, const PageDrawing::TextRun &run, TextState &state, double left, double top)
    {
        const ResolvedFont &resolved = FontEngine::resolve(page.fonts()[run.font]);
        resolved.layOut(run.text, run.extra, layout);
        if (layout.isEmpty())
            return;
        const double em = qMax<qreal>(1.0, resolved.font().emPixels());
        const double size = asWritten(em, 4);
        const double baseline = run.pos.y() + resolved.ascent();
        const double y = top - baseline;
        // A style the face lacks is made up as on screen: a bold by
        // stroking the outlines an em/24 wide, an italic by slanting them.
        const FaceFile &primary = *faces[faceIndex(&resolved.primaryFace())];
        const bool makeBold = resolved.font().has(StyleBold) && !primary.bold;
        const bool makeItalic = resolved.font().has(StyleItalic) && !primary.italic;

        bool open = false;      // BT written
        bool showing = false;   // a string is being collected
        bool corrected = false; // ...with corrections in it (TJ rather than Tj)
        QByteArray show;
        double lineX = 0; // where the text line starts (Td)
        double x = 0;     // where the next glyph lands as the PDF computes it
        struct Outline {
            const QRawFont *face;
            quint32 index;
            double scale, x;
        };
        QVarLengthArray<Outline, 8> outlines;

        // The string being collected, as the inside of a TJ array: "(...)"
        // pieces with corrections between them. Without corrections it is
        // shown with Tj.
        auto endShow = [&] {
            if (!showing)
                return;
            show += ')';
            if (corrected) {
                content += '[';
                content += show;
                content += "]TJ\n";
            } else {
                content += show;
                content += "Tj\n";
            }
            show.clear();
            showing = corrected = false;
        };

        for (const ResolvedFont::PlacedGlyph &g : layout) {
            const int faceIdx = faceIndex(g.face);
            const double want = left + run.pos.x() + g.x;
            if (faces[faceIdx]->embedding == Embedding::Paths) {
                if (g.drawn)
                    outlines.append(Outline{g.face, g.index, g.scale, want});
                continue;
            }
            // The face's own advance: a stretch is the glyph's scale (Tz),
            // and widths are kept per glyph of the face, stretched or not.
            const double width = g.ink / resolved.stretch() / em * 1000;
            const quint32 packed = codeFor(faceIdx, g.index, g.ch, width);
            const int font = int(packed >> 8) - 1;
            const uchar code = uchar(packed & 0xFF);
            useFont(font);
            // A narrowed or widened glyph is scaled to its cell and advances
            // by it; one at its own width takes the extra as spacing.
            const double scale = asWritten(g.scale * 100, 4);
            // (Tc is scaled by Tz too.)
            const bool ownWidth = g.scale == resolved.stretch();
            const double spacing = ownWidth ? asWritten(run.extra / g.scale, 4) : 0.0;

            if (!open) {
                if (makeBold != state.stroked) {
                    if (makeBold) {
                        appendNumber(content, em / 24);
                        content += " w 2 Tr\n";
                    } else {
                        content += "0 Tr\n";
                    }
                    state.stroked = makeBold;
                }
                content += "BT\n";
                open = true;
            }
            if (font != state.font || size != state.size) {
                endShow();
                content += "/F";
                appendInt(content, fonts[font].name);
                content += ' ';
                appendNumber(content, size, 4);
                content += " Tf\n";
                state.font = font;
                state.size = size;
            }
            if (scale != state.scale) {
                endShow();
                appendNumber(content, scale, 4);
                content += " Tz\n";
                state.scale = scale;
            }
            if (spacing != state.spacing) {
                endShow();
                appendNumber(content, spacing, 4);
                content += " Tc\n";
                state.spacing = spacing;
            }
            const double th = state.scale / 100;
            if (!showing) {
                if (&g == layout.begin() || std::abs(want - x) > PositionSlack) {
                    // The first Td of a text object is absolute; later ones
                    // move from the start of the line.
                    const double dx = asWritten(want - lineX);
                    if (&g == layout.begin() && makeItalic) {
                        content += "1 0 0.2126 1 "; // FreeType's slant: 12 degrees
                        appendPoint(content, dx, asWritten(y));
                        content += "Tm\n";
                    } else {
                        appendNumber(content, dx);
                        content += ' ';
                        appendNumber(content, &g == layout.begin() ? asWritten(y) : 0);
                        content += " Td\n";
                    }
                    lineX += dx;
                    x = lineX;
                }
                show += '(';
                showing = true;
            } else if (std::abs(want - x) > PositionSlack) {
                // In thousandths of the em, scaled: a positive number moves left.
                const double kern = asWritten(-(want - x) * 1000 / (state.size * th), 2);
                corrected = true;
                show += ')';
                appendNumber(show, kern, 2);
                show += '(';
                x -= kern / 1000 * state.size * th;
            }
            appendString(show, code);
            x += (fonts[font].width[code] / 1000 * state.size + state.spacing) * th;
        }
        endShow();
        if (open)
            content += "ET\n";

        for (const Outline &o : outlines)
            drawOutlines(*o.face, o.index, o.scale, o.x, baseline, top);
        const double width = layout.back().x + layout.back().cell;
        for (const QRectF &bar : resolved.decorations(run.pos, width)) {
            appendPoint(content, left + bar.left(), top - bar.bottom());
            appendPoint(content, bar.width(), bar.height());
            content += "re f\n";
        }
    }

    QByteArray imageData(const QImage &source, ImageObject &ref, QByteArray &dictionary)
    {
        auto header = [&](int bits, const QByteArray &space) {
            dictionary = "/Type/XObject/Subtype/Image/Width ";
            appendInt(dictionary, source.width());
            dictionary += "/Height ";
            appendInt(dictionary, source.height());
            dictionary += "/BitsPerComponent ";
            appendInt(dictionary, bits);
            dictionary += space;
        };
        if (source.depth() == 1 && source.colorCount() == 2) {
            const QImage image =
                source.format() == QImage::Format_Mono ? source : source.convertToFormat(QImage::Format_Mono);
            const QRgb c0 = image.color(0), c1 = image.color(1);
            const qsizetype row = (image.width() + 7) / 8;
            QByteArray bits;
            bits.reserve(row * image.height());
            for (int y = 0; y < image.height(); ++y)
                bits.append(reinterpret_cast<const char *>(image.constScanLine(y)), row);
            if (qAlpha(c0) == 0 || qAlpha(c1) == 0) {
                // Dots on paper: where a bit is clear, whatever lies below shows.
                ref.mask = true;
                ref.colour = qAlpha(c1) == 0 ? c0 : c1;
                header(1, "/ImageMask true");
                // A stencil paints where its samples are 0 unless decoded the other way.
                if (qAlpha(c1) != 0)
                    dictionary += "/Decode[1 0]";
                return bits;
            }
            if ((c0 == qRgb(0, 0, 0) && c1 == qRgb(255, 255, 255)) || (c0 == qRgb(255, 255, 255) && c1 == qRgb(0, 0, 0))) {
                // Black and white: gray of one bit, 0 black.
                header(1, "/ColorSpace/DeviceGray");
                if (c0 != qRgb(0, 0, 0))
                    dictionary += "/Decode[1 0]";
                return bits;
            }
            QByteArray palette = "/ColorSpace[/Indexed/DeviceRGB 1<";
            for (QRgb c : {c0, c1})
                palette += hex2(qRed(c)) + hex2(qGreen(c)) + hex2(qBlue(c));
            header(1, palette + ">]");
            return bits;
        }
        if (source.format() == QImage::Format_Indexed8 && !source.hasAlphaChannel()) {
            QByteArray palette = "/ColorSpace[/Indexed/DeviceRGB ";
            appendInt(palette, source.colorCount() - 1);
            palette += '<';
            for (QRgb c : source.colorTable())
                palette += hex2(qRed(c)) + hex2(qGreen(c)) + hex2(qBlue(c));
            header(8, palette + ">]");
            QByteArray bytes;
            bytes.reserve(qsizetype(source.width()) * source.height());
            for (int y = 0; y < source.height(); ++y)
                bytes.append(reinterpret_cast<const char *>(source.constScanLine(y)), source.width());
            return bytes;
        }
        if (source.isGrayscale() && !source.hasAlphaChannel()) {
            const QImage gray = source.convertToFormat(QImage::Format_Grayscale8);
            header(8, "/ColorSpace/DeviceGray");
            QByteArray bytes;
            for (int y = 0; y < gray.height(); ++y)
                bytes.append(reinterpret_cast<const char *>(gray.constScanLine(y)), gray.width());
            return bytes;
        }
        const QImage rgb = source.convertToFormat(QImage::Format_RGB888);
        header(8, "/ColorSpace/DeviceRGB");
        QByteArray bytes;
        bytes.reserve(qsizetype(rgb.width()) * rgb.height() * 3);
        for (int y = 0; y < rgb.height(); ++y)
            bytes.append(reinterpret_cast<const char *>(rgb.constScanLine(y)), rgb.width() * 3);
        if (source.hasAlphaChannel()) {
            const QImage alpha = source.convertToFormat(QImage::Format_Alpha8);
            QByteArray mask;
            for (int y = 0; y < alpha.height(); ++y)
                mask.append(reinterpret_cast<const char *>(alpha.constScanLine(y)), alpha.width());
            const int soft = newObject();
            QByteArray maskDictionary = "/Type/XObject/Subtype/Image/Width ";
            appendInt(maskDictionary, alpha.width());
            maskDictionary += "/Height ";
            appendInt(maskDictionary, alpha.height());
            maskDictionary += "/BitsPerComponent 8/ColorSpace/DeviceGray";
            stream(soft, maskDictionary, mask);
            dictionary += "/SMask ";
            dictionary += objectRef(soft);
        }
        return bytes;
    }

    const ImageObject &imageObject(const QImage &image)
    {
        const qint64 key = image.cacheKey();
        if (auto it = images.constFind(key); it != images.constEnd())
            return *it;
        ImageObject ref;
        ref.name = int(images.size()) + 1;
        QByteArray dictionary;
        const QByteArray data = imageData(image, ref, dictionary);
        ref.object = newObject();
        stream(ref.object, dictionary, data);
        return *images.insert(key, ref);
    }

    void writePicture(const PageDrawing::Picture &picture, double left, double top)
    {
        if (picture.image.isNull() || picture.target.isEmpty())
            return;
        if (picture.image.depth() == 1 && picture.image.colorCount() == 2 && qAlpha(picture.image.color(0)) == 0 &&
            qAlpha(picture.image.color(1)) == 0)
            return; // nothing visible
        const ImageObject &ref = imageObject(picture.image);
        if (std::find(pageImages.begin(), pageImages.end(), picture.image.cacheKey()) == pageImages.end())
            pageImages.push_back(picture.image.cacheKey());
        content += "q\n";
        if (ref.mask) {
            appendNumber(content, qRed(ref.colour) / 255.0);
            content += ' ';
            appendNumber(content, qGreen(ref.colour) / 255.0);
            content += ' ';
            appendNumber(content, qBlue(ref.colour) / 255.0);
            content += " rg\n";
        }
        // An image fills the unit square; stretch it onto its target.
        const QRectF target(picture.target);
        appendPoint(content, target.width(), 0);
        appendPoint(content, 0, target.height());
        appendPoint(content, left + target.left(), top - target.top() - target.height());
        content += "cm\n/Im";
        appendInt(content, ref.name);
        content += " Do\nQ\n";
    }

    void writePage(const PageDrawing &page)
    {
        if (auto it = written_pages.find(&page); it != written_pages.end()) {
            pageObject(page, it->second);
            return;
        }
        const QSizeF paper = PaperSize(page).sizePoints();
        const double sx = 72.0 / page.device().dpiX;
        const double sy = 72.0 / page.device().dpiY;
        // Page pixels with y upwards: the drawing starts at the printable
        // area's corner, measured from the top of the sheet.
        const double left = page.printableOffset().x();
        const double top = paper.height() / sy - page.printableOffset().y();

        content.clear();
        pageFonts.clear();
        pageImages.clear();
        appendNumber(content, sx, 6);
        content += " 0 0 ";
        appendNumber(content, sy, 6);
        content += " 0 0 cm\n";
        if (const double s = page.scale(); s != 1.0) {
            // A form larger than the sheet, fitted onto it: scaled about the
            // printable area's corner, where the drawing's origin lies.
            appendNumber(content, s, 6);
            content += " 0 0 ";
            appendNumber(content, s, 6);
            content += ' ';
            appendNumber(content, left * (1 - s), 3);
            content += ' ';
            appendNumber(content, top * (1 - s), 3);
            content += " cm\n";
        }
        TextState state;
        for (const PageDrawing::Item &item : page.items()) {
            if (item.kind == PageDrawing::Item::Text)
                writeRun(page, page.runs()[item.index], state, left, top);
            else
                writePicture(page.pictures()[item.index], left, top);
        }
        contentBytes += content.size();

        PageContent written;
        written.contents = newObject();
        stream(written.contents, QByteArray(), content);
        written.resources = "<<";
        if (!pageFonts.empty()) {
            written.resources += "/Font<<";
            for (int f : pageFonts) {
                written.resources += "/F";
                appendInt(written.resources, fonts[f].name);
                written.resources += ' ';
                written.resources += objectRef(fonts[f].object);
            }
            written.resources += ">>";
        }
        if (!pageImages.empty()) {
            written.resources += "/XObject<<";
            for (qint64 key : pageImages) {
                const ImageObject &ref = images[key];
                written.resources += "/Im";
                appendInt(written.resources, ref.name);
                written.resources += ' ';
                written.resources += objectRef(ref.object);
            }
            written.resources += ">>";
        }
        written.resources += ">>";
        pageObject(page, written);
        written_pages.emplace(&page, written);
    }

    void pageObject(const PageDrawing &page, const PageContent &written)
    {
        const QSizeF paper = PaperSize(page).sizePoints();
        pageObject(paper, written);
    }

    void pageObject(const QSizeF &paper, const PageContent &written)
    {
        QByteArray body = "<</Type/Page/Parent ";
        body += objectRef(pagesObject) + "/MediaBox[0 0 ";
        appendNumber(body, paper.width());
        body += ' ';
        appendNumber(body, paper.height());
        body += "]/Resources";
        body += written.resources;
        body += "/Contents ";
        body += objectRef(written.contents) + ">>";
        const int number = newObject();
        object(number, body);
        pages.push_back(number);
        flush();
    }

    // ------------------------------------------------------------ the end

    // The ToUnicode map of a font: what each code stands for.
    QByteArray toUnicode(const PdfFont &font)
    {
        QByteArray map = "/CIDInit/ProcSet findresource begin 12 dict begin begincmap\n"
                         "/CIDSystemInfo<</Registry(Adobe)/Ordering(UCS)/Supplement 0>>def\n"
                         "/CMapName/Adobe-Identity-UCS def\n/CMapType 2 def\n"
                         "1 begincodespacerange\n<00><FF>\nendcodespacerange\n";
        appendBlocks(map, font, "bfchar", [&](int code) { return '<' + hex4(font.ch[code]) + '>'; });
        map += "endcmap\nCMapName currentdict/CMap defineresource pop\nend\nend\n";
        return map;
    }

    // Entries "<code> value" of a CMap for every used code, in blocks of at
    // most 100 as the format allows.
    template <typename Value> void appendBlocks(QByteArray &map, const PdfFont &font, const char *kind, Value value)
    {
        QByteArray entries;
        int count = 0;
        auto close = [&] {
            if (count == 0)
                return;
            appendInt(map, count);
            map += QByteArray(" begin") + kind + '\n' + entries + "end" + kind + '\n';
            entries.clear();
            count = 0;
        };
        for (int code = 0; code < 256; ++code) {
            if (!font.used[code])
                continue;
            entries += '<' + hex2(code) + '>' + value(code) + '\n';
            if (++count == 100)
                close();
        }
        close();
    }

    // A subset is named by a tag of six capitals before the face's name.
    static QByteArray subsetName(const QByteArray &data, const QByteArray &psName)
    {
        QByteArray tag;
        quint32 hash = qHash(data) ^ qHash(psName);
        for (int i = 0; i < 6; ++i, hash /= 26)
            tag += char('A' + hash % 26);
        return tag + '+' + psName;
    }

    void writeFace(FaceFile &face)
    {
        if (face.fonts.empty() || face.embedding == Embedding::Paths)
            return;
        if (face.embedding == Embedding::Type3) {
            for (int f : face.fonts)
                writeType3(face, fonts[f]);
            return;
        }
        hb_subset_input_t *input = hb_subset_input_create_or_fail();
        hb_set_t *glyphs = hb_subset_input_glyph_set(input);
        hb_set_add(glyphs, 0);
        for (int f : face.fonts) {
            for (int code = 0; code < 256; ++code) {
                if (fonts[f].used[code])
                    hb_set_add(glyphs, fonts[f].glyph[code]);
            }
        }
        // The PDF names every glyph by number: layout tables and hinting
        // only make the file larger.
        hb_set_t *drop = hb_subset_input_set(input, HB_SUBSET_SETS_DROP_TABLE_TAG);
        for (const char *tag : {"GSUB", "GPOS", "GDEF", "kern", "morx", "hdmx", "VDMX", "LTSH"})
            hb_set_add(drop, hb_tag_from_string(tag, 4));
        hb_subset_input_set_flags(input, HB_SUBSET_FLAGS_NO_HINTING | HB_SUBSET_FLAGS_NOTDEF_OUTLINE);
        hb_subset_plan_t *plan = hb_subset_plan_create_or_fail(face.hb, input);
        hb_subset_input_destroy(input);
        hb_face_t *subset = plan ? hb_subset_plan_execute_or_fail(plan) : nullptr;
        if (!subset) {
            if (plan)
                hb_subset_plan_destroy(plan);
            // Rather than no text at all: its outlines.
            qCWarning(lcPdf) << "the face" << face.face.familyName() << "could not be subset";
            for (int f : face.fonts)
                writeType3(face, fonts[f]);
            return;
        }
        const auto freePlan = qScopeGuard([plan] { hb_subset_plan_destroy(plan); });
        const hb_map_t *newGlyph = hb_subset_plan_old_to_new_glyph_mapping(plan);
        hb_blob_t *blob = hb_face_reference_blob(subset);
        unsigned length = 0;
        const char *data = hb_blob_get_data(blob, &length);
        const QByteArray file(data, length);
        hb_blob_destroy(blob);
        hb_face_destroy(subset);

        const bool cff = face.embedding == Embedding::Cff;
        const QByteArray baseName = subsetName(file, face.psName);
        const int fileObject = newObject();
        if (cff) {
            // An OpenType file as a font program came with PDF 1.6.
            version16 = true;
            stream(fileObject, "/Subtype/OpenType", file);
        } else {
            QByteArray dictionary = "/Length1 ";
            appendInt(dictionary, file.size());
            stream(fileObject, dictionary, file);
        }
        const int descriptor = newObject();
        object(descriptor, fontDescriptor(face, baseName, cff ? "/FontFile3 " : "/FontFile2 ", fileObject));

        for (int f : face.fonts) {
            const PdfFont &font = fonts[f];
            // Codes are one byte; each names its glyph's number in the subset.
            auto cidOf = [&](int code) {
                const quint32 gid = hb_map_get(newGlyph, font.glyph[code]);
                return gid == HB_MAP_VALUE_INVALID ? 0u : gid;
            };
            const QByteArray cmapName = "Zorv-" + baseName + '-' + QByteArray::number(f);
            QByteArray cmap = "/CIDInit/ProcSet findresource begin 12 dict begin begincmap\n"
                              "/CIDSystemInfo<</Registry(Adobe)/Ordering(Identity)/Supplement 0>>def\n"
                              "/CMapName/" +
                              cmapName +
                              " def\n/CMapType 1 def\n"
                              "1 begincodespacerange\n<00><FF>\nendcodespacerange\n";
            appendBlocks(cmap, font, "cidchar", [&](int code) {
                QByteArray cid = " ";
                appendInt(cid, cidOf(code));
                return cid;
            });
            cmap += "endcmap\nCMapName currentdict/CMap defineresource pop\nend\nend\n";
            const int cmapObject = newObject();
            stream(cmapObject,
                   "/Type/CMap/CMapName/" + cmapName +
                       "/CIDSystemInfo<</Registry(Adobe)/Ordering(Identity)/Supplement 0>>",
                   cmap);
            const int unicodeObject = newObject();
            stream(unicodeObject, QByteArray(), toUnicode(font));

            std::vector<std::pair<quint32, double>> widths;
            for (int code = 0; code < 256; ++code) {
                if (font.used[code])
                    widths.emplace_back(cidOf(code), font.width[code]);
            }
            std::sort(widths.begin(), widths.end());
            QByteArray w = "[";
            for (const auto &[cid, width] : widths) {
                appendInt(w, cid);
                w += '[';
                appendNumber(w, width, 4);
                w += ']';
            }
            w += ']';
            const int cidFont = newObject();
            QByteArray c = "<</Type/Font/Subtype/" + QByteArray(cff ? "CIDFontType0" : "CIDFontType2") + "/BaseFont/" +
                           baseName +
                           "/CIDSystemInfo<</Registry(Adobe)/Ordering(Identity)/Supplement 0>>/FontDescriptor ";
            c += objectRef(descriptor);
            if (!cff)
                c += "/CIDToGIDMap/Identity";
            c += "/W" + w + ">>";
            object(cidFont, c);

            QByteArray t = "<</Type/Font/Subtype/Type0/BaseFont/" + baseName + "/Encoding ";
            t += objectRef(cmapObject) + "/DescendantFonts[";
            t += objectRef(cidFont) + "]/ToUnicode ";
            t += objectRef(unicodeObject) + ">>";
            object(font.object, t);
        }
    }

    QByteArray fontDescriptor(const FaceFile &face, const QByteArray &name, const char *fileKey, int fileObject)
    {
        const QByteArray head = face.face.fontTable("head");
        const QByteArray hhea = face.face.fontTable("hhea");
        const QByteArray post = face.face.fontTable("post");
        const QByteArray os2 = face.face.fontTable("OS/2");
        const double unitsPerEm = qMax(16, fieldAt(head, 18, 2, false));
        auto thousandths = [&](double units) { return asWritten(units * 1000 / unitsPerEm, 0); };
        const double italicAngle = fieldAt(post, 4, 4, true) / 65536.0;
        const bool fixedPitch = fieldAt(post, 12, 4, false) != 0;
        const int ascent = fieldAt(hhea, 4, 2, true);
        const int descent = fieldAt(hhea, 6, 2, true);
        const int capHeight = fieldAt(os2, 0, 2, false) >= 2 ? fieldAt(os2, 88, 2, true) : ascent;
        const int weight = fieldAt(os2, 4, 2, false);
        QByteArray d = "<</Type/FontDescriptor/FontName/" + name + "/Flags ";
        appendInt(d, (fixedPitch ? 1 : 0) | 32 | (italicAngle != 0 ? 64 : 0));
        d += "/FontBBox[";
        for (int i = 0; i < 4; ++i) {
            appendNumber(d, thousandths(fieldAt(head, 36 + 2 * i, 2, true)));
            d += i < 3 ? " " : "]";
        }
        d += "/ItalicAngle ";
        appendNumber(d, italicAngle, 2);
        d += "/Ascent ";
        appendNumber(d, thousandths(ascent));
        d += "/Descent ";
        appendNumber(d, thousandths(descent));
        d += "/CapHeight ";
        appendNumber(d, thousandths(capHeight));
        d += "/StemV ";
        appendInt(d, weight >= 600 ? 140 : 80);
        d += fileKey;
        d += objectRef(fileObject) + ">>";
        return d;
    }

    // A font whose glyphs are the face's outlines, drawn by the PDF itself:
    // for faces that are neither TrueType nor plain CFF (Type 1 above all).
    // One unit of glyph space is a thousandth of the em, as for the others.
    void writeType3(const FaceFile &face, const PdfFont &font)
    {
        QRawFont outlines = face.face;
        outlines.setPixelSize(1000);
        QRectF box;
        QByteArray procs = "<<";
        QByteArray differences = "[";
        int first = 256, last = -1;
        for (int code = 0; code < 256; ++code) {
            if (!font.used[code])
                continue;
            first = qMin(first, code);
            last = qMax(last, code);
            const QPainterPath path = outlines.pathForGlyph(font.glyph[code]);
            box |= path.boundingRect();
            QByteArray glyph;
            appendNumber(glyph, font.width[code], 4);
            glyph += " 0 d0\n";
            appendPath(glyph, path, [](const QPointF &p) { return QPointF(p.x(), -p.y()); });
            const int proc = newObject();
            stream(proc, QByteArray(), glyph);
            const QByteArray name = "/g" + hex2(code);
            procs += name + ' ';
            procs += objectRef(proc);
            differences += ' ';
            appendInt(differences, code);
            differences += name;
        }
        procs += ">>";
        differences += ']';
        // Readers take the height of a Type 3 font's text from its box: the
        // face's own ascent and descent, as for the faces embedded whole.
        box |=
            QRectF(box.left(), -outlines.ascent(), qMax<qreal>(box.width(), 1), outlines.ascent() + outlines.descent());
        QByteArray widths = "[";
        for (int code = first; code <= last; ++code) {
            appendNumber(widths, font.used[code] ? font.width[code] : 0, 4);
            widths += ' ';
        }
        widths += ']';
        const int unicodeObject = newObject();
        stream(unicodeObject, QByteArray(), toUnicode(font));
        // The face's ascent and descent, for readers that place text by them.
        const int descriptor = newObject();
        QByteArray d = "<</Type/FontDescriptor/FontName/" + face.psName + "/Flags 32/FontBBox[";
        appendPoint(d, box.left(), -box.bottom());
        appendPoint(d, box.right(), -box.top());
        d += "]/ItalicAngle 0/Ascent ";
        appendNumber(d, outlines.ascent(), 0);
        d += "/Descent ";
        appendNumber(d, -outlines.descent(), 0);
        d += "/CapHeight ";
        appendNumber(d, outlines.capHeight(), 0);
        d += "/StemV 80>>";
        object(descriptor, d);
        QByteArray t = "<</Type/Font/Subtype/Type3/FontBBox[";
        appendPoint(t, box.left(), -box.bottom());
        appendPoint(t, box.right(), -box.top());
        t += "]/FontMatrix[0.001 0 0 0.001 0 0]/CharProcs" + procs + "/Encoding<</Type/Encoding/Differences" +
             differences + ">>/FirstChar ";
        appendInt(t, first);
        t += "/LastChar ";
        appendInt(t, last);
        t += "/Widths" + widths + "/ToUnicode ";
        t += objectRef(unicodeObject) + "/FontDescriptor ";
        t += objectRef(descriptor) + "/Resources<<>>>>";
        object(font.object, t);
    }

    bool finish()
    {
        for (auto &face : faces)
            writeFace(*face);
        QByteArray kids = "<</Type/Pages/Count ";
        appendInt(kids, qint64(pages.size()));
        kids += "/Kids[";
        for (int page : pages) {
            kids += objectRef(page) + " ";
        }
        kids += "]>>";
        object(pagesObject, kids);
        QByteArray catalog = "<</Type/Catalog/Pages ";
        catalog += objectRef(pagesObject);
        if (version16)
            catalog += "/Version/1.6";
        catalog += ">>";
        object(catalogObject, catalog);
        const int info = newObject();
        QByteArray infoBody = "<</Producer" + textString(QStringLiteral("ZorvPrinter"));
        if (!creator.isEmpty())
            infoBody += "/Creator" + textString(creator);
        if (!title.isEmpty())
            infoBody += "/Title" + textString(title);
        infoBody += "/CreationDate (D:" +
                    QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddHHmmss")).toLatin1() + "Z)>>";
        object(info, infoBody);

        const qint64 xref = position();
        QByteArray table = "xref\n0 ";
        appendInt(table, qint64(offsets.size()) + 1);
        table += "\n0000000000 65535 f \n";
        for (qint64 offset : offsets) {
            char line[32];
            std::snprintf(line, sizeof line, "%010lld 00000 n \n", static_cast<long long>(qMax<qint64>(0, offset)));
            table += line;
        }
        table += "trailer\n<</Size ";
        appendInt(table, qint64(offsets.size()) + 1);
        table += "/Root ";
        table += objectRef(catalogObject) + "/Info ";
        table += objectRef(info) + ">>\nstartxref\n";
        appendInt(table, xref);
        table += "\n%%EOF\n";
        put(table);
        flush();
        return error.isEmpty();
    }
};

PdfWriter::PdfWriter(QIODevice *out) : d(std::make_unique<Private>(out)) {}

PdfWriter::~PdfWriter() = default;

void PdfWriter::setTitle(const QString &title)
{
    d->title = title;
}

void PdfWriter::setCreator(const QString &creator)
{
    d->creator = creator;
}

void PdfWriter::addPage(const PageDrawing &page)
{
    d->writePage(page);
}

void PdfWriter::addBlankPage()
{
    PageContent empty;
    empty.contents = d->newObject();
    d->stream(empty.contents, QByteArray(), QByteArray());
    empty.resources = "<<>>";
    d->pageObject(QPageSize(QPageSize::A4).size(QPageSize::Point), empty);
}

int PdfWriter::pageCount() const
{
    return int(d->pages.size());
}

bool PdfWriter::finish()
{
    return d->finish();
}

QString PdfWriter::errorString() const
{
    return d->error;
}

qint64 PdfWriter::contentBytes() const
{
    return d->contentBytes;
}

} // namespace zorv
