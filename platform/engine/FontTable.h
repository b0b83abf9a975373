// The fonts text primitives use, each made once, and the widths of their
// characters. A report owns one table for its pages; the pages it makes refer
// to fonts by their index in it.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/engine/Fonts.h"
#include "platform/engine/GlyphTable.h"

namespace orv {

struct FontSpec {
    QString name = kReportFontName;
    int height = -12; // Windows style: -12 is a 12-pixel character height
    bool bold = false;
    QColor color = Qt::black;
};

class FontTable {
public:
    // The index of the font for `spec` (its colour aside), made on first use.
    std::uint8_t Index(const FontSpec& spec);
    const QFont& Font(std::uint8_t index) const { return fonts_[index].font; }
    // Distance from a line's top to its baseline, in layout pixels.
    double Baseline(std::uint8_t index) const { return fonts_[index].baseline; }
    int LineHeight(std::uint8_t index) const { return fonts_[index].lineHeight; }
    // Width in layout pixels of one character of font `index`, as it is
    // drawn: in the font's own face, or in the fallback face that draws it.
    double Advance(std::uint8_t index, char32_t c);
    // The glyphs painting draws font `index` with, looked up as painting
    // needs them (painting reads the table from one thread at a time).
    GlyphTable& Glyphs(std::uint8_t index) const;

private:
    struct Entry {
        QString name;
        int height;
        bool bold;
        QFont font;
        double baseline;
        int lineHeight;
        std::vector<float> advances;                // per BMP character of the own face, NaN until measured
        mutable std::unique_ptr<GlyphTable> glyphs; // made on first paint
    };
    std::vector<Entry> fonts_;
};

} // namespace orv
