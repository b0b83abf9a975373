// Texts of a page gathered into one glyph run per font and colour, drawn as
// late as the drawing order allows. A text may wait while later primitives
// are drawn as long as none of them overlaps it: whatever is about to be
// drawn over a waiting text first has the waiting texts drawn. Drawing a
// page's text in a few runs instead of one text item per text saves most of
// the per-text output of a PDF.
//
// Bold text is the exception: the face has no bold of its own, so it is
// emboldened (a PDF draws it twice, the second time marked as no text, and a
// text reader ends a word at each such mark). A bold text is therefore drawn
// at once, one glyph run per stretch of one script, as shaping would split
// it, so it reads back the same.
//
// Characters the font's own face lacks are drawn as glyph runs of the
// fallback face that has them, never shaped by Qt's font merging (which
// would ask fontconfig once the named faces fail); a text of several faces is
// drawn at once, face by face. A text with characters that need shaping has
// its stretches of the font's own face shaped (QTextLayout) and drawn at once
// as the glyphs shaping gives.
#pragma once

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QRgb>
#include <QString>
#include <cstdint>
#include <vector>

#include "platform/engine/BoxIndex.h"
#include "platform/engine/Canvas.h"
#include "platform/engine/GlyphTable.h"

namespace orv {

class Canvas;
class FontTable;
struct Primitive;

class TextBatch {
public:
    TextBatch(Canvas& canvas, const FontTable& fonts);

    // Takes a text primitive into the batch, or draws it at once (after
    // whatever waits under it) when it needs shaping or is bold. Returns the
    // box its ink may cover. `mark`: what the text is in the document's structure.
    QRectF Add(const Primitive& text, const ContentMark& mark);
    // Call before drawing anything else over `area` (layout pixels).
    void Before(const QRectF& area);
    // Draws every waiting text.
    void Flush();

private:
    struct Run {
        std::uint8_t font;
        std::uint8_t face;
        QRgb color;
        QList<quint32> glyphs;
        QList<QPointF> positions;
        QList<char32_t> chars;        // what each glyph shows
        std::vector<GlyphMark> marks; // which item each stretch of glyphs belongs to
    };
    std::size_t RunFor(std::uint8_t font, std::uint8_t face, QRgb color);
    // Draws the placed glyphs of `text` now, one run per face and script.
    void DrawNow(const Primitive& text, const QRectF& box);
    QRectF Shape(const Primitive& text);
    // Draws `own` (characters of font `font`'s own face) shaped, its
    // baseline's left end at `origin`.
    void DrawShaped(std::uint8_t font, QRgb color, const QString& own, QPointF origin);
    // Draws glyphs of one face of font `font` at once.
    void DrawGlyphs(std::uint8_t font, std::uint8_t face, QRgb color, const QList<quint32>& glyphs,
                    const QList<QPointF>& positions, const QList<char32_t>& chars, const std::vector<GlyphMark>& marks);

    Canvas& canvas_;
    const FontTable& fonts_;
    std::vector<PlacedGlyph> placed_; // the glyphs of the text being added
    std::vector<Run> runs_;
    std::vector<GlyphMark> single_; // the mark of the text drawn at once
    BoxIndex waiting_;              // the boxes of the waiting texts, tagged with their run
};

} // namespace orv
