// Texts of a page gathered into one glyph run per font and colour, drawn as
// late as the drawing order allows. A text may wait while later primitives
// are drawn as long as none of them overlaps it: whatever is about to be
// drawn over a waiting text first has the waiting texts drawn. Drawing a
// page's text in a few runs instead of one text item per text saves the
// shaping and most of the per-text output of a PDF.
//
// Bold text is the exception: the face has no bold of its own, so a PDF draws
// it twice, the second time marked as no text, and a text reader ends a word
// at each such mark. A bold text is therefore drawn at once, one glyph run per
// stretch of one script, as shaping would split it, so it reads back the same.
//
// Characters the font's own face lacks are drawn as glyph runs of the
// fallback face that has them, never shaped by Qt's font merging (which
// would ask fontconfig once the named faces fail); a text of several faces is
// drawn at once, face by face. Every glyph drawn from a fallback face is noted
// in the document's list of drawn glyphs when one is given; when that list
// asks for stand-in faces (a PDF, StandInFace.h), glyph runs are drawn with
// them and every glyph of every face is noted.
//
// A painter that records (QPicture, the preview's pages) would keep a glyph
// run as outlines, far larger than text: there every text is drawn at once,
// shaped (the rare fallback characters still as glyph runs).
#pragma once

#include <QPainter>
#include <QPointF>
#include <QRectF>
#include <QVector>
#include <cstdint>
#include <vector>

#include "platform/engine/BoxIndex.h"

namespace orv {

class DrawnGlyphs;
class FontTable;
class GlyphTable;
struct PlacedGlyph;
struct Primitive;

class TextBatch {
public:
    TextBatch(QPainter& painter, const FontTable& fonts, DrawnGlyphs* drawn = nullptr);

    // Takes a text primitive into the batch, or draws it at once (after
    // whatever waits under it) when it needs shaping or is bold. Returns the
    // box its ink may cover.
    QRectF Add(const Primitive& text);
    // Call before drawing anything else over `area` (layout pixels).
    void Before(const QRectF& area);
    // Draws every waiting text.
    void Flush();

private:
    struct Run {
        std::uint8_t font;
        std::uint8_t face;
        QRgb color;
        QVector<quint32> glyphs;
        QVector<QPointF> positions;
        QVector<char32_t> chars; // what each glyph shows
    };
    std::size_t RunFor(std::uint8_t font, std::uint8_t face, QRgb color);
    // Draws the placed glyphs of `text` now, one run per face and script.
    void DrawNow(const Primitive& text, const QRectF& box);
    QRectF Shape(const Primitive& text);
    // Draws glyphs of one face of font `font` at once.
    void DrawGlyphs(std::uint8_t font, std::uint8_t face, const QVector<quint32>& glyphs,
                    const QVector<QPointF>& positions, const QVector<char32_t>& chars);

    QPainter& painter_;
    const FontTable& fonts_;
    DrawnGlyphs* drawn_;
    std::vector<PlacedGlyph> placed_; // the glyphs of the text being added
    std::vector<Run> runs_;
    BoxIndex waiting_; // the boxes of the waiting texts, tagged with their run
    bool recording_;   // the painter records its drawing
};

} // namespace orv
