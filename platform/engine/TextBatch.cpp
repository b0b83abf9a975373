#include "platform/engine/TextBatch.h"

#include <QGlyphRun>
#include <algorithm>
#include <cmath>

#include "platform/engine/FontTable.h"
#include "platform/engine/Plan.h"

namespace orv {

namespace {

// Room around a text's advance box for ink that reaches past it (emboldening, overhangs).
constexpr double kInkMargin = 2;

// Where shaping starts a new item: at a character of a script other than the
// one of the item so far; characters of no script of their own (digits,
// punctuation, spaces) join the item they are in.
std::vector<qsizetype> ScriptBreaks(const QString& text)
{
    std::vector<qsizetype> breaks;
    QChar::Script current = QChar::Script_Common;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar::Script script = text[i].script();
        if (script <= QChar::Script_Common || script == current)
            continue;
        if (current > QChar::Script_Common)
            breaks.push_back(i);
        current = script;
    }
    breaks.push_back(text.size());
    return breaks;
}

} // namespace

int TTextBatch::Strip(double y) const
{
    return std::clamp(int(std::floor(y / kStrip)), 0, kStrips - 1);
}

size_t TTextBatch::RunFor(std::uint8_t font, QRgb color)
{
    for (size_t i = 0; i < FRuns.size(); ++i) {
        if (FRuns[i].font == font && FRuns[i].color == color)
            return i;
    }
    FRuns.push_back(TRun{font, color, {}, {}});
    return FRuns.size() - 1;
}

void TTextBatch::Add(const TPrim& text)
{
    TGlyphTable& table = FFonts.Glyphs(text.font);
    const QPointF origin(text.rect.x(), text.rect.y());
    const size_t run = RunFor(text.font, text.color);
    TRun& r = FRuns[run];
    const qsizetype from = r.glyphs.size();
    const double width = table.Append(text.text, origin, r.glyphs, r.positions);
    if (width < 0) {
        // Shaped and drawn now, after everything that waits (some of it may lie under it).
        Flush();
        FPainter.setFont(FFonts.Font(text.font));
        FPainter.setPen(QColor(text.color));
        FPainter.drawText(origin, text.text);
        return;
    }
    const QRawFont& raw = table.Raw();
    const QRectF box = QRectF(origin.x(), origin.y() - raw.ascent(), width, raw.ascent() + raw.descent())
                           .adjusted(-kInkMargin, -kInkMargin, kInkMargin, kInkMargin);
    if (FFonts.Font(text.font).bold()) {
        DrawByScript(text, run, from, box);
        return;
    }
    if (FWaiting && Overlaps(box, run)) {
        // It covers a text of another run: that one is drawn first, this one after it.
        const QVector<quint32> glyphs = r.glyphs.mid(from);
        const QVector<QPointF> positions = r.positions.mid(from);
        r.glyphs.resize(from);
        r.positions.resize(from);
        Flush();
        FRuns[run].glyphs = glyphs;
        FRuns[run].positions = positions;
    }
    Wait(box, run);
}

void TTextBatch::DrawByScript(const TPrim& text, size_t run, qsizetype from, const QRectF& box)
{
    TRun& r = FRuns[run];
    const QVector<quint32> glyphs = r.glyphs.mid(from);
    const QVector<QPointF> positions = r.positions.mid(from);
    r.glyphs.resize(from);
    r.positions.resize(from);
    // Whatever waits under it is drawn first.
    Before(box);
    const QRawFont& raw = FFonts.Glyphs(text.font).Raw();
    FPainter.setPen(QColor(text.color));
    // Each text character has one glyph, so character and glyph indexes agree.
    qsizetype start = 0;
    for (const qsizetype end : ScriptBreaks(text.text)) {
        QGlyphRun item;
        item.setRawFont(raw);
        item.setGlyphIndexes(glyphs.mid(start, end - start));
        item.setPositions(positions.mid(start, end - start));
        FPainter.drawGlyphRun(QPointF(0, 0), item);
        start = end;
    }
}

void TTextBatch::Wait(const QRectF& box, size_t run)
{
    const int last = Strip(box.bottom());
    for (int s = Strip(box.top()); s <= last; ++s)
        FBounds[size_t(s)].push_back({box, run});
    FWaiting = true;
}

bool TTextBatch::Overlaps(const QRectF& area, size_t run) const
{
    const int last = Strip(area.bottom());
    for (int s = Strip(area.top()); s <= last; ++s) {
        for (const TBounds& b : FBounds[size_t(s)]) {
            if (b.run != run && b.box.intersects(area))
                return true;
        }
    }
    return false;
}

void TTextBatch::Before(const QRectF& area)
{
    if (FWaiting && Overlaps(area, kAnyRun))
        Flush();
}

void TTextBatch::Flush()
{
    if (!FWaiting)
        return;
    for (TRun& run : FRuns) {
        if (run.glyphs.isEmpty())
            continue;
        QGlyphRun glyphs;
        glyphs.setRawFont(FFonts.Glyphs(run.font).Raw());
        glyphs.setGlyphIndexes(run.glyphs);
        glyphs.setPositions(run.positions);
        FPainter.setPen(QColor(run.color));
        FPainter.drawGlyphRun(QPointF(0, 0), glyphs);
        run.glyphs.clear();
        run.positions.clear();
    }
    for (std::vector<TBounds>& strip : FBounds)
        strip.clear();
    FWaiting = false;
}

} // namespace orv
