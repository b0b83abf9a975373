#include "platform/engine/DocumentPainter.h"

#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPdfWriter>
#include <algorithm>
#include <stdexcept>

#include "platform/engine/BoxIndex.h"
#include "platform/engine/FontTable.h"
#include "platform/engine/PdfPictures.h"
#include "platform/engine/Pictures.h"
#include "platform/engine/TextBatch.h"
#include "platform/data/Errors.h"

namespace orv {

void PaintPage(QPainter& painter, const Page& page, const FontTable& fonts, PageBackground background,
               PdfPictures* pdfPictures, DrawnGlyphs* drawnGlyphs)
{
    painter.save();
    painter.setRenderHint(QPainter::LosslessImageRendering, true);
    // Pictures have more pixels than most screens show them with: averaged, not
    // picked. A PDF keeps the pixels and leaves that to the reader.
    if (!pdfPictures)
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // Texts wait in the batch and are drawn before anything that would cover them.
    TextBatch texts(painter, fonts, drawnGlyphs);
    // On blank paper: the boxes of everything drawn (or waiting to be) so far.
    const bool blank = background == PageBackground::BlankPaper;
    BoxIndex drawn;
    const QRgb white = qRgb(255, 255, 255);
    for (const Primitive& p : page.prims) {
        switch (p.kind) {
        case Primitive::Fill:
            // Its edges are smoothed into the pixels around it: what touches it counts too.
            if (blank && p.color == white && !drawn.Overlaps(p.rect.adjusted(-1, -1, 1, 1)))
                break;
            texts.Before(p.rect);
            painter.fillRect(p.rect, QColor(p.color));
            if (blank && p.color != white)
                drawn.Add(p.rect);
            break;
        case Primitive::Outline: {
            // The default pen: black, one device pixel wide.
            const QRectF r = p.rect;
            const QRectF ink = r.adjusted(-1, -1, 1, 1);
            texts.Before(ink);
            painter.setPen(QPen(Qt::black, 0));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(QRectF(r.left(), r.top(), std::max(0.0, r.width() - 1), std::max(0.0, r.height() - 1)));
            if (blank)
                drawn.Add(ink);
            break;
        }
        case Primitive::Text: {
            const QRectF ink = texts.Add(p);
            if (blank)
                drawn.Add(ink);
            break;
        }
        case Primitive::Image:
            if (p.picture) {
                texts.Before(p.rect);
                painter.drawImage(p.rect, pdfPictures ? pdfPictures->ToDraw(p.picture) : p.picture->Image());
                if (blank)
                    drawn.Add(p.rect);
            }
            break;
        }
    }
    texts.Flush();
    painter.restore();
}

void SetUpA4(QPagedPaintDevice& device)
{
    device.setPageLayout(
        QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter));
}

void SetUpPdfWriter(QPdfWriter& writer, const DocumentInfo& info)
{
    writer.setPdfVersion(QPagedPaintDevice::PdfVersion_A1b);
    writer.setTitle(info.title);
    writer.setCreator(QStringLiteral("Orvane " ORVANE_VERSION));
    writer.setResolution(600);
    SetUpA4(writer);
}

DocumentPainter::DocumentPainter(QPagedPaintDevice& device, PdfPictures* pdfPictures)
    : device_(device), pdfPictures_(pdfPictures), painter_(std::make_unique<QPainter>())
{
    if (!painter_->begin(&device))
        throw DocumentError("Cannot start the print document");
    const double scale = double(device.logicalDpiX()) / kLayoutDpi;
    painter_->scale(scale, scale);
}

DocumentPainter::~DocumentPainter()
{
    // Still painting: a failure is leaving the run (out of memory, the print
    // server gone). Ending the document now would write the rest of a PDF
    // nobody prints, and allocate a great deal while the failure unwinds, so
    // a second failure would end the program; QPainter's own destructor
    // would end it too. The painter is let go instead, a few kilobytes, and
    // the device's owner discards what it received.
    if (painter_ && painter_->isActive())
        (void)painter_.release();
}

void DocumentPainter::Paint(const Page& page, const FontTable& fonts)
{
    if (pages_ > 0)
        device_.newPage();
    ++pages_;
    PaintPage(*painter_, page, fonts, PageBackground::BlankPaper, pdfPictures_, &drawn_);
}

void DocumentPainter::End()
{
    if (!painter_->end())
        throw DocumentError("Cannot end the print document");
}

void PaintDocument(QPagedPaintDevice& device, const PagePlan& document)
{
    DocumentPainter painter(device);
    for (const Page& page : document.pages)
        painter.Paint(page, *document.fonts);
    painter.End();
}

} // namespace orv
