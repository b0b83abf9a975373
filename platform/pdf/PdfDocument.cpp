#include "platform/pdf/PdfDocument.h"

#include <QCryptographicHash>
#include <QImage>
#include <QPainter>
#include <cerrno>
#include <cstring>
#include <new>

#include "platform/data/Errors.h"
#include "platform/engine/Canvas.h"
#include "platform/engine/Pictures.h"
#include "platform/pdf/PdfMetadata.h"
#include "platform/pdf/PdfPageCanvas.h"
#include "platform/pdf/PdfStructure.h"
#include "platform/pdf/SrgbProfile.h"

namespace orv {

namespace {

// What made the document, in its information and its XMP alike.
const QString kMaker = QStringLiteral("Orvane " ORVANE_VERSION);

// How much of the finished file is handed on before the pages read are let go.
constexpr std::size_t kPieceBytes = std::size_t(4) << 20;

QByteArray Ref(int n) { return QByteArray::number(n) + " 0 R"; }

// A picture's pixels as 8-bit RGB rows on white paper (its transparent parts white).
QByteArray RgbRows(const QImage& image)
{
    QImage rgb(image.size(), QImage::Format_RGB888);
    if (rgb.isNull() && !image.isNull())
        throw std::bad_alloc();
    rgb.fill(Qt::white);
    {
        QPainter painter(&rgb);
        painter.drawImage(0, 0, image);
    }
    QByteArray rows;
    rows.reserve(qsizetype(rgb.width()) * 3 * rgb.height());
    for (int y = 0; y < rgb.height(); ++y)
        rows.append(reinterpret_cast<const char*>(rgb.constScanLine(y)), qsizetype(rgb.width()) * 3);
    return rows;
}

} // namespace

PdfDocument::PdfDocument(const DocumentInfo& info, Tagging tagging)
    : info_(info), created_(QDateTime::currentDateTimeUtc())
{
    if (spool_.Failure())
        throw DocumentError("Cannot make the print document in " + spool_.Folder() + ": " +
                            std::strerror(spool_.Failure()));
    pagesObject_ = out_.Reserve();
    out_.Reserve(); // ResourcesObject()
    if (tagging == Tagging::Tagged)
        structure_ = std::make_unique<PdfStructure>(out_);
}

PdfDocument::~PdfDocument() = default;

QByteArray PdfDocument::ImageName(const std::shared_ptr<const Picture>& picture)
{
    auto found = images_.find(picture.get());
    if (found == images_.end()) {
        const int n = out_.Reserve();
        const QByteArray size =
            " /Width " + QByteArray::number(picture->Width()) + " /Height " + QByteArray::number(picture->Height());
        const QByteArray image =
            " /Type /XObject /Subtype /Image" + size + " /ColorSpace /DeviceRGB /BitsPerComponent 8";
        if (!picture->Rows().isEmpty()) {
            // The PNG's own compressed rows: PDF reads them with the PNG predictor.
            out_.Stream(n,
                        image +
                            " /Filter /FlateDecode /DecodeParms << /Predictor 15 /Colors 3 /BitsPerComponent 8"
                            " /Columns " +
                            QByteArray::number(picture->Width()) + " >>",
                        picture->Rows());
        } else {
            out_.DeflatedStream(n, image, RgbRows(picture->Image()));
        }
        found = images_.emplace(picture.get(), std::make_pair(picture, n)).first;
    }
    return "/Im" + QByteArray::number(found->second.second);
}

void PdfDocument::Paint(const Page& page, const FontTable& fonts)
{
    // The page's number first: its structure elements name it.
    const int n = out_.Reserve();
    PdfPageCanvas canvas(
        fonts_, [this](const std::shared_ptr<const Picture>& p) { return ImageName(p); }, structure_.get());
    PaintPage(canvas, page, fonts, PageBackground::BlankPaper);
    canvas.EndMarks();
    const int contents = out_.Reserve();
    out_.DeflatedStream(contents, {}, canvas.Content());
    const int key = structure_ ? structure_->EndPage(n) : -1;
    out_.Object(n, "<< /Type /Page /Parent " + Ref(pagesObject_) + " /MediaBox [0 0 595 842] /Resources " +
                       Ref(ResourcesObject()) + " /Contents " + Ref(contents) +
                       (key >= 0 ? " /StructParents " + QByteArray::number(key) : QByteArray()) + " >>");
    pages_.push_back(n);
}

void PdfDocument::WriteFailed() const
{
    if (spool_.Failure() == ENOMEM)
        throw std::bad_alloc();
    throw DocumentError("Cannot write the print document in " + spool_.Folder() + ": " +
                        std::strerror(spool_.Failure()));
}

void PdfDocument::Finish(const PdfSink& sink)
{
    // A document of no pages is no PDF a printer takes: one blank page.
    if (pages_.empty()) {
        const int contents = out_.Reserve();
        out_.Stream(contents, {}, QByteArray());
        const int n = out_.Reserve();
        out_.Object(n, "<< /Type /Page /Parent " + Ref(pagesObject_) + " /MediaBox [0 0 595 842] /Resources " +
                           Ref(ResourcesObject()) + " /Contents " + Ref(contents) + " >>");
        pages_.push_back(n);
    }
    const std::vector<int> fonts = fonts_.Write(out_);
    QByteArray resources = "<< /ProcSet [/PDF /Text /ImageC] /Font <<";
    for (std::size_t i = 0; i < fonts.size(); ++i)
        resources += " /F" + QByteArray::number(qsizetype(i)) + ' ' + Ref(fonts[i]);
    resources += " >> /XObject <<";
    for (const auto& [picture, image] : images_)
        resources += " /Im" + QByteArray::number(image.second) + ' ' + Ref(image.second);
    resources += " >> >>";
    out_.Object(ResourcesObject(), resources);

    QByteArray kids;
    kids.reserve(qsizetype(pages_.size()) * 10);
    for (const int page : pages_)
        kids += Ref(page) + ' ';
    out_.Object(pagesObject_,
                "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(qsizetype(pages_.size())) + " >>");

    // PDF/A-1b: the colours' profile, and the metadata in XMP as in the information.
    const int profile = out_.Reserve();
    out_.DeflatedStream(profile, " /N 3", SrgbProfile());
    const int intent = out_.Reserve();
    out_.Object(intent, "<< /Type /OutputIntent /S /GTS_PDFA1 /OutputConditionIdentifier " + PdfLiteral(kSrgbName) +
                            " /Info " + PdfLiteral(kSrgbName) +
                            " /RegistryName (http://www.color.org) /DestOutputProfile " + Ref(profile) + " >>");
    const QString xmpDate = created_.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
    const QByteArray pdfDate = PdfLiteral(created_.toString(QStringLiteral("'D:'yyyyMMddHHmmss'Z'")).toLatin1());
    const QString title = Blanked(info_.title), subject = Blanked(info_.subject);
    const int metadata = out_.Reserve();
    out_.Stream(metadata, " /Type /Metadata /Subtype /XML",
                XmpPacket({title, subject, kMaker, kMaker, xmpDate, xmpDate, bool(structure_)}));
    const int information = out_.Reserve();
    // An empty text says nothing, here as in the XMP packet.
    QByteArray infoBody = "<<";
    if (!title.isEmpty())
        infoBody += " /Title " + PdfText(title);
    if (!subject.isEmpty())
        infoBody += " /Subject " + PdfText(subject);
    infoBody += " /Creator " + PdfText(kMaker) + " /Producer " + PdfText(kMaker) + " /CreationDate " + pdfDate +
                " /ModDate " + pdfDate + " >>";
    out_.Object(information, infoBody);
    // A tagged document says so, names its language, and has a reader show its title.
    QByteArray tags;
    if (structure_) {
        tags = " /MarkInfo << /Marked true >> /Lang (zh-CN) /StructTreeRoot " + Ref(structure_->Finish()) +
               " /ViewerPreferences << /DisplayDocTitle true >>";
    }
    const int catalog = out_.Reserve();
    out_.Object(catalog, "<< /Type /Catalog /Pages " + Ref(pagesObject_) + " /Metadata " + Ref(metadata) +
                             " /OutputIntents [" + Ref(intent) + "]" + tags + " >>");
    QCryptographicHash id(QCryptographicHash::Md5);
    id.addData(info_.title.toUtf8());
    id.addData(pdfDate);
    id.addData(QByteArray::number(qsizetype(pages_.size())));
    out_.End(catalog, information, id.result());

    if (!spool_.Map())
        WriteFailed();
    const std::string_view file = spool_.Mapped();
    for (std::size_t at = 0; at < file.size(); at += kPieceBytes) {
        const std::size_t length = std::min(kPieceBytes, file.size() - at);
        sink(QByteArrayView(file.data() + at, qsizetype(length)));
        spool_.LetGo();
    }
}

} // namespace orv
