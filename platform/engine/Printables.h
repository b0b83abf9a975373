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

class TMemoryData;
class TPageBuilder;

enum class TAlignment { Left, Center };

class TQRPrintable {
public:
    explicit TQRPrintable(std::string name) : Name(std::move(name)) {}
    virtual ~TQRPrintable() = default;
    TQRPrintable(const TQRPrintable&) = delete;
    TQRPrintable& operator=(const TQRPrintable&) = delete;

    // Adds this control's primitives for a band whose top is bandTop layout pixels from the page top.
    virtual void Print(TPageBuilder& out, double bandTop) = 0;

    std::string Name;
    int Left = 0, Top = 0, Width = 0, Height = 0;
    bool Enabled = true;
};

// Text controls share the box, line breaking and drawing.
class TQRTextControl : public TQRPrintable {
public:
    using TQRPrintable::TQRPrintable;
    TAlignment Alignment = TAlignment::Left;
    TFontSpec Font;
    QColor Color = Qt::white; // the opaque box

protected:
    // Draws text in the box at left, top (relative to the band) and `width`;
    // autoSize draws one line at the text's own width.
    void PrintText(TPageBuilder& out, double bandTop, int left, int top, int width, std::string_view text,
                   bool autoSize);
};

class TQRLabel : public TQRTextControl {
public:
    using TQRTextControl::TQRTextControl;
    void Print(TPageBuilder& out, double bandTop) override;

    std::string Caption;
    bool AutoSize = true;
};

class TQRDBText : public TQRTextControl {
public:
    explicit TQRDBText(std::string name) : TQRTextControl(std::move(name)) { Alignment = TAlignment::Center; }
    void Print(TPageBuilder& out, double bandTop) override;

    // Called before each print with the text about to print, only when it is not
    // empty; may replace the text and change Width for this print.
    using TPrintHandler = std::function<void(TQRDBText& sender, std::string& value)>;

    void SetDataSet(TMemoryData* dataSet);
    TMemoryData* DataSet() const { return FDataSet; }
    void SetDataField(std::string field);
    const std::string& DataField() const { return FDataField; }

    TPrintHandler OnPrint;

private:
    TMemoryData* FDataSet = nullptr;
    std::string FDataField;
    int FFieldIndex = -1; // looked up on first print after a change
};

class TQRShape : public TQRPrintable {
public:
    using TQRPrintable::TQRPrintable;
    void Print(TPageBuilder& out, double bandTop) override;

    QColor BrushColor = Qt::white;
    bool PenCleared = false; // false: outlined with the default pen, black, one device pixel
};

class TQRImage : public TQRPrintable {
public:
    using TQRPrintable::TQRPrintable;
    void Print(TPageBuilder& out, double bandTop) override;

    std::shared_ptr<const TPicture> Picture; // stretched to the box; the same picture on every page
};

} // namespace orv
