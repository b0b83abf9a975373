// Text drawn without shaping. The statement prints digits, Latin letters,
// punctuation and Chinese characters from one face that needs no shaping for
// them (no kerning, no ligatures, no fallback), so a text's glyphs are its
// characters' glyphs, each placed after the one before it by its advance.
// A glyph table looks each character up once in the font's primary face and
// keeps its glyph and advance; a text with any character outside those
// scripts, or one the face lacks, is left to the shaping text painter.
#pragma once

#include <QFont>
#include <QGlyphRun>
#include <QPointF>
#include <QRawFont>
#include <QString>
#include <QVector>
#include <vector>

namespace orv {

class TGlyphTable {
public:
    explicit TGlyphTable(const QFont& font);

    const QRawFont& Raw() const { return FRaw; }

    // Appends the glyphs of `text` with the left end of its baseline at
    // `origin` and returns the text's advance width; returns a negative width
    // and appends nothing when the text needs shaping.
    double Append(const QString& text, QPointF origin, QVector<quint32>& glyphs, QVector<QPointF>& positions);

    // Whether a character is drawn the same with or without shaping, given a glyph for it.
    static bool Plain(char16_t c);

private:
    struct TGlyph {
        quint32 index = 0;     // 0: no glyph in this face
        float advance = -1;    // negative: not looked up yet
    };
    const TGlyph& Lookup(char16_t c);

    QRawFont FRaw;
    std::vector<TGlyph> FGlyphs;  // per UTF-16 code unit, made on first use
};

} // namespace orv
