// The one routine that paints pages: printing, the preview, saving to a file
// and the benchmarks all paint through it, so every output shows the same
// pages. A device is set up as A4 portrait with no margins; the painter maps
// layout pixels onto it at the device's own resolution.
#pragma once

#include <QPainter>
#include <vector>

#include "platform/engine/DrawnGlyphs.h"
#include "platform/engine/Plan.h"

class QPagedPaintDevice;
class QPdfWriter;

namespace orv {

class TFontTable;

// What a page is painted on.
enum class TBackground {
    Any,         // whatever the device already shows
    BlankPaper,  // a new white page: a white box over nothing drawn before changes nothing and is left out
};

// Paints one page in layout pixels; the painter must already map layout pixels to the device.
// The glyphs drawn from fallback faces are noted in `drawn` when it is given.
void PaintPage(QPainter& painter, const TPage& page, const TFontTable& fonts,
               TBackground background = TBackground::Any, TDrawnGlyphs* drawn = nullptr);

// A4 portrait, no margins, the whole page printable.
void SetUpA4(QPagedPaintDevice& device);
// A PDF writer as every print run sets it up: A4 as above at 600 dpi.
void SetUpPdfWriter(QPdfWriter& writer);

// Paints pages one after the other onto a paged device, a new page before
// every page but the first.
class TDocumentPainter {
public:
    // Begins painting; throws std::runtime_error when the device cannot be painted on.
    explicit TDocumentPainter(QPagedPaintDevice& device);
    ~TDocumentPainter();
    TDocumentPainter(const TDocumentPainter&) = delete;
    TDocumentPainter& operator=(const TDocumentPainter&) = delete;

    void Paint(const TPage& page, const TFontTable& fonts);
    // Ends the document; throws std::runtime_error when it cannot be completed.
    void End();
    // The glyphs painted from fallback faces so far (what a finished PDF of
    // these pages needs to map them back to characters, PdfToUnicode.h).
    const TDrawnGlyphs& Drawn() const { return FDrawn; }

private:
    QPagedPaintDevice& FDevice;
    QPainter FPainter;
    TDrawnGlyphs FDrawn;
    int FPages = 0;
};

// Paints a whole document onto `device` (set up beforehand) and returns the
// glyphs it painted from fallback faces.
TDrawnGlyphs PaintDocument(QPagedPaintDevice& device, const TDocument& document);

} // namespace orv
