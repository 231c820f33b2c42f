#include "pageprinter/fontengine.h"

#include <QFont>
#include <QPainter>
#include <QVarLengthArray>
#include <cmath>

namespace zorv {

namespace {

constexpr char16_t CachedRange = 0x2600; // Latin, Greek, Cyrillic, symbols, box drawing

// Cache entry: bits 0..23 the glyph, bit 29 from the fallback face, bit 30 filled;
// the advance is kept in the entry after it.
struct Packed {
    static constexpr qint32 Filled = qint32(1) << 30;
    static constexpr qint32 Fallback = qint32(1) << 29;
};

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

bool isBlankControl(char16_t ch)
{
    // DOS control bytes that reach the page as text are drawn as empty cells.
    return ch < 0x20 || ch == 0x7F;
}

} // namespace

ResolvedFont::ResolvedFont(const CanvasFont &font) : m_font(font)
{
    m_primary = QRawFont::fromFont(qtFont(font.name, font));
    m_fallback = QRawFont::fromFont(qtFont(QStringLiteral("DejaVu Sans Mono"), font));
    if (!m_primary.isValid())
        m_primary = m_fallback;
    m_ascent = m_primary.ascent();

    const QList<quint32> probe = m_primary.glyphIndexesForString(QStringLiteral(" iW"));
    if (probe.size() == 3) {
        m_spaceGlyph = probe.at(0);
        const QList<QPointF> adv = m_primary.advancesForGlyphIndexes(probe, QRawFont::UseDesignMetrics);
        m_cellAdvance = int(std::lround(adv.at(0).x()));
        m_fixedPitch = qFuzzyCompare(adv.at(1).x(), adv.at(2).x()) && qFuzzyCompare(adv.at(0).x(), adv.at(1).x());
    }
}

int ResolvedFont::advanceOf(char16_t ch, quint32 *glyph, const QRawFont **face) const
{
    if (isBlankControl(ch)) {
        *glyph = m_spaceGlyph;
        *face = &m_primary;
        return m_cellAdvance;
    }
    qint32 entry = 0;
    if (ch < CachedRange) {
        if (m_glyphCache.empty())
            m_glyphCache.assign(CachedRange * 2, 0);
        entry = m_glyphCache[ch * 2];
    }
    if (!(entry & Packed::Filled)) {
        const QChar c(ch);
        quint32 g = 0;
        int count = 1;
        bool fallback = false;
        m_primary.glyphIndexesForChars(&c, 1, &g, &count);
        if (g == 0 && m_fallback.isValid()) {
            count = 1;
            m_fallback.glyphIndexesForChars(&c, 1, &g, &count);
            fallback = g != 0;
        }
        const QRawFont &f = fallback ? m_fallback : m_primary;
        QPointF advance;
        f.advancesForGlyphIndexes(&g, &advance, 1, QRawFont::UseDesignMetrics);
        // A fixed-pitch report keeps its columns even where a character comes
        // from the fallback face.
        const int adv = m_fixedPitch ? m_cellAdvance : int(std::lround(advance.x()));
        entry = Packed::Filled | (fallback ? Packed::Fallback : 0) | qint32(g & 0xFFFFFF);
        if (ch < CachedRange) {
            m_glyphCache[ch * 2] = entry;
            m_glyphCache[ch * 2 + 1] = adv;
        } else {
            *glyph = g;
            *face = &f;
            return adv;
        }
    }
    *glyph = quint32(entry & 0xFFFFFF);
    *face = (entry & Packed::Fallback) ? &m_fallback : &m_primary;
    return m_glyphCache[ch * 2 + 1];
}

int ResolvedFont::textWidth(const QString &text, int extra) const
{
    const qsizetype n = text.size();
    if (m_fixedPitch)
        return int(n * (m_cellAdvance + extra));
    qint64 width = 0;
    quint32 glyph;
    const QRawFont *face;
    for (QChar c : text)
        width += advanceOf(c.unicode(), &glyph, &face) + extra;
    return int(width);
}

void ResolvedFont::draw(QPainter &painter, int x, int y, const QString &text, int extra) const
{
    if (text.isEmpty())
        return;
    QList<quint32> glyphs[2];
    QList<QPointF> positions[2];
    const qreal baseline = y + m_ascent;
    qint64 pen = x;
    for (QChar c : text) {
        quint32 glyph;
        const QRawFont *face;
        const int adv = advanceOf(c.unicode(), &glyph, &face);
        const int slot = face == &m_primary ? 0 : 1;
        if (!(slot == 0 && glyph == m_spaceGlyph)) {
            glyphs[slot].append(glyph);
            positions[slot].append(QPointF(qreal(pen), baseline));
        }
        pen += adv + extra;
    }
    for (int slot = 0; slot < 2; ++slot) {
        if (glyphs[slot].isEmpty())
            continue;
        QGlyphRun run;
        run.setRawFont(slot == 0 ? m_primary : m_fallback);
        run.setGlyphIndexes(glyphs[slot]);
        run.setPositions(positions[slot]);
        painter.drawGlyphRun(QPointF(0, 0), run);
    }
    if (m_font.has(StyleUnderline) || m_font.has(StyleStrikeOut)) {
        const qreal thickness = qMax<qreal>(1.0, m_primary.lineThickness());
        const qreal width = qreal(pen - x);
        if (m_font.has(StyleUnderline))
            painter.fillRect(QRectF(x, baseline + m_primary.underlinePosition() - thickness / 2, width, thickness),
                             painter.pen().color());
        if (m_font.has(StyleStrikeOut))
            painter.fillRect(QRectF(x, baseline - m_primary.xHeight() / 2 - thickness / 2, width, thickness),
                             painter.pen().color());
    }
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
