// The printable controls a band holds: labels, data-bound texts, shapes and
// images. A control turns itself into drawing primitives when its band
// prints; it never paints directly, so a page can be laid out without a
// device and painted later on any QPainter.
#pragma once

#include <QColor>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/engine/FontTable.h"
#include "platform/engine/Pictures.h"
#include "platform/engine/Plan.h"

namespace orv {

class PageBuilder;
class RowSource;

// The row a band prints: one row of a sub-detail band's table, or none (every
// other band, and a sub-detail's row of empty values).
struct PrintedRow {
    const RowSource* rows = nullptr;
    std::size_t index = 0;
    // The text of `field` in this row; "" when there is no row.
    std::string_view Value(int field) const;
};

enum class Alignment { Left, Center };

class Printable {
public:
    explicit Printable(std::string name) : name(std::move(name)) {}
    virtual ~Printable() = default;
    Printable(const Printable&) = delete;
    Printable& operator=(const Printable&) = delete;

    // Adds this control's primitives for a band whose top is bandTop layout
    // pixels from the page top and which prints `row`.
    virtual void Print(PageBuilder& out, double bandTop, const PrintedRow& row) = 0;

    std::string name;
    int left = 0, top = 0, width = 0, height = 0;
    // What its texts and pictures are in the document's logical structure.
    Role role = Role::Artifact;
    std::uint8_t part = 0;
};

// Text controls share the box, line breaking and drawing.
class TextControl : public Printable {
public:
    using Printable::Printable;
    Alignment alignment = Alignment::Left;
    FontSpec font;
    QColor color = Qt::white; // the opaque box

protected:
    // Draws text in the box at left, top (relative to the band) and `width`;
    // autoSize draws one line at the text's own width.
    void PrintText(PageBuilder& out, double bandTop, int left, int top, int width, std::string_view text,
                   bool autoSize);
};

class Label : public TextControl {
public:
    using TextControl::TextControl;
    void Print(PageBuilder& out, double bandTop, const PrintedRow& row) override;

    std::string caption;
    bool autoSize = true;
};

class FieldText : public TextControl {
public:
    explicit FieldText(std::string name) : TextControl(std::move(name)) { alignment = Alignment::Center; }
    void Print(PageBuilder& out, double bandTop, const PrintedRow& row) override;

    // Asked before each print with the row's text, only when it is not empty;
    // returns the text the cell shows instead, or nothing: the cell is left
    // out of this print, box and all.
    using ShownText = std::function<std::optional<std::string>(std::string_view value)>;

    // The field of the printed row it shows; 0 shows nothing.
    int field = 0;

    ShownText shows;
};

class Shape : public Printable {
public:
    using Printable::Printable;
    void Print(PageBuilder& out, double bandTop, const PrintedRow& row) override;

    QColor brushColor = Qt::white;
    bool penCleared = false; // false: outlined with the default pen, black, one device pixel
};

class PictureBox : public Printable {
public:
    using Printable::Printable;
    void Print(PageBuilder& out, double bandTop, const PrintedRow& row) override;

    std::shared_ptr<const Picture> picture; // stretched to the box; the same picture on every page
    QString alt;                            // what it says in words (empty: decoration)
};

} // namespace orv
