// Every PDF the program makes (a print job's document, a statement saved
// from the preview) is written here, by the program's own writer, from the
// page plan: each page's content as it is painted (PdfPageCanvas.h), each
// picture once, as its stored rows, when first drawn, and at the end the
// faces (subsets of their own files, PdfFonts.h), the PDF/A-1b metadata
// (information, XMP, the sRGB output intent) and the cross-reference table.
// A saved statement is tagged (PdfStructure.h), a print job is not.
// The file grows in a spool file of the run's own (SpoolFile.h), so memory
// stays flat in the statement's length, and leaves as one finished file.
#pragma once

#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "platform/data/SpoolFile.h"
#include "platform/engine/DocumentName.h"
#include "platform/engine/Plan.h"
#include "platform/pdf/PdfFonts.h"
#include "platform/pdf/PdfOutput.h"

namespace orv {

class FontTable;
class Picture;

// Where a finished document goes, piece by piece.
using PdfSink = std::function<void(QByteArrayView piece)>;

class PdfStructure;

// Whether a document carries its logical structure for screen readers
// (PdfStructure.h): a statement saved as a file does; a print job need not,
// as a printer reads no structure.
enum class Tagging { Untagged, Tagged };

class PdfDocument {
public:
    // A document titled `info.title`, with `info.subject`, made by "Orvane
    // <version>" now. Throws DocumentError when its file cannot be made.
    explicit PdfDocument(const DocumentInfo& info = {}, Tagging tagging = Tagging::Untagged);
    ~PdfDocument();
    PdfDocument(const PdfDocument&) = delete;
    PdfDocument& operator=(const PdfDocument&) = delete;

    // Adds a page, painted by the one paint routine. Throws FontError or
    // PictureError when a face or a picture cannot be used.
    void Paint(const Page& page, const FontTable& fonts);
    // Ends the document and hands the finished file to `sink`, piece by piece
    // (no second copy of it is made). Throws DocumentError when it cannot
    // be completed (a write to its file failed: a full disk), FontError when
    // a face cannot be embedded; then nothing has reached the sink.
    void Finish(const PdfSink& sink);

private:
    QByteArray ImageName(const std::shared_ptr<const Picture>& picture);
    [[noreturn]] void WriteFailed() const;
    // The one resource dictionary every page shares: the fonts and pictures
    // are known only at the end, and it is written then.
    int ResourcesObject() const { return pagesObject_ + 1; }

    DocumentInfo info_;
    QDateTime created_;
    SpoolFile spool_;
    PdfOutput out_{spool_};
    PdfFonts fonts_;
    int pagesObject_;
    std::vector<int> pages_;
    // The pictures written so far: kept, so that a picture's address names it alone.
    std::map<const Picture*, std::pair<std::shared_ptr<const Picture>, int>> images_;
    std::unique_ptr<PdfStructure> structure_; // null: untagged
};

} // namespace orv
