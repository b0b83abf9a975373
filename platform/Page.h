// A laid-out page: which bands went where, and the drawing primitives that
// paint it. Layout fills pages; painting only reads them, onto any painter
// (printer, preview, image, PDF).
#pragma once

#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QString>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Printables.h"

class QPdfWriter;

namespace orv {

enum class TBandType { PageHeader, ColumnHeader, GroupHeader, GroupFooter, SubDetail, PageFooter };

// Layout unit: one layout pixel is 1/96 inch; pages are composed in tenths of a millimetre.
inline constexpr double kTenthsPerPixel = 254.0 / 96.0;
inline constexpr int kPageWidthPx = 794;

// One drawing primitive, in layout pixels from the page's top-left corner.
struct TPrim {
    enum Kind : std::uint8_t { Fill, Outline, Text, Image };
    Kind kind = Fill;
    std::uint8_t font = 0;   // Text: index into the font table (TFontTable)
    QRgb color = 0;          // Fill and Text
    QRectF rect;             // Fill, Outline, Image: the box; Text: left and baseline in x and y
    QString text;            // Text
    const QImage* image = nullptr;  // Image: the control's own picture
};

struct TBandPrint {
    const std::string* band = nullptr;  // the band's name
    TBandType type = TBandType::PageHeader;
    int top = 0;                         // tenths of a millimetre from the paper's top edge
};

struct TPage {
    int number = 0;  // from 1
    std::vector<TBandPrint> bands;
    std::vector<TPrim> prims;
};

// Fonts used by text primitives, each made once.
class TFontTable {
public:
    static TFontTable& Instance();
    std::uint8_t Index(const TFontSpec& spec);
    const QFont& Font(std::uint8_t index) const { return FFonts[index].font; }
    double Baseline(std::uint8_t index) const { return FFonts[index].baseline; }
    int LineHeight(std::uint8_t index) const { return FFonts[index].lineHeight; }
    // Width in layout pixels of one character of font `index`.
    double Advance(std::uint8_t index, char16_t c);

private:
    struct Entry {
        QString name;
        int height;
        bool bold;
        QFont font;
        double baseline;
        int lineHeight;
        std::vector<float> advances;  // per UTF-16 code unit, NaN until measured
    };
    std::vector<Entry> FFonts;
};

// One character of GBK byte text: its bytes and what it draws as.
struct TGlyphUnit {
    std::uint32_t offset;  // byte offset in the text
    std::uint8_t bytes;    // 1 or 2
    char16_t ch;           // U+FFFD for bytes that are not a valid character
};

// Splits GBK bytes into characters (a lead byte 0x81..0xFE with the next byte is one).
void GbkUnits(std::string_view text, std::vector<TGlyphUnit>& out);

// Breaks text into lines within width (layout pixels) in font `font`: a word
// ends after a space, a hyphen or a line break; a word that does not fit on
// an empty line is cut after the last byte that still fits (even inside a
// double-byte character) and the rest of that word is dropped. Width 0 or
// less gives no line.
std::vector<std::string> BreakLines(std::string_view text, int width, std::uint8_t font);

// Width of a one-line text in layout pixels.
double TextWidth(std::string_view text, std::uint8_t font);

// Collects a page's primitives while its bands print.
class TPageBuilder {
public:
    explicit TPageBuilder(TPage& page) : FPage(page) {}
    void Fill(const QRectF& r, const QColor& c);
    void Outline(const QRectF& r);
    void Text(double x, double top, std::string_view bytes, std::uint8_t font, const QColor& c);
    void Image(const QRectF& r, const QImage* image);

private:
    TPage& FPage;
};

// Paints a page in layout pixels; the painter must already map layout pixels to the device.
void PaintPage(QPainter& painter, const TPage& page);

// Sets a PDF writer up as every print run does: A4 portrait, no margins, 600 dpi.
void SetUpPdfWriter(QPdfWriter& writer);

// Begins `painter` on `writer` and maps layout pixels onto the page; false
// when the painter cannot begin.
bool BeginLayoutPainter(QPainter& painter, QPdfWriter& writer);

} // namespace orv
