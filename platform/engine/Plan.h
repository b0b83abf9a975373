// A laid-out page: which bands went where, and the drawing primitives that
// paint it. Layout fills pages; painting only reads them. A page holds
// everything it draws by value (texts, pictures, band names) and refers to its
// fonts by index into the font table of the document it belongs to, so a
// finished page outlives the report that made it.
#pragma once

#include <QRectF>
#include <QRgb>
#include <QString>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace orv {

class FontTable;
class Picture;

enum class BandType { PageHeader, ColumnHeader, GroupHeader, GroupFooter, SubDetail, PageFooter };

// Page geometry: A4 portrait with no margins. Layout positions are layout
// pixels (1/96 inch); the composer places bands in whole tenths of a
// millimetre from the paper's top edge. The tests check these against Qt's A4.
inline constexpr int kLayoutDpi = 96;
inline constexpr double kTenthsPerPixel = 254.0 / kLayoutDpi;
inline constexpr int kPaperLength = 2970; // tenths of a millimetre
inline constexpr int kPaperWidth = 2100;
inline constexpr int kPageWidthPx = 794; // the paper's width in whole layout pixels

// What a primitive is in the statement's logical structure: what a tagged
// PDF tells a screen reader it is. Everything else is decoration or page
// furniture (an artifact). The order here is the reading order of the parts
// of one band print.
enum class Role : std::uint8_t {
    Artifact,   // rules, fills, boxes, icons, repeated headings
    BandStart,  // a band's background: where each band print begins
    Title,      // the statement's title picture
    Paragraph,  // running text; `part` tells the paragraphs of a band apart
    Label,      // the caption of a label-value pair; `part`: which pair
    Value,      // the value of pair `part`
    Heading,    // a section's heading
    HeaderCell, // a table's column heading; `part`: the column
    Cell,       // a table cell; `part`: the column
    Figure,     // a picture that says something (its words in `text`); `part` tells them apart
};

// One drawing primitive, in layout pixels from the page's top-left corner.
struct Primitive {
    enum Kind : std::uint8_t { Fill, Outline, Text, Image };
    Kind kind = Fill;
    std::uint8_t font = 0;                  // Text: index into the document's font table
    Role role = Role::Artifact;             // (in bytes the layout of the struct leaves free)
    std::uint8_t part = 0;                  // which one of its role in its band
    QRgb color = 0;                         // Fill and Text
    QRectF rect;                            // Fill, Outline, Image: the box; Text: left and baseline in x and y
    QString text;                           // Text; Image: its alternative text (empty: decoration)
    std::shared_ptr<const Picture> picture; // Image: the control's picture (shared, so stored once in a PDF)
};

struct BandPrint {
    std::string band; // the band's name
    BandType type = BandType::PageHeader;
    int top = 0; // tenths of a millimetre from the paper's top edge
};

struct Page {
    int number = 0; // from 1
    std::vector<BandPrint> bands;
    std::vector<Primitive> prims;
};

// A finished page plan: the pages and the font table their text refers to.
struct PagePlan {
    std::shared_ptr<const FontTable> fonts;
    std::vector<Page> pages;
};

} // namespace orv
