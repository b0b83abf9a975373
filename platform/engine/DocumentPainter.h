// The one routine that paints pages: printing, the preview, saving to a file
// and the benchmarks all paint through it, so every output shows the same
// pages. A device is set up as A4 portrait with no margins; the painter maps
// layout pixels onto it at the device's own resolution.
#pragma once

#include <QPainter>
#include <memory>
#include <vector>

#include "platform/engine/DrawnGlyphs.h"
#include "platform/engine/DocumentName.h"
#include "platform/engine/Plan.h"

class QPagedPaintDevice;
class QPdfWriter;

namespace orv {

class FontTable;
class PdfPictures;

// What a page is painted on.
enum class PageBackground {
    Any,        // whatever the device already shows
    BlankPaper, // a new white page: a white box over nothing drawn before changes nothing and is left out
};

// Paints one page in layout pixels; the painter must already map layout pixels to the device.
// `pdfPictures`: painting a PDF, whose pictures it chooses (PdfFilter.h).
// The glyphs drawn from fallback faces are noted in `drawn` when it is given.
void PaintPage(QPainter& painter, const Page& page, const FontTable& fonts,
               PageBackground background = PageBackground::Any, PdfPictures* pdfPictures = nullptr,
               DrawnGlyphs* drawn = nullptr);

// A4 portrait, no margins, the whole page printable.
void SetUpA4(QPagedPaintDevice& device);
// A PDF writer as every output sets it up: A4 as above at 600 dpi, PDF/A-1b
// (what archives take: fonts embedded, colours with an output intent, the
// metadata in XMP too), titled `info.title`, made by "Orvane <version>". The
// subject is not Qt's to write: a pass over the finished PDF adds it
// (platform/pdf/PdfMetadata.h, run by FilterPdf).
void SetUpPdfWriter(QPdfWriter& writer, const DocumentInfo& info = {});

// Paints pages one after the other onto a paged device, a new page before
// every page but the first. A document that is not ended (a failure left the
// run) is abandoned as it stands: its device is not written to again.
class DocumentPainter {
public:
    // Begins painting; throws DocumentError when the device cannot be painted on.
    // `pdfPictures`: the device is a PDF writer whose pictures it chooses.
    explicit DocumentPainter(QPagedPaintDevice& device, PdfPictures* pdfPictures = nullptr);
    ~DocumentPainter();
    DocumentPainter(const DocumentPainter&) = delete;
    DocumentPainter& operator=(const DocumentPainter&) = delete;

    void Paint(const Page& page, const FontTable& fonts);
    // Ends the document; throws DocumentError when it cannot be completed.
    void End();
    // The glyphs painted from fallback faces so far (what a finished PDF of
    // these pages needs to map them back to characters, PdfToUnicode.h).
    const DrawnGlyphs& Drawn() const { return drawn_; }
    // Draws glyph runs with stand-in faces from now on (a PDF whose fonts a
    // pass embeds, StandInFace.h).
    void UseStandInFaces(bool use) { drawn_.UseStandIns(use); }

private:
    QPagedPaintDevice& device_;
    PdfPictures* pdfPictures_;
    std::unique_ptr<QPainter> painter_;
    DrawnGlyphs drawn_;
    int pages_ = 0;
};

// Paints a whole document onto `device` (set up beforehand); a PDF is made
// with PdfDocument instead (PdfDocument.h), which also finishes the file.
void PaintDocument(QPagedPaintDevice& device, const PagePlan& document);

} // namespace orv
