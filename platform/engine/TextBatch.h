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
#pragma once

#include <QPainter>
#include <QPointF>
#include <QRectF>
#include <QVector>
#include <array>
#include <cstdint>
#include <vector>

namespace orv {

class TFontTable;
struct TPrim;

class TTextBatch {
public:
    TTextBatch(QPainter& painter, const TFontTable& fonts) : FPainter(painter), FFonts(fonts) {}

    // Takes a text primitive into the batch, or draws it at once (after
    // whatever waits) when it needs shaping.
    void Add(const TPrim& text);
    // Call before drawing anything else over `area` (layout pixels).
    void Before(const QRectF& area);
    // Draws every waiting text.
    void Flush();

private:
    struct TRun {
        std::uint8_t font;
        QRgb color;
        QVector<quint32> glyphs;
        QVector<QPointF> positions;
    };
    struct TBounds {
        QRectF box;
        size_t run;  // index into FRuns
    };
    size_t RunFor(std::uint8_t font, QRgb color);
    // Draws the glyphs of `text` just appended to `run` (from `from` on) now, one run per script.
    void DrawByScript(const TPrim& text, size_t run, qsizetype from, const QRectF& box);
    void Wait(const QRectF& box, size_t run);
    // Whether `area` overlaps a waiting text of a run other than `run` (any run: kAnyRun).
    bool Overlaps(const QRectF& area, size_t run) const;
    static constexpr size_t kAnyRun = size_t(-1);

    // Waiting texts' bounds, filed by horizontal strips of the page so an
    // overlap test looks only at the texts near the area.
    static constexpr double kStrip = 32;
    static constexpr int kStrips = 40;  // 1280 layout pixels: an A4 page and some
    int Strip(double y) const;

    QPainter& FPainter;
    const TFontTable& FFonts;
    std::vector<TRun> FRuns;
    std::array<std::vector<TBounds>, kStrips> FBounds;
    bool FWaiting = false;
};

} // namespace orv
