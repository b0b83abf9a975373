#include "platform/engine/TextBatch.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPaintEngine>
#include <utility>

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

TTextBatch::TTextBatch(QPainter& painter, const TFontTable& fonts)
    : FPainter(painter),
      FFonts(fonts),
      FRecording(painter.paintEngine() && painter.paintEngine()->type() == QPaintEngine::Picture)
{
}

std::size_t TTextBatch::RunFor(std::uint8_t font, QRgb color)
{
    for (std::size_t i = 0; i < FRuns.size(); ++i) {
        if (FRuns[i].font == font && FRuns[i].color == color)
            return i;
    }
    FRuns.push_back(TRun{font, color, {}, {}});
    return FRuns.size() - 1;
}

QRectF TTextBatch::Shape(const TPrim& text)
{
    // Shaped and drawn now, after everything that waits (some of it may lie under it).
    Flush();
    const QFont& font = FFonts.Font(text.font);
    FPainter.setFont(font);
    FPainter.setPen(QColor(text.color));
    const QPointF origin(text.rect.x(), text.rect.y());
    FPainter.drawText(origin, text.text);
    const QFontMetricsF metrics(font);
    return QRectF(origin.x(), origin.y() - metrics.ascent(), metrics.horizontalAdvance(text.text), metrics.height())
        .adjusted(-kInkMargin - metrics.height(), -kInkMargin, kInkMargin + metrics.height(), kInkMargin);
}

QRectF TTextBatch::Add(const TPrim& text)
{
    if (FRecording)
        return Shape(text);
    TGlyphTable& table = FFonts.Glyphs(text.font);
    const QPointF origin(text.rect.x(), text.rect.y());
    const std::size_t run = RunFor(text.font, text.color);
    TRun& r = FRuns[run];
    const qsizetype from = r.glyphs.size();
    const double width = table.Append(text.text, origin, r.glyphs, r.positions);
    if (width < 0)
        return Shape(text);
    const QRawFont& raw = table.Raw();
    const QRectF box = QRectF(origin.x(), origin.y() - raw.ascent(), width, raw.ascent() + raw.descent())
                           .adjusted(-kInkMargin, -kInkMargin, kInkMargin, kInkMargin);
    if (FFonts.Font(text.font).bold()) {
        DrawByScript(text, run, from, box);
        return box;
    }
    if (FWaiting.Overlaps(box, run)) {
        // It covers a text of another run: that one is drawn first, this one after it.
        TRun tail = r.TakeTail(from);
        Flush();
        FRuns[run].glyphs = std::move(tail.glyphs);
        FRuns[run].positions = std::move(tail.positions);
    }
    FWaiting.Add(box, run);
    return box;
}

TTextBatch::TRun TTextBatch::TRun::TakeTail(qsizetype from)
{
    TRun tail{font, color, glyphs.mid(from), positions.mid(from)};
    glyphs.resize(from);
    positions.resize(from);
    return tail;
}

void TTextBatch::DrawByScript(const TPrim& text, std::size_t run, qsizetype from, const QRectF& box)
{
    const TRun tail = FRuns[run].TakeTail(from);
    const QVector<quint32>& glyphs = tail.glyphs;
    const QVector<QPointF>& positions = tail.positions;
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

void TTextBatch::Before(const QRectF& area)
{
    if (FWaiting.Overlaps(area))
        Flush();
}

void TTextBatch::Flush()
{
    if (FWaiting.Empty())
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
    FWaiting.Clear();
}

} // namespace orv
