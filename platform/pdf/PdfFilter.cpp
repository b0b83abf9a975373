#include "platform/pdf/PdfFilter.h"

#include <QBuffer>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QScopeGuard>
#include <algorithm>
#include <map>
#include <stdexcept>

#include "platform/engine/DocumentPainter.h"
#include "platform/engine/Pictures.h"
#include "platform/pdf/PdfFonts.h"
#include "platform/pdf/PdfMetadata.h"
#include "platform/pdf/PdfToUnicode.h"
#include "platform/data/Errors.h"

namespace orv {

bool SwapPictures(PdfFile& file, const PdfPictures& pictures, QString& why)
{
    // How Qt 6.4 writes an opaque RGB picture drawn losslessly.
    static const QRegularExpression qtImage(
        QStringLiteral("^<<\n/Type /XObject\n/Subtype /Image\n/Width (\\d+)\n"
                       "/Height (\\d+)\n/BitsPerComponent 8\n/ColorSpace /DeviceRGB\n"
                       "/Length (\\d+) 0 R\n/Filter /FlateDecode\n>>\n$"));
    std::map<const Picture*, int> found;
    for (int n = 1; n < file.Size(); ++n) {
        const QByteArrayView body = file.Body(n);
        if (!body.startsWith("<<\n/Type /XObject\n/Subtype /Image\n"))
            continue;
        const qsizetype dictEnd = body.indexOf(">>\nstream\n");
        if (dictEnd < 0)
            continue;
        const QRegularExpressionMatch match = qtImage.match(QString::fromLatin1(body.first(dictEnd + 3)));
        if (!match.hasMatch() || match.capturedView(1) != QLatin1String("4") ||
            match.capturedView(2) != QLatin1String("1"))
            continue;
        const int lengthObject = match.capturedView(3).toInt();
        const std::optional<qsizetype> length = file.Integer(lengthObject);
        QByteArrayView dictionary, data;
        if (!length || !file.Stream(n, *length, dictionary, data)) {
            why = QStringLiteral("object %1 is a picture not in the layout expected").arg(n);
            return false;
        }
        const Picture* picture = pictures.StandInOf(data);
        if (!picture)
            continue;
        if (++found[picture] > 1) {
            why = QStringLiteral("a picture is stored twice");
            return false;
        }
        const QByteArray w = QByteArray::number(picture->Width());
        const QByteArray dict =
            "<<\n/Type /XObject\n/Subtype /Image\n/Width " + w + "\n/Height " + QByteArray::number(picture->Height()) +
            "\n/BitsPerComponent 8\n/ColorSpace /DeviceRGB\n/Length " + QByteArray::number(lengthObject) +
            " 0 R\n/Filter /FlateDecode\n"
            "/DecodeParms << /Predictor 15 /Colors 3 /BitsPerComponent 8 /Columns " +
            w + " >>\n>>\n";
        file.Replace(n, PdfFile::StreamBody(dict, picture->Rows()));
        file.Replace(lengthObject, QByteArray::number(picture->Rows().size()) + '\n');
    }
    if (int(found.size()) != pictures.StandIns()) {
        why = QStringLiteral("%1 of %2 pictures found").arg(found.size()).arg(pictures.StandIns());
        return false;
    }
    return true;
}

void FilterPdf(const QByteArray& pdf, const PdfPictures& pictures, const PdfAdditions& additions, const PdfSink& sink,
               const std::function<void()>& letGo)
{
    const bool swap = pictures.Drawn();
    const bool glyphs = additions.drawn && NeedsToUnicode(*additions.drawn);
    const bool fonts = additions.drawn && std::any_of(additions.drawn->Faces().begin(), additions.drawn->Faces().end(),
                                                      [](const DrawnGlyphs::Face& f) { return f.standIn; });
    QString why;
    std::optional<PdfFile> file = PdfFile::Parse(pdf, why, letGo);
    if ((swap && (!file || !SwapPictures(*file, pictures, why))) ||
        (fonts && (!file || !SwapFonts(*file, *additions.drawn, why))))
        throw DocumentError("The PDF writer's output is not laid out as expected (" + why.toStdString() + ")");
    if (!file && !letGo) {
        sink(pdf);
        return;
    }
    if (!file) {
        // As Qt wrote it, in pieces let go of one by one.
        constexpr qsizetype kPiece = qsizetype(4) << 20;
        const QByteArrayView whole(pdf);
        for (qsizetype at = 0; at < whole.size(); at += kPiece) {
            sink(whole.sliced(at, std::min(kPiece, whole.size() - at)));
            letGo();
        }
        return;
    }
    // The metadata, the colour spaces and the read-back entries only mend a
    // sound document: where the layout is not as expected, it goes out
    // without them (and the tests of every PDF as PDF/A-1b fail).
    WriteMetadata(*file, additions.subject, why);
    DropUnusedCmyk(*file, why);
    if (glyphs)
        CompleteToUnicode(*file, *additions.drawn);
    file->Write(sink);
}

QByteArray FilterPdf(const QByteArray& pdf, const PdfPictures& pictures, const PdfAdditions& additions)
{
    QByteArray out;
    FilterPdf(pdf, pictures, additions, [&](QByteArrayView piece) {
        if (out.isEmpty() && piece.size() == pdf.size() && piece.data() == pdf.constData())
            out = pdf; // Qt's file as it is: shared, not copied
        else
            out.append(piece);
    });
    return out;
}

QByteArray ProbePdf(const std::function<void(QPainter&)>& draw)
{
    QByteArray pdf;
    QBuffer buffer(&pdf);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    SetUpPdfWriter(writer);
    // As in the document painter: a painter a failure leaves active (out of
    // memory) is let go, not ended, for ending it allocates again and a
    // second failure in its destructor ends the program.
    auto painter = std::make_unique<QPainter>(&writer);
    const auto letGo = qScopeGuard([&] {
        if (painter && painter->isActive())
            (void)painter.release();
    });
    draw(*painter);
    if (!painter->end())
        return {};
    return pdf;
}

bool PictureSwapWorks()
{
    try {
        // A 2 x 2 olive picture, 8-bit RGB, as stored: encoding one here
        // would let libpng write to stderr when memory runs out.
        static const char kPng[] = "\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR\x00\x00\x00\x02\x00\x00\x00\x02\x08\x02"
                                   "\x00\x00\x00\xfd\xd4\x9a\x73\x00\x00\x00\x10IDAT\x78\xda\x63\x68\x68\x60\x00"
                                   "\x22\x06\x08\x05\x00\x1e\x0e\x04\x01\x7b\xea\xc4\xe6\x00\x00\x00\x00IEND"
                                   "\xae\x42\x60\x82";
        const QByteArray png = QByteArray::fromRawData(kPng, sizeof kPng - 1);
        const std::shared_ptr<const Picture> picture = Picture::FromPng(png, QStringLiteral("probe"), true);
        PdfPictures pictures(true);
        const QByteArray pdf = ProbePdf([&](QPainter& painter) {
            painter.setRenderHint(QPainter::LosslessImageRendering, true);
            painter.drawImage(QRectF(0, 0, 100, 100), pictures.ToDraw(picture));
        });
        if (pdf.isEmpty())
            return false;
        QString why;
        const std::optional<PdfFile> again = PdfFile::Parse(FilterPdf(pdf, pictures), why);
        return again.has_value();
    } catch (const std::bad_alloc&) {
        // Out of memory is the run's failure, not a sign that this Qt writes
        // another layout.
        throw;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace orv
