#include "platform/engine/TextBatch.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPaintEngine>

#include "platform/engine/DrawnGlyphs.h"
#include "platform/engine/FontTable.h"
#include "platform/engine/Fonts.h"
#include "platform/engine/Plan.h"
#include "platform/engine/StandInFace.h"

namespace orv {

namespace {

// Room around a text's advance box for ink that reaches past it (emboldening, overhangs).
constexpr double kInkMargin = 2;

// The script shaping would give a character: characters of no script of
// their own (digits, punctuation, spaces) join the item they are in.
QChar::Script ScriptOf(char32_t c) { return QChar::script(c); }

} // namespace

TextBatch::TextBatch(QPainter& painter, const FontTable& fonts, DrawnGlyphs* drawn)
    : painter_(painter), fonts_(fonts), drawn_(drawn),
      recording_(painter.paintEngine() && painter.paintEngine()->type() == QPaintEngine::Picture)
{}

std::size_t TextBatch::RunFor(std::uint8_t font, std::uint8_t face, QRgb color)
{
    for (std::size_t i = 0; i < runs_.size(); ++i) {
        if (runs_[i].font == font && runs_[i].face == face && runs_[i].color == color)
            return i;
    }
    runs_.push_back(Run{font, face, color, {}, {}, {}});
    return runs_.size() - 1;
}

void TextBatch::DrawGlyphs(std::uint8_t font, std::uint8_t face, const QVector<quint32>& glyphs,
                           const QVector<QPointF>& positions, const QVector<char32_t>& chars)
{
    const QRawFont& raw = fonts_.Glyphs(font).Raw(face);
    const bool standIns = drawn_ && drawn_->StandIns();
    const QRawFont* standIn = standIns ? StandInFace(raw, fonts_.Font(font)) : nullptr;
    QGlyphRun run;
    run.setRawFont(standIn ? *standIn : raw);
    run.setGlyphIndexes(glyphs);
    run.setPositions(positions);
    painter_.drawGlyphRun(QPointF(0, 0), run);
    if (drawn_ && (face > 0 || standIns))
        drawn_->Drawn(raw, glyphs.constData(), chars.constData(), glyphs.size(), standIn != nullptr);
}

QRectF TextBatch::Shape(const Primitive& text)
{
    // Shaped and drawn now, after everything that waits (some of it may lie under it).
    Flush();
    const QFont& font = fonts_.Font(text.font);
    GlyphTable& table = fonts_.Glyphs(text.font);
    painter_.setFont(font);
    painter_.setPen(QColor(text.color));
    const QFontMetricsF metrics(font);
    const QPointF origin(text.rect.x(), text.rect.y());
    if (recording_) {
        // A recorded page keeps its texts as texts: the font names the
        // fallback faces after its own, and a character no face has is
        // recorded as the replacement character it is drawn as.
        QFont merged = font;
        merged.setFamilies(font.families() + kFallbackFamilies);
        painter_.setFont(merged);
        const QFontMetricsF mergedMetrics(merged);
        double x = origin.x();
        QString shown;
        const auto drawShown = [&] {
            if (shown.isEmpty())
                return;
            painter_.drawText(QPointF(x, origin.y()), shown);
            x += mergedMetrics.horizontalAdvance(shown);
            shown.clear();
        };
        ForEachCharacter(text.text, [&](char32_t c, int) {
            const GlyphTable::Glyph& g = table.Lookup(c);
            if (g.blank) {
                drawShown();
                x += g.advance;
                return;
            }
            const char32_t s = g.shown;
            if (s > 0xFFFF) {
                shown.append(QChar::highSurrogate(s));
                shown.append(QChar::lowSurrogate(s));
            } else {
                shown.append(QChar(char16_t(s)));
            }
        });
        drawShown();
        return QRectF(origin.x(), origin.y() - metrics.ascent(), x - origin.x(), metrics.height())
            .adjusted(-kInkMargin - metrics.height(), -kInkMargin, kInkMargin + metrics.height(), kInkMargin);
    }
    // Stretches of the font's own face are shaped; characters of a fallback
    // face are drawn as its glyphs, after the stretch before them.
    double x = origin.x();
    QString own;
    QVector<quint32> glyphs;
    QVector<QPointF> positions;
    QVector<char32_t> chars;
    std::uint8_t face = 0;
    const auto flushOwn = [&] {
        if (own.isEmpty())
            return;
        painter_.drawText(QPointF(x, origin.y()), own);
        x += metrics.horizontalAdvance(own);
        own.clear();
    };
    const auto flushFallback = [&] {
        if (glyphs.isEmpty())
            return;
        DrawGlyphs(text.font, face, glyphs, positions, chars);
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

QRectF TextBatch::Add(const Primitive& text)
{
    if (recording_)
        return Shape(text);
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
    painter_.setPen(QColor(text.color));
    // One glyph run per stretch of one face and one script, as shaping would split it.
    QVector<quint32> glyphs;
    QVector<QPointF> positions;
    QVector<char32_t> chars;
    std::uint8_t face = 0;
    QChar::Script script = QChar::Script_Common;
    const auto draw = [&] {
        if (!glyphs.isEmpty())
            DrawGlyphs(text.font, face, glyphs, positions, chars);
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
        painter_.setPen(QColor(run.color));
        DrawGlyphs(run.font, run.face, run.glyphs, run.positions, run.chars);
        run.glyphs.clear();
        run.positions.clear();
        run.chars.clear();
    }
    waiting_.Clear();
}

} // namespace orv
