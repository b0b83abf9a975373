#include "platform/engine/PdfDocument.h"

namespace orv {

namespace {

// Whether this Qt writes the layout the picture swap expects; asked once per
// process, as it depends only on the Qt library loaded.
bool SwapPicturesHere()
{
    static const bool works = PictureSwapWorks();
    return works;
}

} // namespace

TPdfDocument::TPdfDocument(const TDocumentInfo& info, bool storedPictures)
    : FSubject(info.subject), FBuffer(&FBytes), FPictures(storedPictures && SwapPicturesHere())
{
    FBuffer.open(QIODevice::WriteOnly);
    FWriter = std::make_unique<QPdfWriter>(&FBuffer);
    SetUpPdfWriter(*FWriter, info);
    FPainter = std::make_unique<TDocumentPainter>(*FWriter, &FPictures);
}

void TPdfDocument::Finish(const TPdfSink& sink)
{
    FPainter->End();
    FBuffer.close();
    FilterPdf(FBytes, FPictures, {FSubject, &FPainter->Drawn()}, sink);
}

QByteArray PdfOf(const TDocument& document, const TDocumentInfo& info, bool storedPictures)
{
    TPdfDocument pdf(info, storedPictures);
    for (const TPage& page : document.pages)
        pdf.Paint(page, *document.fonts);
    QByteArray out;
    pdf.Finish([&](QByteArrayView piece) { out.append(piece); });
    return out;
}

} // namespace orv
