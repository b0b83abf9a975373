#include "platform/engine/FontTable.h"

#include <QFontMetricsF>
#include <cmath>
#include <limits>

namespace orv {

std::uint8_t TFontTable::Index(const TFontSpec& spec)
{
    for (size_t i = 0; i < FFonts.size(); ++i) {
        const Entry& e = FFonts[i];
        if (e.height == spec.Height && e.bold == spec.Bold && e.name == spec.Name)
            return std::uint8_t(i);
    }
    Entry e;
    e.name = spec.Name;
    e.height = spec.Height;
    e.bold = spec.Bold;
    e.font = MakeFont(spec.Name, spec.Height, spec.Bold);
    QFontMetricsF fm(e.font);
    e.lineHeight = std::abs(spec.Height);
    // The first line hangs from the box top: the character cell (ascent plus
    // descent) is scaled to the line height and the baseline sits at its ascent.
    const double cell = fm.ascent() + fm.descent();
    e.baseline = cell > 0 ? e.lineHeight * fm.ascent() / cell : e.lineHeight;
    FFonts.push_back(std::move(e));
    return std::uint8_t(FFonts.size() - 1);
}

double TFontTable::Advance(std::uint8_t index, char32_t c)
{
    const TGlyphTable::TGlyph& g = Glyphs(index).Lookup(c);
    if (g.face > 0)
        return g.advance;
    c = g.shown; // a character no face has measures as the replacement character it is drawn as
    Entry& e = FFonts[index];
    if (e.advances.empty())
        e.advances.assign(65536, std::numeric_limits<float>::quiet_NaN());
    float& a = e.advances[c];
    if (std::isnan(a)) {
        QFontMetricsF fm(e.font);
        a = float(fm.horizontalAdvance(QChar(char16_t(c))));
    }
    return a;
}

TGlyphTable& TFontTable::Glyphs(std::uint8_t index) const
{
    const Entry& e = FFonts[index];
    if (!e.glyphs)
        e.glyphs = std::make_unique<TGlyphTable>(e.font);
    return *e.glyphs;
}

} // namespace orv
