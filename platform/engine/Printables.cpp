#include "platform/engine/Printables.h"

#include "platform/data/Gbk.h"
#include "platform/data/MemoryData.h"
#include "platform/engine/PageBuilder.h"
#include "platform/engine/TextLayout.h"

namespace orv {

void TQRTextControl::PrintText(TPageBuilder& out, double bandTop, int left, int boxTop, int width,
                               std::string_view text, bool autoSize)
{
    // A text that ends inside a character (cut to a column's or a line's
    // length) shows the whole characters before it.
    text = text.substr(0, WholeCharsSize(text));
    TFontTable& fonts = out.Fonts();
    const std::uint8_t font = fonts.Index(Font);
    const double top = bandTop + boxTop;

    if (autoSize) {
        // One line at the caption's own width; a centred label keeps its middle.
        const double w = TextWidth(text, font, fonts);
        const double x = Alignment == TAlignment::Center ? left + (width - w) / 2 : left;
        if (w <= 0)
            return;
        out.Fill(QRectF(x, top, w, Height), Color);
        if (fonts.LineHeight(font) <= Height)
            out.Text(x, top, text, font, Font.Color);
        return;
    }

    if (width <= 0)
        return;
    out.Fill(QRectF(left, top, width, Height), Color);
    const int lineHeight = fonts.LineHeight(font);
    const auto lines = BreakLines(text, width, font, fonts);
    for (size_t i = 0; i < lines.size(); ++i) {
        if (int(i + 1) * lineHeight > Height)
            break;
        double x = left;
        if (Alignment == TAlignment::Center)
            x = left + (width - TextWidth(lines[i], font, fonts)) / 2;
        out.Text(x, top + double(i) * lineHeight, lines[i], font, Font.Color);
    }
}

void TQRLabel::Print(TPageBuilder& out, double bandTop)
{
    PrintText(out, bandTop, Left, Top, Width, Caption, AutoSize);
}

void TQRDBText::SetDataSet(TMemoryData* dataSet)
{
    FDataSet = dataSet;
    FFieldIndex = -1;
}

void TQRDBText::SetDataField(std::string field)
{
    FDataField = std::move(field);
    FFieldIndex = -1;
}

void TQRDBText::Print(TPageBuilder& out, double bandTop)
{
    // Position is taken before the handler runs; only the width is read after it.
    const int left = Left, top = Top;
    std::string text;
    if (FDataSet && !FDataField.empty() && FDataSet->Active()) {
        if (FFieldIndex < 0)
            FFieldIndex = FDataSet->FieldByName(FDataField);
        text = std::string(FDataSet->AsString(FFieldIndex));
    }
    if (!text.empty() && OnPrint)
        OnPrint(*this, text);
    // The width is read after the handler: a width it set applies to this print.
    PrintText(out, bandTop, left, top, Width, text, false);
}

void TQRShape::Print(TPageBuilder& out, double bandTop)
{
    const QRectF r(Left, bandTop + Top, Width, Height);
    out.Fill(r, BrushColor);
    if (!PenCleared)
        out.Outline(r);
}

void TQRImage::Print(TPageBuilder& out, double bandTop)
{
    out.Image(QRectF(Left, bandTop + Top, Width, Height), Picture);
}

} // namespace orv
