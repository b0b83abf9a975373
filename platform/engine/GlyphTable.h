// Text drawn without shaping. The statement prints digits, Latin letters,
// punctuation and Chinese characters from one face that needs no shaping for
// them (no kerning, no ligatures), so a text's glyphs are its characters'
// glyphs, each placed after the one before it by its advance.
// A glyph table looks each character up once and keeps its face, glyph and
// advance: the font's own face (face 0) when it has the character, otherwise
// the first fallback face that has it (faces 1..), otherwise the replacement
// character. A fallback face that claims a character but cannot give its
// glyph (a damaged file, another face under its name) does not draw it: the
// next face that has it does, else the run fails naming the face's file,
// rather than print the character blank or as the replacement character.
// A text with a character of the font's own face outside those
// scripts is left to the shaping text painter.
#pragma once

#include <QByteArray>
#include <QFont>
#include <QPointF>
#include <QRawFont>
#include <QString>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace orv {

// One glyph of a text, placed.
struct PlacedGlyph {
    std::uint8_t face;
    quint32 index;
    char32_t shown; // the character the glyph shows
    QPointF position;
};

class GlyphTable {
public:
    explicit GlyphTable(const QFont& font);

    struct Glyph {
        quint32 index = 0;     // 0: the font's own face has no glyph; it is shaped
        float advance = -1;    // negative: not looked up yet
        std::uint8_t face = 0; // 0: the font's own face; 1..: kFallbackFamilies in order
        bool plain = false;    // drawn the same with or without shaping
        bool blank = false;    // takes its advance but draws nothing (a control or ignorable character)
        char32_t shown = 0;    // the character the glyph shows (U+FFFD for one no face has)
    };

    // Face 0 is the font's own face; faces 1.. the fallback faces at its size and weight.
    const QRawFont& Raw(std::uint8_t face = 0) const;

    // How character c is drawn.
    const Glyph& Lookup(char32_t c);

    // Appends the glyphs of `text` with the left end of its baseline at
    // `origin` and returns the text's advance width; returns a negative width
    // and appends nothing when the text needs shaping.
    double Append(const QString& text, QPointF origin, std::vector<PlacedGlyph>& out);

    // Whether a character is drawn the same with or without shaping, given a glyph for it.
    static bool Plain(char32_t c);
    // C0 and C1 control characters and DEL: no face has a glyph for them.
    // A tab is no such character: shaping sets it at the next tab stop.
    static bool IsControl(char32_t c) { return (c < 0x20 && c != u'\t') || (c >= 0x7F && c < 0xA0); }
    // Characters that only steer how others show (bidi marks and overrides,
    // joiners, the word joiner, variation selectors, tags, ...): Unicode's
    // default-ignorable code points. A text set without shaping shows none
    // of them; drawn, each would be a face's missing-glyph box.
    static bool IsIgnorable(char32_t c);

private:
    bool Find(char32_t c, Glyph& g) const;
    bool Has(std::uint8_t face, char32_t c, quint32& index, float& advance) const;
    // Whether the glyph a fallback face gives for c has the ink it should:
    // a face whose glyph data is lost gives blank glyphs for what it claims.
    bool Inked(std::uint8_t face, quint32 index, char32_t c) const;
    // Throws FontError naming the file of the fallback face that may have c
    // but cannot give its glyph (std::bad_alloc when memory ran out).
    [[noreturn]] void CannotDraw(std::uint8_t face, char32_t c) const;
    // A glyph's advance as the face's engine gives it, read from its
    // horizontal metrics table: asking the engine loads the glyph's outline.
    float AdvanceOf(std::uint8_t face, quint32 index) const;

    // A face's horizontal metrics and its scale to pixels, read on first use.
    struct FaceWidths {
        bool read = false;
        QByteArray hmtx;
        quint32 longMetrics = 0; // glyphs with a width of their own; the rest share the last one
        qint64 scale = 0;        // 16.16 pixels (in 1/64) per font unit; 0: ask the engine
    };

    QFont font_;
    QRawFont raw_;
    mutable std::vector<std::optional<QRawFont>> fallbacks_; // made when first asked
    // Per fallback face, made with it: why it cannot be used (a damaged
    // file, another face under its name), or nothing.
    mutable std::vector<std::optional<std::string>> faults_;
    // Per BMP character, in blocks of 256 made on first use: a statement
    // uses a few hundred characters, and a table of the whole plane would cost
    // a megabyte of memory written (and paged in) per font.
    std::array<std::unique_ptr<Glyph[]>, 256> bmpBlocks_;
    std::unordered_map<char32_t, Glyph> beyondBmp_; // characters beyond U+FFFF
    mutable std::vector<FaceWidths> widths_;        // per face
};

// Calls f(c, units) for each character of a UTF-16 text (a surrogate pair is one).
template <typename F>
void ForEachCharacter(const QString& text, F f)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar u = text.at(i);
        if (u.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            f(QChar::surrogateToUcs4(u, text.at(i + 1)), 2);
            ++i;
        } else {
            f(char32_t(u.unicode()), 1);
        }
    }
}

} // namespace orv
