#include "pageprinter/fontengine.h"

#include <QFont>
#include <QPainter>
#include <QRectF>
#include <QVarLengthArray>
#include <cmath>

namespace zorv {

namespace {

constexpr char16_t CachedRange = 0x2600; // Latin, Greek, Cyrillic, symbols, box drawing

QFont qtFont(const QString &family, const CanvasFont &font)
{
    QFont qf(family);
    qf.setPixelSize(qMax(1, font.charHeight()));
    qf.setBold(font.has(StyleBold));
    qf.setItalic(font.has(StyleItalic));
    qf.setHintingPreference(QFont::PreferNoHinting);
    qf.setStyleStrategy(QFont::StyleStrategy(QFont::ForceOutline | QFont::NoSubpixelAntialias));
    return qf;
}

// The face of a family at the font's em. QFont takes whole pixel sizes only;
// the raw font is brought to the exact em afterwards.
QRawFont rawFont(const QString &family, const CanvasFont &font)
{
    QRawFont raw = QRawFont::fromFont(qtFont(family, font));
    if (raw.isValid())
        raw.setPixelSize(qMax<qreal>(1.0, font.emPixels()));
    return raw;
}

// The same face at its design size, one pixel a font unit: there its
// advances are whole numbers. At any other size FreeType hands them out in
// 1/64 pixels, and a line's length would depend on the resolution again,
// if only by a little.
QRawFont designFace(const QRawFont &face)
{
    QRawFont design = face;
    if (design.isValid() && design.unitsPerEm() > 0)
        design.setPixelSize(design.unitsPerEm());
    return design;
}

bool isBlankControl(char16_t ch)
{
    // DOS control bytes that reach the page as text are drawn as empty cells.
    return ch < 0x20 || ch == 0x7F;
}

// Glyphs of one face drawn at one horizontal scale.
struct GlyphGroup {
    const QRawFont *face;
    qreal scale;
    QList<quint32> glyphs;
    QList<QPointF> positions; // relative to the run's start, in the group's scaled units
};

} // namespace

ResolvedFont::ResolvedFont(const CanvasFont &font) : m_font(font)
{
    m_stretch = font.stretch > 0 ? font.stretch / 100.0 : 1.0;
    m_primary = rawFont(font.name, font);
    m_fallback = rawFont(QStringLiteral("DejaVu Sans Mono"), font);
    if (!m_primary.isValid())
        m_primary = m_fallback;
    m_ascent = m_primary.ascent();
    m_primaryDesign = designFace(m_primary);
    m_fallbackDesign = designFace(m_fallback);

    const QList<quint32> probe = m_primary.glyphIndexesForString(QStringLiteral(" iW"));
    if (probe.size() == 3) {
        m_spaceGlyph = probe.at(0);
        const qreal space = advanceIn(m_primaryDesign, probe.at(0));
        const qreal narrow = advanceIn(m_primaryDesign, probe.at(1));
        const qreal wide = advanceIn(m_primaryDesign, probe.at(2));
        m_cellAdvance = space;
        m_fixedPitch = qFuzzyCompare(narrow, wide) && qFuzzyCompare(space, narrow);
    }
}

qreal ResolvedFont::advanceIn(const QRawFont &design, quint32 glyph) const
{
    if (!design.isValid() || design.pixelSize() <= 0)
        return 0;
    QPointF advance;
    design.advancesForGlyphIndexes(&glyph, &advance, 1, QRawFont::UseDesignMetrics);
    return advance.x() * qMax<qreal>(1.0, m_font.emPixels()) / design.pixelSize() * m_stretch;
}

qreal ResolvedFont::glyphScale(qreal cell, qreal ink, bool fillsCell)
{
    // A cell of no width or less (an extra that eats the whole advance) has
    // nothing to narrow to: such letters overprint as they are.
    if (cell <= 0 || ink <= 0)
        return 1.0;
    if (cell < ink || fillsCell)
        return cell / ink;
    return 1.0;
}

ResolvedFont::Glyph ResolvedFont::lookUp(char16_t ch) const
{
    Glyph g;
    g.flags = Filled;
    if (isBlankControl(ch)) {
        g.index = m_spaceGlyph;
        g.ink = m_cellAdvance;
        return g;
    }
    const QChar c(ch);
    quint32 index = 0;
    int count = 1;
    bool fallback = false;
    m_primary.glyphIndexesForChars(&c, 1, &index, &count);
    if (index == 0 && m_fallback.isValid()) {
        count = 1;
        m_fallback.glyphIndexesForChars(&c, 1, &index, &count);
        fallback = index != 0;
    }
    g.index = index;
    g.ink = advanceIn(fallback ? m_fallbackDesign : m_primaryDesign, index);
    if (fallback)
        g.flags |= Fallback;
    if (fallback || index != m_spaceGlyph)
        g.flags |= Drawn;
    if (fillsCell(ch))
        g.flags |= FillsCell;
    return g;
}

ResolvedFont::Glyph ResolvedFont::glyphOf(char16_t ch) const
{
    if (ch >= CachedRange)
        return lookUp(ch);
    if (m_glyphCache.empty())
        m_glyphCache.resize(CachedRange);
    Glyph &g = m_glyphCache[ch];
    if (!(g.flags & Filled))
        g = lookUp(ch);
    return g;
}

qreal ResolvedFont::textWidth(const QString &text, qreal extra) const
{
    const qsizetype n = text.size();
    if (m_fixedPitch)
        return qreal(n) * (m_cellAdvance + extra);
    qreal width = 0;
    for (QChar c : text)
        width += advanceOf(glyphOf(c.unicode())) + extra;
    return width;
}

void ResolvedFont::layOut(const QString &text, qreal extra, Layout &out) const
{
    out.clear();
    out.reserve(text.size());
    qreal pen = 0; // from the run's start
    for (QChar c : text) {
        const char16_t ch = c.unicode();
        const Glyph g = glyphOf(ch);
        const qreal cell = advanceOf(g) + extra;
        const QRawFont *face = (g.flags & Fallback) ? &m_fallback : &m_primary;
        out.append(PlacedGlyph{face, g.index, isBlankControl(ch) ? u' ' : ch, pen, cell, g.ink,
                               m_stretch * glyphScale(cell, g.ink, g.flags & FillsCell), bool(g.flags & Drawn)});
        pen += cell;
    }
}

QVarLengthArray<QRectF, 2> ResolvedFont::decorations(QPointF topLeft, qreal width) const
{
    QVarLengthArray<QRectF, 2> bars;
    if (width <= 0 || !(m_font.has(StyleUnderline) || m_font.has(StyleStrikeOut)))
        return bars;
    const qreal baseline = topLeft.y() + m_ascent;
    const qreal thickness = qMax<qreal>(1.0, m_primary.lineThickness());
    if (m_font.has(StyleUnderline))
        bars.append(QRectF(topLeft.x(), baseline + m_primary.underlinePosition() - thickness / 2, width, thickness));
    if (m_font.has(StyleStrikeOut))
        bars.append(QRectF(topLeft.x(), baseline - m_primary.xHeight() / 2 - thickness / 2, width, thickness));
    return bars;
}

void ResolvedFont::draw(QPainter &painter, QPointF topLeft, const QString &text, qreal extra) const
{
    if (text.isEmpty())
        return;
    Layout layout;
    layOut(text, extra, layout);
    // A fixed-pitch run needs one group, or two with box drawing or a
    // character of the fallback face; a proportional face narrowed by a
    // negative extra needs one per distinct advance.
    QVarLengthArray<GlyphGroup, 4> groups;
    const qreal baseline = topLeft.y() + m_ascent;
    for (const PlacedGlyph &g : layout) {
        if (!g.drawn)
            continue;
        GlyphGroup *group = nullptr;
        for (GlyphGroup &candidate : groups) {
            if (candidate.face == g.face && candidate.scale == g.scale) {
                group = &candidate;
                break;
            }
        }
        if (!group) {
            groups.append(GlyphGroup{g.face, g.scale, {}, {}});
            group = &groups.back();
        }
        group->glyphs.append(g.index);
        group->positions.append(QPointF(g.x / g.scale, baseline));
    }
    for (const GlyphGroup &group : groups) {
        QGlyphRun run;
        run.setRawFont(*group.face);
        run.setGlyphIndexes(group.glyphs);
        run.setPositions(group.positions);
        if (group.scale == 1.0) {
            painter.drawGlyphRun(QPointF(topLeft.x(), 0), run);
            continue;
        }
        // The scale is a transformation of the painter rather than a face of
        // another width: every paint engine applies it exactly.
        painter.save();
        painter.translate(topLeft.x(), 0);
        painter.scale(group.scale, 1.0);
        painter.drawGlyphRun(QPointF(0, 0), run);
        painter.restore();
    }
    const qreal width = layout.isEmpty() ? 0 : layout.back().x + layout.back().cell;
    for (const QRectF &bar : decorations(topLeft, width))
        painter.fillRect(bar, painter.pen().color());
}

const ResolvedFont &FontEngine::resolve(const CanvasFont &font)
{
    static std::vector<std::unique_ptr<ResolvedFont>> fonts;
    static const ResolvedFont *last = nullptr;
    if (last && last->font().sameFace(font))
        return *last;
    for (const auto &f : fonts) {
        if (f->font().sameFace(font)) {
            last = f.get();
            return *f;
        }
    }
    fonts.push_back(std::make_unique<ResolvedFont>(font));
    last = fonts.back().get();
    return *last;
}

} // namespace zorv
