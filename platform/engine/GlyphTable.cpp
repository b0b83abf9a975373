#include "platform/engine/GlyphTable.h"

namespace orv {

TGlyphTable::TGlyphTable(const QFont& font) : FRaw(QRawFont::fromFont(font)) {}

bool TGlyphTable::Plain(char16_t c)
{
    return (c >= 0x20 && c <= 0x7E)          // printable ASCII
           || (c >= 0x3000 && c <= 0x3029)   // CJK symbols and punctuation, up to the tone marks
           || (c >= 0x3030 && c <= 0x303F)
           || (c >= 0x3400 && c <= 0x4DBF)   // CJK unified ideographs extension A
           || (c >= 0x4E00 && c <= 0x9FFF)   // CJK unified ideographs
           || (c >= 0xFF01 && c <= 0xFF5E);  // full-width forms
}

const TGlyphTable::TGlyph& TGlyphTable::Lookup(char16_t c)
{
    if (FGlyphs.empty())
        FGlyphs.resize(0x10000);
    TGlyph& g = FGlyphs[c];
    if (g.advance < 0) {
        g.advance = 0;
        quint32 index = 0;
        int count = 1;
        const QChar ch(c);
        if (Plain(c) && FRaw.isValid() && FRaw.glyphIndexesForChars(&ch, 1, &index, &count) && count == 1 &&
            index != 0) {
            QPointF advance;
            if (FRaw.advancesForGlyphIndexes(&index, &advance, 1)) {
                g.index = index;
                g.advance = float(advance.x());
            }
        }
    }
    return g;
}

double TGlyphTable::Append(const QString& text, QPointF origin, QVector<quint32>& glyphs, QVector<QPointF>& positions)
{
    const qsizetype from = glyphs.size();
    double x = origin.x();
    for (const QChar ch : text) {
        const TGlyph& g = Lookup(ch.unicode());
        if (g.index == 0) {
            glyphs.resize(from);
            positions.resize(from);
            return -1;
        }
        glyphs.append(g.index);
        positions.append(QPointF(x, origin.y()));
        x += g.advance;
    }
    return x - origin.x();
}

} // namespace orv
