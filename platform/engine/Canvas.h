// The one routine that paints pages, and what it paints onto. Printing, the
// preview, saving to a file and the benchmarks all paint through PaintPage,
// so every output shows the same glyphs at the same places: the screen and
// pictures through QPainter, a PDF page through the program's own writer
// (platform/pdf/PdfDocument.h), each a Canvas.
#pragma once

#include <QList>
#include <QPainter>
#include <QPointF>
#include <QRawFont>
#include <QRectF>
#include <QRgb>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/engine/Plan.h"

namespace orv {

class FontTable;
class Picture;

// What a drawn item is in the document's logical structure, for canvases that
// keep it (a tagged PDF): its primitive's role and part, and which band
// print of the page it belongs to (counted from 1 down the page), so that
// the cells of two rows are never taken for one.
struct ContentMark {
    Role role = Role::Artifact;
    std::uint8_t part = 0;
    std::uint16_t band = 0;
    const QString* alt = nullptr; // a picture's words (Title, Figure)

    bool SameItem(const ContentMark& other) const
    {
        return role == other.role && part == other.part && band == other.band;
    }
};

// Where in a glyph span the glyphs of one item begin.
struct GlyphMark {
    qsizetype from; // the item's first glyph in the span
    ContentMark mark;
};

// Glyphs of one face, placed: what every text is drawn as, whichever canvas.
struct GlyphSpan {
    const QRawFont& face; // the face and size drawn with (bold when the font asks for it)
    bool bold;            // the face has no bold of its own: it is emboldened
    QRgb color;
    const QList<quint32>& glyphs;
    const QList<QPointF>& positions; // layout pixels: the left end of each glyph's baseline
    const QList<char32_t>& chars;    // what each glyph shows (0: no character of its own)
    // A shaped text whose glyphs are not its characters one to one (marks,
    // ligatures, right-to-left text): the text they show together (empty for
    // the later spans of such a text). Null when `chars` says it all.
    const QString* actualText;
    // The items the glyphs belong to, in order (the first from glyph 0).
    const std::vector<GlyphMark>& marks;
};

// What pages are painted onto, in layout pixels from the page's top-left corner.
class Canvas {
public:
    virtual ~Canvas() = default;
    virtual void Fill(const QRectF& box, QRgb color) = 0;
    // The thinnest black line the device draws, around `box`'s edges as a
    // one-pixel pen draws a rectangle of that size.
    virtual void Outline(const QRectF& box) = 0;
    // `picture` stretched into `box`.
    virtual void Image(const QRectF& box, const std::shared_ptr<const Picture>& picture) = 0;
    virtual void Glyphs(const GlyphSpan& span) = 0;
    // What the next Fill, Outline or Image is; a canvas that keeps no
    // structure ignores it.
    virtual void Mark(const ContentMark&) {}
};

// What a page is painted on.
enum class PageBackground {
    Any,        // whatever the device already shows
    BlankPaper, // a new white page: a white box over nothing drawn before changes nothing and is left out
};

// Paints one page, primitive by primitive in the plan's order (texts
// gathered where nothing drawn between them overlaps, TextBatch.h).
void PaintPage(Canvas& canvas, const Page& page, const FontTable& fonts,
               PageBackground background = PageBackground::Any);
// The same onto a painter that already maps layout pixels to its device.
void PaintPage(QPainter& painter, const Page& page, const FontTable& fonts,
               PageBackground background = PageBackground::Any);

} // namespace orv
