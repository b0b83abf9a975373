#include "platform/engine/Printables.h"

#include "platform/data/Gbk.h"
#include "platform/engine/PageBuilder.h"
#include "platform/engine/RowSource.h"
#include "platform/engine/TextLayout.h"

namespace orv {

std::string_view PrintedRow::Value(int field) const
{
    if (!rows || index >= rows->RowCount())
        return {};
    return rows->Value(index, field);
}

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

void Label::Print(PageBuilder& out, double bandTop, const PrintedRow&)
{
    PrintText(out, bandTop, left, top, width, caption, autoSize);
}

void FieldText::Print(PageBuilder& out, double bandTop, const PrintedRow& row)
{
    const std::string_view value = field > 0 ? row.Value(field) : std::string_view();
    if (value.empty() || !shows) {
        PrintText(out, bandTop, left, top, width, value, false);
        return;
    }
    if (const std::optional<std::string> text = shows(value))
        PrintText(out, bandTop, left, top, width, *text, false);
}

void Shape::Print(PageBuilder& out, double bandTop, const PrintedRow&)
{
    const QRectF r(left, bandTop + top, width, height);
    out.Fill(r, brushColor);
    if (!penCleared)
        out.Outline(r);
}

void PictureBox::Print(PageBuilder& out, double bandTop, const PrintedRow&)
{
    out.Image(QRectF(left, bandTop + top, width, height), picture, alt);
}

} // namespace orv
