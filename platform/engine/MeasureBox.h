// The measuring box of line fitting: lines of GBK bytes are added to it, it
// wraps them at its text area in the measuring font, and the display lines
// are read back by index. It draws nothing; the launcher lends one to the report.
#pragma once

#include <QFontMetricsF>

#include "platform/engine/GlyphTable.h"
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace orv {

class MeasureBox {
public:
    // Lines wrap this many pixels short of the box's width: every width the
    // report measures at is chosen with this room in it, so its lines break
    // where the statement's cells and captions have always broken them.
    static constexpr int kTextAreaInset = 25;
    // Horizontal room for text in a box of the given outer width (may be zero
    // or negative for tiny boxes).
    static constexpr int TextAreaWidth(int outerWidth) { return outerWidth - kTextAreaInset; }
    // A tab moves on to the next multiple of this many pixels from the start of
    // the display line, as the measuring font's metrics lay tabs out.
    static constexpr double kTabStop = 80.0;

    MeasureBox();

    // Empties the box: no lines at all, Count() is 0.
    void Clear();
    // Outer width in layout pixels.
    void SetWidth(int px);
    int Width() const;
    // Appends one line of GBK bytes. The line must not contain line breaks.
    void Add(std::string_view line);
    // Display lines after wrapping. The box's text ends with the line break of
    // the last added line; the empty line after it is not counted, so an empty
    // box counts 0 and a box holding one empty line counts 1.
    int Count() const;
    // The display line's own bytes, trailing spaces included; "" when index is
    // out of range.
    std::string Line(int index) const;

private:
    // One character of an added line: one byte, a lead byte and the byte after
    // it, or a four-byte character.
    struct Unit {
        uint32_t start; // byte offset in the line
        uint8_t size;   // 1, 2 or 4
        uint8_t kind;   // see UnitKind in the .cpp
        double advance; // pixels; unused for tabs
    };
    struct Source {
        std::string bytes;
        std::vector<Unit> units;
    };
    struct Span {
        uint32_t source;
        uint32_t start; // byte range within the source line
        uint32_t end;
    };

    double Advance(uint32_t key, std::string_view bytes);
    void Wrap() const;
    void WrapSource(uint32_t index) const;

    int width_ = 0;
    std::vector<Source> sources_;

    // Display lines of the first wrapped_ added lines; dirty_ when the width
    // changed since they were wrapped.
    mutable bool dirty_ = false;
    mutable size_t wrapped_ = 0;
    mutable std::vector<Span> lines_;

    // Advances of characters seen so far, keyed by their bytes (one byte, or
    // lead << 8 | trail, or the four bytes one after the other), so repeated
    // characters are decoded and measured once.
    std::unordered_map<uint32_t, double> advances_;
    std::optional<GlyphTable> chineseGlyphs_;     // which face draws a character
    std::optional<QFontMetricsF> metrics_;        // single-byte characters
    std::optional<QFontMetricsF> chineseMetrics_; // double-byte characters
};

} // namespace orv
