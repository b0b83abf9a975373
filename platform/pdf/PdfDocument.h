// Every PDF the program makes (a print job's document, a statement saved from
// the preview) is painted here into a file of its own (SpoolFile.h) and
// leaves as one finished file, after the passes of PdfFilter.h: the one place
// where Qt's output is changed.
#pragma once

#include <QByteArray>
#include <QPdfWriter>
#include <memory>

#include "platform/engine/DocumentPainter.h"
#include "platform/pdf/PdfFilter.h"
#include "platform/pdf/PdfMetadata.h"
#include "platform/pdf/SpoolDevice.h"

namespace orv {

class PdfDocument {
public:
    // A PDF writer set up as every output sets it up (SetUpPdfWriter, with
    // `info`); throws DocumentError when the file it is written to cannot be
    // made (the first page throws it when the writer cannot be painted on).
    // Pictures with stored rows go in as stored when `storedPictures` and
    // this Qt writes the layout the swap expects; otherwise Qt encodes their
    // pixels.
    explicit PdfDocument(const DocumentInfo& info = {}, bool storedPictures = true);
    PdfDocument(const PdfDocument&) = delete;
    PdfDocument& operator=(const PdfDocument&) = delete;

    // The first page starts the document: one made and dropped unpainted
    // (a print job refused after it was made) has written nothing.
    void Paint(const Page& page, const FontTable& fonts) { Painter().Paint(page, fonts); }
    // Ends the document and hands the finished file to `sink`, piece by piece
    // (no second copy of it is made). Throws DocumentError when it cannot
    // be completed (a write to its file failed: a full disk); then nothing
    // has reached the sink.
    void Finish(const PdfSink& sink);

private:
    DocumentPainter& Painter();

    QString subject_;
    SpoolFile spool_; // outlive the writer that writes to them
    SpoolDevice device_{spool_};
    PdfPictures pictures_;
    std::unique_ptr<QPdfWriter> writer_;
    std::unique_ptr<DocumentPainter> painter_;
};

// A whole document as one finished PDF file.
QByteArray PdfOf(const PagePlan& document, const DocumentInfo& info = {}, bool storedPictures = true);

} // namespace orv
