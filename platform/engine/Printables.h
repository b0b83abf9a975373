// The printable controls a band holds: labels, data-bound texts, shapes and
// images. A control turns itself into drawing primitives when its band
// prints; it never paints directly, so a page can be laid out without a
// device and painted later on any QPainter.
#pragma once

#include <QColor>
#include <functional>
#include <memory>
#include <string>

#include "platform/engine/FontTable.h"
#include "platform/engine/Pictures.h"

namespace orv {

class DetailBand;
class PageBuilder;

enum class Alignment { Left, Center };

class Printable {
public:
    explicit Printable(std::string name) : name(std::move(name)) {}
    virtual ~Printable() = default;
    Printable(const Printable&) = delete;
    Printable& operator=(const Printable&) = delete;

    // Adds this control's primitives for a band whose top is bandTop layout pixels from the page top.
    virtual void Print(PageBuilder& out, double bandTop) = 0;

    std::string name;
    int left = 0, top = 0, width = 0, height = 0;
    bool enabled = true;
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
    void Print(PageBuilder& out, double bandTop) override;

    std::string caption;
    bool autoSize = true;
};

class FieldText : public TextControl {
public:
    explicit FieldText(std::string name) : TextControl(std::move(name)) { alignment = Alignment::Center; }
    void Print(PageBuilder& out, double bandTop) override;

    // Called before each print with the text about to print, only when it is not
    // empty; may replace the text and change Width for this print.
    using PrintHandler = std::function<void(FieldText& sender, std::string& value)>;

    // The band whose current row it shows, and the field of that row it
    // shows; it shows nothing while either is unset or the band has no row.
    const DetailBand* rowsOf = nullptr;
    int field = 0;

    PrintHandler onPrint;
};

class Shape : public Printable {
public:
    using Printable::Printable;
    void Print(PageBuilder& out, double bandTop) override;

    QColor brushColor = Qt::white;
    bool penCleared = false; // false: outlined with the default pen, black, one device pixel
};

class PictureBox : public Printable {
public:
    using Printable::Printable;
    void Print(PageBuilder& out, double bandTop) override;

    std::shared_ptr<const Picture> picture; // stretched to the box; the same picture on every page
};

} // namespace orv
