#include "platform/engine/TextBatch.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QHash>
#include <QTextLayout>

#include "platform/engine/Canvas.h"
#include "platform/engine/FontTable.h"
#include "platform/engine/Fonts.h"
#include "platform/engine/Plan.h"

namespace orv {

namespace {

// Room around a text's advance box for ink that reaches past it (emboldening, overhangs).
constexpr double kInkMargin = 2;

// The script shaping would give a character: characters of no script of
// their own (digits, punctuation, spaces) join the item they are in.
QChar::Script ScriptOf(char32_t c) { return QChar::script(c); }

// No text of its own: the glyphs' characters say what they show.
const QString* const kCharsSayIt = nullptr;

} // namespace

TextBatch::TextBatch(Canvas& canvas, const FontTable& fonts) : canvas_(canvas), fonts_(fonts) {}

std::size_t TextBatch::RunFor(std::uint8_t font, std::uint8_t face, QRgb color)
{
    for (std::size_t i = 0; i < runs_.size(); ++i) {
        if (runs_[i].font == font && runs_[i].face == face && runs_[i].color == color)
            return i;
    }
    runs_.push_back(Run{font, face, color, {}, {}, {}, {}});
    return runs_.size() - 1;
}

void TextBatch::DrawGlyphs(std::uint8_t font, std::uint8_t face, QRgb color, const QList<quint32>& glyphs,
                           const QList<QPointF>& positions, const QList<char32_t>& chars,
                           const std::vector<GlyphMark>& marks)
{
    canvas_.Glyphs(GlyphSpan{fonts_.Glyphs(font).Raw(face), fonts_.Font(font).bold(), color, glyphs, positions, chars,
                             kCharsSayIt, marks});
}

void TextBatch::DrawShaped(std::uint8_t font, QRgb color, const QString& own, QPointF origin)
{
    QTextLayout layout(own, fonts_.Font(font));
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    if (!line.isValid())
        return;
    const QPointF shift(origin.x(), origin.y() - line.ascent());
    // Which glyph shows which character: one glyph a character in order, or
    // as the face's character map says; a text whose glyphs are neither
    // (ligatures, marks, right-to-left order) says what it shows as a whole.
    const QList<QGlyphRun> runs = line.glyphRuns();
    const QRawFont& ownFace = fonts_.Glyphs(font).Raw(0);
    QHash<quint32, char32_t> charOf;
    QList<char32_t> characters;
    ForEachCharacter(own, [&](char32_t c, int) {
        // A tab is drawn as the room up to its stop: it reads back as a blank.
        characters.append(c == u'\t' ? U' ' : c);
        const QList<quint32> g = ownFace.glyphIndexesForString(QString::fromUcs4(&c, 1));
        if (g.size() == 1 && g.front() != 0 && !charOf.contains(g.front()))
            charOf.insert(g.front(), characters.back());
    });
    const bool leftToRight = !own.isRightToLeft();
    const bool inOrder = leftToRight && runs.size() == 1 && runs.front().glyphIndexes().size() == characters.size();
    bool mapped = leftToRight;
    for (const QGlyphRun& run : runs) {
        for (const quint32 g : run.glyphIndexes())
            mapped = mapped && charOf.contains(g);
    }
    const QString noText;
    bool first = true;
    for (const QGlyphRun& run : runs) {
        const QList<quint32> glyphs = run.glyphIndexes();
        QList<QPointF> positions = run.positions();
        for (QPointF& p : positions)
            p += shift;
        QList<char32_t> chars = characters;
        if (!inOrder) {
            chars.clear();
            for (const quint32 g : glyphs)
                chars.append(charOf.value(g, 0));
        }
        const QString* actualText = inOrder || mapped ? kCharsSayIt : (first ? &own : &noText);
        canvas_.Glyphs(
            GlyphSpan{run.rawFont(), fonts_.Font(font).bold(), color, glyphs, positions, chars, actualText, single_});
        first = false;
    }
}

QRectF TextBatch::Shape(const Primitive& text)
{
    // Shaped and drawn now, after everything that waits (some of it may lie under it).
    Flush();
    const QFont& font = fonts_.Font(text.font);
    GlyphTable& table = fonts_.Glyphs(text.font);
    const QFontMetricsF metrics(font);
    const QPointF origin(text.rect.x(), text.rect.y());
    // Stretches of the font's own face are shaped; characters of a fallback
    // face are drawn as its glyphs, after the stretch before them.
    double x = origin.x();
    QString own;
    QList<quint32> glyphs;
    QList<QPointF> positions;
    QList<char32_t> chars;
    std::uint8_t face = 0;
    const auto flushOwn = [&] {
        if (own.isEmpty())
            return;
        DrawShaped(text.font, text.color, own, QPointF(x, origin.y()));
        x += metrics.horizontalAdvance(own);
        own.clear();
    };
    const auto flushFallback = [&] {
        if (glyphs.isEmpty())
            return;
        DrawGlyphs(text.font, face, text.color, glyphs, positions, chars, single_);
        glyphs.clear();
        positions.clear();
        chars.clear();
    };
    ForEachCharacter(text.text, [&](char32_t c, int) {
        const GlyphTable::Glyph& g = table.Lookup(c);
        if (g.face == 0) {
            flushFallback();
            if (g.blank) {
                flushOwn();
                x += g.advance;
                return;
            }
            if (g.shown > 0xFFFF)
                return; // never: characters beyond U+FFFF have a fallback face or show as U+FFFD
            own.append(QChar(char16_t(g.shown)));
            return;
        }
        flushOwn();
        if (!glyphs.isEmpty() && g.face != face)
            flushFallback();
        face = g.face;
        glyphs.append(g.index);
        positions.append(QPointF(x, origin.y()));
        chars.append(g.shown);
        x += g.advance;
    });
    flushOwn();
    flushFallback();
    return QRectF(origin.x(), origin.y() - metrics.ascent(), x - origin.x(), metrics.height())
        .adjusted(-kInkMargin - metrics.height(), -kInkMargin, kInkMargin + metrics.height(), kInkMargin);
}

QRectF TextBatch::Add(const Primitive& text, const ContentMark& mark)
{
    // A text drawn at once is one item; one that waits joins its run's marks.
    single_.assign(1, GlyphMark{0, mark});
    GlyphTable& table = fonts_.Glyphs(text.font);
    const QPointF origin(text.rect.x(), text.rect.y());
    placed_.clear();
    const double width = table.Append(text.text, origin, placed_);
    if (width < 0)
        return Shape(text);
    const QRawFont& raw = table.Raw();
    const QRectF box = QRectF(origin.x(), origin.y() - raw.ascent(), width, raw.ascent() + raw.descent())
                           .adjusted(-kInkMargin, -kInkMargin, kInkMargin, kInkMargin);
    bool oneFace = true;
    for (const PlacedGlyph& g : placed_)
        oneFace = oneFace && g.face == placed_.front().face;
    if (fonts_.Font(text.font).bold() || !oneFace) {
        DrawNow(text, box);
        return box;
    }
    const std::size_t run = RunFor(text.font, placed_.empty() ? 0 : placed_.front().face, text.color);
    if (waiting_.Overlaps(box, run)) {
        // It covers a text of another run: that one is drawn first, this one after it.
        Flush();
    }
    Run& r = runs_[run];
    // A text of blanks only places no glyph, and marks none.
    if (!placed_.empty() && (r.marks.empty() || !r.marks.back().mark.SameItem(mark)))
        r.marks.push_back(GlyphMark{r.glyphs.size(), mark});
    for (const PlacedGlyph& g : placed_) {
        r.glyphs.append(g.index);
        r.positions.append(g.position);
        r.chars.append(g.shown);
    }
    waiting_.Add(box, run);
    return box;
}

void TextBatch::DrawNow(const Primitive& text, const QRectF& box)
{
    // Whatever waits under it is drawn first.
    Before(box);
    // One glyph run per stretch of one face and one script, as shaping would split it.
    QList<quint32> glyphs;
    QList<QPointF> positions;
    QList<char32_t> chars;
    std::uint8_t face = 0;
    QChar::Script script = QChar::Script_Common;
    const auto draw = [&] {
        if (!glyphs.isEmpty())
            DrawGlyphs(text.font, face, text.color, glyphs, positions, chars, single_);
        glyphs.clear();
        positions.clear();
        chars.clear();
    };
    for (const PlacedGlyph& g : placed_) {
        const QChar::Script s = ScriptOf(g.shown);
        const bool newScript = s > QChar::Script_Common && s != script;
        if (!glyphs.isEmpty() && (g.face != face || (newScript && script > QChar::Script_Common)))
            draw();
        if (newScript)
            script = s;
        face = g.face;
        glyphs.append(g.index);
        positions.append(g.position);
        chars.append(g.shown);
    }
    draw();
}

void TextBatch::Before(const QRectF& area)
{
    if (waiting_.Overlaps(area))
        Flush();
}

void TextBatch::Flush()
{
    if (waiting_.Empty())
        return;
    for (Run& run : runs_) {
        if (run.glyphs.isEmpty())
            continue;
        DrawGlyphs(run.font, run.face, run.color, run.glyphs, run.positions, run.chars, run.marks);
        run.glyphs.clear();
        run.positions.clear();
        run.chars.clear();
        run.marks.clear();
    }
    waiting_.Clear();
}

} // namespace orv
