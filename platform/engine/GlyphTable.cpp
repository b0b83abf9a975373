#include "platform/engine/GlyphTable.h"

#include "platform/engine/Fonts.h"

#include "platform/data/Gbk.h"

#include <algorithm>

namespace orv {

GlyphTable::GlyphTable(const QFont& font)
    : font_(font), raw_(QRawFont::fromFont(font)), fallbacks_(std::size_t(kFallbackFamilies.size()))
{}

bool GlyphTable::Plain(char32_t c)
{
    return (c >= 0x20 && c <= 0x7E)        // printable ASCII
           || (c >= 0x3000 && c <= 0x3029) // CJK symbols and punctuation, up to the tone marks
           || (c >= 0x3030 && c <= 0x303F) || (c >= 0x3400 && c <= 0x4DBF) // CJK unified ideographs extension A
           || (c >= 0x4E00 && c <= 0x9FFF)                                 // CJK unified ideographs
           || (c >= 0xFF01 && c <= 0xFF5E);                                // full-width forms
}

const QRawFont& GlyphTable::Raw(std::uint8_t face) const
{
    if (face == 0)
        return raw_;
    std::optional<QRawFont>& raw = fallbacks_[face - 1];
    if (!raw)
        raw = QRawFont::fromFont(MakeFallbackFont(kFallbackFamilies[face - 1], font_));
    return *raw;
}

bool GlyphTable::Has(std::uint8_t face, char32_t c, quint32& index, float& advance) const
{
    const QRawFont& raw = Raw(face);
    if (!raw.isValid())
        return false;
    // The face must really be the one asked for: a missing fallback face must
    // not let another installed face stand in for it.
    if (face > 0 && raw.familyName() != kFallbackFamilies[face - 1])
        return false;
    QChar units[2];
    int count = 1;
    if (c > 0xFFFF) {
        units[0] = QChar::highSurrogate(c);
        units[1] = QChar::lowSurrogate(c);
        count = 2;
    } else {
        units[0] = QChar(char16_t(c));
    }
    quint32 indexes[2] = {0, 0};
    int glyphs = 2;
    if (!raw.glyphIndexesForChars(units, count, indexes, &glyphs) || glyphs != 1 || indexes[0] == 0)
        return false;
    QPointF a;
    if (!raw.advancesForGlyphIndexes(indexes, &a, 1))
        return false;
    index = indexes[0];
    advance = float(a.x());
    return true;
}

bool GlyphTable::Find(char32_t c, Glyph& g) const
{
    g.shown = c;
    // Characters beyond U+FFFF always come from a fallback face, whose glyphs
    // a finished PDF maps back to their characters (PdfToUnicode.h).
    if (c <= 0xFFFF && Has(0, c, g.index, g.advance)) {
        g.plain = Plain(c);
        if (!g.plain)
            g.index = 0; // shaped
        return true;
    }
    for (std::uint8_t face = 1; face <= fallbacks_.size(); ++face) {
        if (Has(face, c, g.index, g.advance)) {
            g.face = face;
            g.plain = true;
            return true;
        }
    }
    return false;
}

const GlyphTable::Glyph& GlyphTable::Lookup(char32_t c)
{
    Glyph* slot;
    if (c <= 0xFFFF) {
        if (glyphs_.empty())
            glyphs_.resize(0x10000);
        slot = &glyphs_[c];
    } else {
        slot = &beyondBmp_[c];
    }
    if (slot->advance < 0) {
        Glyph g;
        if (!Find(c, g)) {
            const bool control = c < 0x20 || (c >= 0x7F && c < 0xA0);
            if (!control && c != kReplacementChar) {
                // No face has it: the replacement character shows it.
                g = Lookup(kReplacementChar);
            } else {
                // A control character (or no face at all): shaped, as it always was.
                g = Glyph{};
                g.shown = c;
            }
        }
        g.advance = std::max(0.0f, g.advance);
        *slot = g;
    }
    return *slot;
}

double GlyphTable::Append(const QString& text, QPointF origin, std::vector<PlacedGlyph>& out)
{
    const std::size_t from = out.size();
    double x = origin.x();
    bool shaped = false;
    ForEachCharacter(text, [&](char32_t c, int) {
        if (shaped)
            return;
        const Glyph& g = Lookup(c);
        if (!g.plain) {
            shaped = true;
            return;
        }
        out.push_back(PlacedGlyph{g.face, g.index, g.shown, QPointF(x, origin.y())});
        x += g.advance;
    });
    if (shaped) {
        out.resize(from);
        return -1;
    }
    return x - origin.x();
}

} // namespace orv
