#pragma once

#include "pageprinter/canvasfont.h"

#include <QGlyphRun>
#include <QPointF>
#include <QRawFont>
#include <QRectF>
#include <QString>
#include <QVarLengthArray>
#include <memory>
#include <vector>

class QPainter;

namespace zorv {

// A canvas font resolved to real font files through fontconfig, with what a
// text run needs: the glyphs of its face, a fallback face for characters the
// face lacks, the advance of each character and the ascent that places the
// baseline below the cell top.
//
// Advances are the face's design advances at the font's em (emPixels), not
// rounded to device pixels: glyphs are placed exactly on paper and in PDF, so
// a line is as long on a 300-dpi printer as on a 1200-dpi one.
//
// Every character occupies a cell: its advance plus the extra spacing of the
// run. Where the cell is narrower than the glyph (a condensed pitch made by
// a negative extra), the glyph is drawn narrowed to the cell, as a printer's
// condensed mode prints narrower letters rather than overlapping ones. Where
// the cell is wider, letters keep their shape and the gaps grow, except box
// drawing and block elements, which are stretched to their cell so that
// frame lines join at every pitch.
//
// A font's stretch widens (or narrows) every glyph and its advance by the
// same factor, the height staying: the cell rules above apply to the
// widened glyphs.
class ResolvedFont {
public:
    // One character of a run as it is drawn: which glyph of which face, where
    // its cell starts and how wide it is, and how much the glyph is widened
    // or narrowed to fit it. Every output (screen, printer, PDF) places the
    // glyphs from this one layout.
    struct PlacedGlyph {
        const QRawFont *face; // the primary face or the fallback
        quint32 index;        // glyph in that face
        char16_t ch;          // the character it stands for (a blank control reads as a space)
        qreal x;              // start of its cell from the run's start, in pixels
        qreal cell;           // width of its cell: advance plus extra
        qreal ink;            // the glyph's own advance at the em
        qreal scale;          // horizontal scale the glyph is drawn at
        bool drawn;           // false for blanks: they leave their cell empty
    };
    using Layout = QVarLengthArray<PlacedGlyph, 128>;

    explicit ResolvedFont(const CanvasFont &font);

    const CanvasFont &font() const { return m_font; }
    // The font's horizontal stretch: the scale a glyph at its own width is
    // drawn at (its `ink` includes it).
    qreal stretch() const { return m_stretch; }
    // The family of the face the text is drawn in: the font's own, or what
    // fontconfig serves for a name that is not installed.
    QString familyName() const { return m_primary.familyName(); }
    bool fixedPitch() const { return m_fixedPitch; }
    qreal ascent() const { return m_ascent; }
    // The face's own advance of one cell: of every character of a
    // fixed-pitch face, of the space of a proportional one. A caller that
    // wants a pitch of its own sets the extra to pitch - cellAdvance().
    qreal cellAdvance() const { return m_cellAdvance; }
    // Width of text with `extra` pixels after every character.
    qreal textWidth(const QString &text, qreal extra) const;
    // Draws text with the top-left corner of its first cell at topLeft.
    void draw(QPainter &painter, QPointF topLeft, const QString &text, qreal extra) const;
    // The glyphs of text with `extra` pixels after every character, in order.
    void layOut(const QString &text, qreal extra, Layout &out) const;
    // The underline and strike-out bars of a run `width` pixels long whose
    // first cell's top-left corner is at topLeft (none without those styles).
    QVarLengthArray<QRectF, 2> decorations(QPointF topLeft, qreal width) const;
    // The faces glyphs come from, for writers that embed them.
    const QRawFont &primaryFace() const { return m_primary; }

    // How much a glyph whose own advance is `ink` is widened (above 1) or
    // narrowed (below 1) to fit a cell of `cell` pixels.
    static qreal glyphScale(qreal cell, qreal ink, bool fillsCell);
    // Box drawing and block elements: drawn to fill their cell.
    static bool fillsCell(char16_t ch) { return ch >= 0x2500 && ch <= 0x259F; }

private:
    struct Glyph {
        qreal ink = 0;       // the glyph's own advance in its face
        quint32 index = 0;   // in its face
        quint8 flags = 0;
    };
    enum GlyphFlag : quint8 { Filled = 1, Fallback = 2, Drawn = 4, FillsCell = 8 };
    Glyph glyphOf(char16_t ch) const;
    Glyph lookUp(char16_t ch) const;
    qreal advanceOf(const Glyph &g) const { return m_fixedPitch ? m_cellAdvance : g.ink; }
    // A glyph's advance at the em, from its face at the design size.
    qreal advanceIn(const QRawFont &design, quint32 glyph) const;

    CanvasFont m_font;
    QRawFont m_primary;
    QRawFont m_fallback;
    QRawFont m_primaryDesign;
    QRawFont m_fallbackDesign;
    bool m_fixedPitch = false;
    qreal m_cellAdvance = 0;
    qreal m_ascent = 0;
    qreal m_stretch = 1.0;
    quint32 m_spaceGlyph = 0;
    // Glyphs of the first 0x2600 code points (Latin, box drawing), looked up
    // once: a report uses few distinct characters.
    mutable std::vector<Glyph> m_glyphCache;
};

// Fonts resolved so far, shared by recording and replay. Resolving a face is
// costly (fontconfig, font file parsing); a report uses a handful of them.
class FontEngine {
public:
    static const ResolvedFont &resolve(const CanvasFont &font);
};

} // namespace zorv
