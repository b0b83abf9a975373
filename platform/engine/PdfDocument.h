// Every PDF the program makes (a print job's document, a statement saved from
// the preview) is painted here into memory and leaves as one finished file,
// after the passes of PdfFilter.h: the one place where Qt's output is changed.
#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QPdfWriter>
#include <memory>

#include "platform/engine/DocumentPainter.h"
#include "platform/engine/PdfFilter.h"
#include "platform/engine/PdfMetadata.h"

namespace orv {

class TPdfDocument {
public:
    // A PDF writer set up as every output sets it up (SetUpPdfWriter, with
    // `info`); throws std::runtime_error when it cannot be painted on.
    // Pictures with stored rows go in as stored when `storedPictures` and
    // this Qt writes the layout the swap expects; otherwise Qt encodes their
    // pixels.
    explicit TPdfDocument(const TDocumentInfo& info = {}, bool storedPictures = true);
    TPdfDocument(const TPdfDocument&) = delete;
    TPdfDocument& operator=(const TPdfDocument&) = delete;

    void Paint(const TPage& page, const TFontTable& fonts) { FPainter->Paint(page, fonts); }
    // Ends the document and hands the finished file to `sink`, piece by piece
    // (no second copy of it is made). Throws std::runtime_error when it cannot
    // be completed; then nothing has reached the sink.
    void Finish(const TPdfSink& sink);

private:
    QString FSubject;
    QByteArray FBytes;
    QBuffer FBuffer;
    TPdfPictures FPictures;
    std::unique_ptr<QPdfWriter> FWriter;
    std::unique_ptr<TDocumentPainter> FPainter;
};

// A whole document as one finished PDF file.
QByteArray PdfOf(const TDocument& document, const TDocumentInfo& info = {}, bool storedPictures = true);

} // namespace orv
