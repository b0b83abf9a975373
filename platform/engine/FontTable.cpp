#include "platform/engine/FontTable.h"

#include <QFontMetricsF>
#include <cmath>
#include <limits>

namespace orv {

std::uint8_t FontTable::Index(const FontSpec& spec)
{
    for (size_t i = 0; i < fonts_.size(); ++i) {
        const Entry& e = fonts_[i];
        if (e.height == spec.height && e.bold == spec.bold && e.name == spec.name)
            return std::uint8_t(i);
    }
    Entry e;
    e.name = spec.name;
    e.height = spec.height;
    e.bold = spec.bold;
    e.font = MakeFont(spec.name, spec.height, spec.bold);
    QFontMetricsF fm(e.font);
    e.lineHeight = std::abs(spec.height);
    // The first line hangs from the box top: the character cell (ascent plus
    // descent) is scaled to the line height and the baseline sits at its ascent.
    const double cell = fm.ascent() + fm.descent();
    e.baseline = cell > 0 ? e.lineHeight * fm.ascent() / cell : e.lineHeight;
    fonts_.push_back(std::move(e));
    return std::uint8_t(fonts_.size() - 1);
}

double FontTable::Advance(std::uint8_t index, char32_t c)
{
    const GlyphTable::Glyph& g = Glyphs(index).Lookup(c);
    // A glyph of the table's has its advance already (the engine's, read
    // without loading the glyph); a shaped character is measured here.
    if (g.face > 0 || g.index != 0 || g.blank)
        return g.advance;
    c = g.shown; // a character no face has measures as the replacement character it is drawn as
    Entry& e = fonts_[index];
    if (e.advances.empty())
        e.advances.assign(65536, std::numeric_limits<float>::quiet_NaN());
    float& a = e.advances[c];
    if (std::isnan(a)) {
        QFontMetricsF fm(e.font);
        a = float(fm.horizontalAdvance(QChar(char16_t(c))));
    }
    return a;
}

GlyphTable& FontTable::Glyphs(std::uint8_t index) const
{
    const Entry& e = fonts_[index];
    if (!e.glyphs)
        e.glyphs = std::make_unique<GlyphTable>(e.font);
    return *e.glyphs;
}

} // namespace orv
