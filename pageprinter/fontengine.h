#pragma once

#include "pageprinter/canvasfont.h"

#include <QGlyphRun>
#include <QRawFont>
#include <QString>
#include <memory>
#include <vector>

class QPainter;

namespace zorv {

// A canvas font resolved to real font files through fontconfig, with what a
// text run needs: the glyphs of its face, a fallback face for characters the
// face lacks, the per-character advance (whole pixels, as a printer driver
// lays out) and the ascent that places the baseline below the cell top.
class ResolvedFont {
public:
    explicit ResolvedFont(const CanvasFont &font);

    const CanvasFont &font() const { return m_font; }
    bool fixedPitch() const { return m_fixedPitch; }
    qreal ascent() const { return m_ascent; }
    // Width of text with extra pixels after every character.
    int textWidth(const QString &text, int extra) const;
    // Draws text with the top-left corner of its cell at (x, y).
    void draw(QPainter &painter, int x, int y, const QString &text, int extra) const;

private:
    int advanceOf(char16_t ch, quint32 *glyph, const QRawFont **face) const;

    CanvasFont m_font;
    QRawFont m_primary;
    QRawFont m_fallback;
    bool m_fixedPitch = false;
    int m_cellAdvance = 0;
    qreal m_ascent = 0;
    quint32 m_spaceGlyph = 0;
    // Glyph and advance per character of the first 0x2600 code points (Latin,
    // box drawing), looked up once: a report uses few distinct characters.
    mutable std::vector<qint32> m_glyphCache;
};

// Fonts resolved so far, shared by recording and replay. Resolving a face is
// costly (fontconfig, font file parsing); a report uses a handful of them.
class FontEngine {
public:
    static const ResolvedFont &resolve(const CanvasFont &font);
};

} // namespace zorv
