#include "platform/pdf/PdfDocument.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <zlib.h>

#include "platform/data/Errors.h"
#include "platform/data/MemoryProbe.h"
#include "platform/pdf/PdfFonts.h"

namespace orv {

namespace {

// Whether this Qt writes the layout a pass expects, as `probe` finds; each
// probe below is asked once per process, as the answer depends only on the Qt
// library loaded. A probe cut short for want of memory says nothing of Qt's
// layout.
bool LayoutKnown(bool (*probe)())
{
    // The font probe maps a face's file and subsets it (some 40 MiB of
    // address space): a probe that fails with less than that left is taken
    // as out of memory, so that a run never falls back to Qt's embedding
    // for want of memory alone.
    const bool known = probe();
    if (!known && MemoryIsShort(std::size_t(64) << 20))
        throw std::bad_alloc();
    return known;
}

bool SwapPicturesHere()
{
    static const bool works = LayoutKnown(PictureSwapWorks);
    return works;
}

bool SwapFontsHere()
{
    static const bool works = LayoutKnown(FontSwapWorks);
    return works;
}

} // namespace

PdfDocument::PdfDocument(const DocumentInfo& info, bool storedPictures)
    : subject_(info.subject), pictures_(storedPictures && SwapPicturesHere())
{
    if (spool_.Failure())
        throw DocumentError("Cannot make the print document in " + spool_.Folder() + ": " +
                            std::strerror(spool_.Failure()));
    writer_ = std::make_unique<QPdfWriter>(&device_);
    SetUpPdfWriter(*writer_, info);
}

DocumentPainter& PdfDocument::Painter()
{
    if (!painter_) {
        painter_ = std::make_unique<DocumentPainter>(*writer_, &pictures_);
        painter_->UseStandInFaces(SwapFontsHere());
    }
    return *painter_;
}

void PdfDocument::Finish(const PdfSink& sink)
{
    Painter().End();
    if (!spool_.Map()) {
        if (spool_.Failure() == ENOMEM)
            throw std::bad_alloc();
        throw DocumentError("Cannot write the print document in " + spool_.Folder() + ": " +
                            std::strerror(spool_.Failure()));
    }
    const std::string_view mapped = spool_.Mapped();
    const QByteArray pdf = QByteArray::fromRawData(mapped.data(), qsizetype(mapped.size()));
    FilterPdf(pdf, pictures_, {subject_, &painter_->Drawn()}, sink, [this] { spool_.LetGo(); });
}

QByteArray PdfOf(const PagePlan& document, const DocumentInfo& info, bool storedPictures)
{
    PdfDocument pdf(info, storedPictures);
    for (const Page& page : document.pages)
        pdf.Paint(page, *document.fonts);
    QByteArray out;
    pdf.Finish([&](QByteArrayView piece) { out.append(piece); });
    return out;
}

} // namespace orv

// Qt's PDF writer deflates every page's content at zlib's default level,
// which takes a quarter of a long statement's work; the fastest level takes
// a third of that for a fifth more bytes. Qt has no setting for it, so the
// program has a deflateInit_ of its own (what zlib's deflateInit macro
// calls; the dynamic linker binds Qt's calls to the program's definition,
// the program being searched first) that takes the default level as the
// fastest. Any other level is kept, and the stream is zlib's own.
extern "C" int deflateInit_(z_streamp stream, int level, const char* version, int streamSize)
{
    constexpr int kDefaultMemoryLevel = 8; // zlib's own for deflateInit
    return deflateInit2_(stream, level == Z_DEFAULT_COMPRESSION ? Z_BEST_SPEED : level, Z_DEFLATED, MAX_WBITS,
                         kDefaultMemoryLevel, Z_DEFAULT_STRATEGY, version, streamSize);
}
