#include "platform/engine/Printables.h"

#include "platform/data/Gbk.h"
#include "platform/engine/Bands.h"
#include "platform/engine/PageBuilder.h"
#include "platform/engine/TextLayout.h"

namespace orv {

void TextControl::PrintText(PageBuilder& out, double bandTop, int left, int boxTop, int width, std::string_view text,
                            bool autoSize)
{
    // A text that ends inside a character (cut to a column's or a line's
    // length) shows the whole characters before it.
    text = text.substr(0, WholeCharsSize(text));
    FontTable& fonts = out.Fonts();
    const std::uint8_t face = fonts.Index(font);
    const double top = bandTop + boxTop;

    if (autoSize) {
        // One line at the caption's own width; a centred label keeps its middle.
        const double w = TextWidth(text, face, fonts);
        const double x = alignment == Alignment::Center ? left + (width - w) / 2 : left;
        if (w <= 0)
            return;
        out.Fill(QRectF(x, top, w, height), color);
        if (fonts.LineHeight(face) <= height)
            out.Text(x, top, text, face, font.color);
        return;
    }

    if (width <= 0)
        return;
    out.Fill(QRectF(left, top, width, height), color);
    const int lineHeight = fonts.LineHeight(face);
    const auto lines = BreakLines(text, width, face, fonts);
    for (size_t i = 0; i < lines.size(); ++i) {
        if (int(i + 1) * lineHeight > height)
            break;
        double x = left;
        if (alignment == Alignment::Center)
            x = left + (width - TextWidth(lines[i], face, fonts)) / 2;
        out.Text(x, top + double(i) * lineHeight, lines[i], face, font.color);
    }
}

void Label::Print(PageBuilder& out, double bandTop) { PrintText(out, bandTop, left, top, width, caption, autoSize); }

void FieldText::Print(PageBuilder& out, double bandTop)
{
    // Position is taken before the handler runs; only the width is read after it.
    const int boxLeft = left, boxTop = top;
    std::string text;
    if (rowsOf && field > 0 && rowsOf->rows && rowsOf->row < rowsOf->rows->RowCount())
        text = std::string(rowsOf->rows->Value(rowsOf->row, field));
    if (!text.empty() && onPrint)
        onPrint(*this, text);
    // The width is read after the handler: a width it set applies to this print.
    PrintText(out, bandTop, boxLeft, boxTop, width, text, false);
}

void Shape::Print(PageBuilder& out, double bandTop)
{
    const QRectF r(left, bandTop + top, width, height);
    out.Fill(r, brushColor);
    if (!penCleared)
        out.Outline(r);
}

void PictureBox::Print(PageBuilder& out, double bandTop)
{
    out.Image(QRectF(left, bandTop + top, width, height), picture);
}

} // namespace orv
