// The faces a PDF draws with, each one font of the document: Type0 with a
// CIDFontType2 (Identity-H) whose character ids are given in the order the
// glyphs are first drawn, its own face's glyph data subset to those glyphs
// (FaceSubset.h), its widths from the face's own advances, a CIDSet, and a
// ToUnicode map of every glyph drawn (characters beyond U+FFFF included).
#pragma once

#include <QByteArray>
#include <QRawFont>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

namespace orv {

class PdfOutput;

class PdfFonts {
public:
    PdfFonts();
    ~PdfFonts();
    PdfFonts(const PdfFonts&) = delete;
    PdfFonts& operator=(const PdfFonts&) = delete;

    // The document's font for `face` (its number, from 0: the page's resource
    // /F<number>). Throws FontError when the face cannot be read.
    int FontOf(const QRawFont& face);
    // The character id glyph `glyph` of font `font` is drawn with; `shows` is
    // the character it shows (0: none of its own).
    quint16 Cid(int font, quint32 glyph, char32_t shows);
    // How far glyph `glyph` of font `font` moves the pen at `pixelSize`, as a
    // PDF reader places it: by the face's own advance (its 'hmtx' table).
    double Advance(int font, quint32 glyph, double pixelSize) const;
    int Count() const { return int(faces_.size()); }

    // Writes every font; returns their object numbers, by font number.
    std::vector<int> Write(PdfOutput& out) const;

private:
    struct Face;
    // A face as Qt names it (family and style), and the font it is.
    struct Known {
        QString key;
        int font;
    };
    std::vector<std::unique_ptr<Face>> faces_;
    std::vector<Known> known_;
};

} // namespace orv
