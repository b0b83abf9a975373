// A page's content stream, drawn by the one paint routine (Canvas.h) in
// layout pixels: the stream starts by mapping layout pixels (1/96 inch, y
// down from the top edge) onto the page's points. Texts are one text object
// per glyph run, each glyph at exactly the place the layout gives: where the
// face's own advance would put it elsewhere, the run moves it there.
#pragma once

#include <QByteArray>
#include <functional>
#include <memory>

#include "platform/engine/Canvas.h"

namespace orv {

class PdfFonts;

class PdfPageCanvas : public Canvas {
public:
    // `imageName` gives the resource name ("/Im1") of a picture, writing it into the document the first time.
    PdfPageCanvas(PdfFonts& fonts, std::function<QByteArray(const std::shared_ptr<const Picture>&)> imageName);

    void Fill(const QRectF& box, QRgb color) override;
    void Outline(const QRectF& box) override;
    void Image(const QRectF& box, const std::shared_ptr<const Picture>& picture) override;
    void Glyphs(const GlyphSpan& span) override;

    // The content stream so far.
    const QByteArray& Content() const { return content_; }

private:
    void Color(QRgb color);
    void Number(double value);
    void Text(const GlyphSpan& span, int font, double shift);

    PdfFonts& fonts_;
    std::function<QByteArray(const std::shared_ptr<const Picture>&)> imageName_;
    QByteArray content_;
    QRgb color_ = 0; // the fill colour set last (black at the start)
};

} // namespace orv
