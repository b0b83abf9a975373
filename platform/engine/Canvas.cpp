#include "platform/engine/Canvas.h"

#include <QGlyphRun>
#include <algorithm>

#include "platform/engine/BoxIndex.h"
#include "platform/engine/Pictures.h"
#include "platform/engine/TextBatch.h"

namespace orv {

namespace {

// A painter that already maps layout pixels onto its device.
class PainterCanvas : public Canvas {
public:
    explicit PainterCanvas(QPainter& painter) : painter_(painter) {}

    void Fill(const QRectF& box, QRgb color) override { painter_.fillRect(box, QColor(color)); }
    void Outline(const QRectF& box) override
    {
        // The default pen: black, one device pixel wide.
        painter_.setPen(QPen(Qt::black, 0));
        painter_.setBrush(Qt::NoBrush);
        painter_.drawRect(
            QRectF(box.left(), box.top(), std::max(0.0, box.width() - 1), std::max(0.0, box.height() - 1)));
    }
    void Image(const QRectF& box, const std::shared_ptr<const Picture>& picture) override
    {
        painter_.drawImage(box, picture->Image());
    }
    void Glyphs(const GlyphSpan& span) override
    {
        QGlyphRun run;
        run.setRawFont(span.face);
        run.setGlyphIndexes(span.glyphs);
        run.setPositions(span.positions);
        painter_.setPen(QColor(span.color));
        painter_.drawGlyphRun(QPointF(0, 0), run);
    }

private:
    QPainter& painter_;
};

} // namespace

void PaintPage(Canvas& canvas, const Page& page, const FontTable& fonts, PageBackground background)
{
    // Texts wait in the batch and are drawn before anything that would cover them.
    TextBatch texts(canvas, fonts);
    // On blank paper: the boxes of everything drawn (or waiting to be) so far.
    const bool blank = background == PageBackground::BlankPaper;
    BoxIndex drawn;
    const QRgb white = qRgb(255, 255, 255);
    std::uint16_t band = 0;
    for (const Primitive& p : page.prims) {
        if (p.role == Role::BandStart)
            ++band;
        const ContentMark mark{p.role == Role::BandStart ? Role::Artifact : p.role, p.part, band,
                               p.kind == Primitive::Image ? &p.text : nullptr};
        switch (p.kind) {
        case Primitive::Fill:
            // Its edges are smoothed into the pixels around it: what touches it counts too.
            if (blank && p.color == white && !drawn.Overlaps(p.rect.adjusted(-1, -1, 1, 1)))
                break;
            texts.Before(p.rect);
            canvas.Mark(mark);
            canvas.Fill(p.rect, p.color);
            if (blank && p.color != white)
                drawn.Add(p.rect);
            break;
        case Primitive::Outline: {
            const QRectF ink = p.rect.adjusted(-1, -1, 1, 1);
            texts.Before(ink);
            canvas.Mark(mark);
            canvas.Outline(p.rect);
            if (blank)
                drawn.Add(ink);
            break;
        }
        case Primitive::Text: {
            const QRectF ink = texts.Add(p, mark);
            if (blank)
                drawn.Add(ink);
            break;
        }
        case Primitive::Image:
            if (p.picture) {
                texts.Before(p.rect);
                canvas.Mark(mark);
                canvas.Image(p.rect, p.picture);
                if (blank)
                    drawn.Add(p.rect);
            }
            break;
        }
    }
    texts.Flush();
}

void PaintPage(QPainter& painter, const Page& page, const FontTable& fonts, PageBackground background)
{
    painter.save();
    painter.setRenderHint(QPainter::LosslessImageRendering, true);
    // Pictures have more pixels than most screens show them with: averaged, not picked.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    PainterCanvas canvas(painter);
    PaintPage(canvas, page, fonts, background);
    painter.restore();
}

} // namespace orv
