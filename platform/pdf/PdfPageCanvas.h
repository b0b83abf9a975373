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
class PdfStructure;

class PdfPageCanvas : public Canvas {
public:
    // `imageName` gives the resource name ("/Im1") of a picture, writing it into the document the first time.
    // `structure`: the document's logical structure, when it is tagged (else
    // null): each item's content is then marked, as the structure's or as an
    // artifact, never both, never neither.
    PdfPageCanvas(PdfFonts& fonts, std::function<QByteArray(const std::shared_ptr<const Picture>&)> imageName,
                  PdfStructure* structure = nullptr);

    void Fill(const QRectF& box, QRgb color) override;
    void Outline(const QRectF& box) override;
    void Image(const QRectF& box, const std::shared_ptr<const Picture>& picture) override;
    void Glyphs(const GlyphSpan& span) override;
    void Mark(const ContentMark& mark) override { next_ = mark; }

    // Ends the marked content still open: call once the page is painted.
    void EndMarks();
    // The content stream so far.
    const QByteArray& Content() const { return content_; }

private:
    void Color(QRgb color);
    void Number(double value);
    // `marks`: the items the glyphs belong to, marked inside the text object (null: none).
    void Text(const GlyphSpan& span, int font, double shift, const std::vector<GlyphMark>* marks);
    // Marks what follows as `mark`'s item (keeping the sequence open when it is the same item).
    void Enter(const ContentMark& mark);
    // Begins a marked-content sequence for `mark`'s item.
    void Begin(const ContentMark& mark);

    PdfFonts& fonts_;
    std::function<QByteArray(const std::shared_ptr<const Picture>&)> imageName_;
    QByteArray content_;
    QRgb color_ = 0; // the fill colour set last (black at the start)
    PdfStructure* structure_;
    ContentMark next_;     // what the next fill, outline or picture is
    ContentMark open_;     // the item whose marked content is open
    bool marking_ = false; // a marked-content sequence is open
};

} // namespace orv
