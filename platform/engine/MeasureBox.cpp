#include "platform/engine/MeasureBox.h"

#include "platform/data/Gbk.h"
#include "platform/engine/Fonts.h"

#include <cmath>
#include <utility>

// How the box wraps a line.
//
// Each display line is as long as fits the text area in the measuring fonts
// (double-byte characters are measured as wide as they print).
// A line may break:
//   - after a run of spaces or tabs (the end of a word);
//   - before and after every double-byte character, as an edit box on a
//     Chinese system does: Chinese text has no spaces between words, so each
//     character counts as a word of its own.
// When nothing from the last break opportunity on fits, the run is broken
// between characters, never inside a double-byte character, and a line always
// takes at least one character however narrow the box is.
// Spaces and tabs at the end of a display line hang past the right edge: they
// stay on the line they end and take no room, so the next line never starts
// with the blanks that ended the previous one. Nothing is added to the text
// and nothing is left out: the display lines of one added line, put together,
// are exactly its bytes.
//
// The report's text controls cut their printed lines by other rules
// (BreakLines in TextLayout.h: breaks only after spaces and hyphens, the rest
// of an over-long word dropped). This box exists because the line fitting
// needs an edit box's display lines, every byte kept, to decide what each
// one-line control shows; the printed cut then applies to each of those lines.

namespace orv {

namespace {

enum UnitKind : uint8_t {
    kPlain = 0, // a single-byte character that is not a blank
    kSpace = 1,
    kTab = 2,
    kDouble = 3, // a multi-byte character (a double-byte or four-byte one)
};

bool IsBlank(uint8_t kind) { return kind == kSpace || kind == kTab; }

} // namespace

MeasureBox::MeasureBox() = default;

void MeasureBox::Clear()
{
    sources_.clear();
    lines_.clear();
    wrapped_ = 0;
    dirty_ = false;
}

void MeasureBox::SetWidth(int px)
{
    if (px != width_) {
        width_ = px;
        dirty_ = true;
    }
}

int MeasureBox::Width() const { return width_; }

double MeasureBox::Advance(uint32_t key, std::string_view bytes)
{
    auto it = advances_.find(key);
    if (it != advances_.end())
        return it->second;
    // A character the Song face lacks measures in the fallback face that
    // draws it (the replacement character too, which no measuring font has).
    if (!chineseGlyphs_)
        chineseGlyphs_.emplace(MeasureChineseFont());
    const GlyphTable::Glyph& g = chineseGlyphs_->Lookup(GbkChar(bytes));
    double advance = g.advance;
    if (g.face == 0 && !GlyphTable::IsIgnorable(g.shown)) {
        std::optional<QFontMetricsF>& metrics = bytes.size() > 1 ? chineseMetrics_ : metrics_;
        if (!metrics)
            metrics.emplace(bytes.size() > 1 ? MeasureChineseFont() : MeasureFont());
        advance = metrics->horizontalAdvance(QChar(char16_t(g.shown)));
    }
    advances_.emplace(key, advance);
    return advance;
}

void MeasureBox::Add(std::string_view line)
{
    Source source;
    source.bytes.assign(line);
    source.units.reserve(line.size());
    const GbkChars chars(line);
    for (auto it = chars.begin(); it != chars.end(); ++it) {
        const std::string_view c = *it;
        const auto b = static_cast<unsigned char>(c[0]);
        Unit unit{static_cast<uint32_t>(it.Offset()), static_cast<uint8_t>(c.size()), kPlain, 0.0};
        uint32_t key = b;
        if (c.size() > 1) {
            unit.kind = kDouble;
            for (std::size_t i = 1; i < c.size(); ++i)
                key = key << 8 | static_cast<unsigned char>(c[i]);
        } else if (b == ' ') {
            unit.kind = kSpace;
        } else if (b == '\t') {
            unit.kind = kTab;
        }
        if (unit.kind != kTab)
            unit.advance = Advance(key, c);
        source.units.push_back(unit);
    }
    sources_.push_back(std::move(source));
}

void MeasureBox::WrapSource(uint32_t index) const
{
    const Source& source = sources_[index];
    const std::vector<Unit>& units = source.units;
    const size_t n = units.size();
    if (n == 0) {
        lines_.push_back({index, 0, 0});
        return;
    }
    const double area = TextAreaWidth(width_);
    size_t start = 0;
    while (start < n) {
        double x = 0.0;
        size_t breakAt = start; // last break opportunity; start means none yet
        size_t end = n;
        for (size_t i = start; i < n;) {
            const Unit& unit = units[i];
            if (IsBlank(unit.kind)) {
                // Blanks never push the line over: trailing ones hang, and the
                // word after them is what gets measured against the edge.
                x += unit.kind == kTab ? (std::floor(x / kTabStop) + 1.0) * kTabStop - x : unit.advance;
                ++i;
                if (i == n || !IsBlank(units[i].kind))
                    breakAt = i;
                continue;
            }
            if (i > start && (unit.kind == kDouble || units[i - 1].kind == kDouble))
                breakAt = i;
            if (x + unit.advance > area) {
                if (breakAt > start)
                    end = breakAt;
                else if (i > start)
                    end = i; // one word wider than the line: break between characters
                else
                    end = i + 1; // not even one character fits: take it anyway
                break;
            }
            x += unit.advance;
            ++i;
        }
        while (end < n && IsBlank(units[end].kind))
            ++end;
        const uint32_t from = units[start].start;
        const uint32_t to = end < n ? units[end].start : static_cast<uint32_t>(source.bytes.size());
        lines_.push_back({index, from, to});
        start = end;
    }
}

void MeasureBox::Wrap() const
{
    // A new width rewraps everything; added lines are wrapped once, when
    // first read.
    if (dirty_) {
        lines_.clear();
        wrapped_ = 0;
        dirty_ = false;
    }
    for (; wrapped_ < sources_.size(); ++wrapped_)
        WrapSource(static_cast<uint32_t>(wrapped_));
}

int MeasureBox::Count() const
{
    Wrap();
    return static_cast<int>(lines_.size());
}

std::string MeasureBox::Line(int index) const
{
    Wrap();
    if (index < 0 || static_cast<size_t>(index) >= lines_.size())
        return {};
    const Span& span = lines_[static_cast<size_t>(index)];
    return sources_[span.source].bytes.substr(span.start, span.end - span.start);
}

} // namespace orv
