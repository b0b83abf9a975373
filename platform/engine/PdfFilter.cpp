#include "platform/engine/PdfFilter.h"

#include <QBuffer>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QtEndian>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <stdexcept>

#include "platform/engine/DocumentPainter.h"
#include "platform/engine/PdfMetadata.h"
#include "platform/engine/PdfToUnicode.h"
#include "platform/engine/Pictures.h"

namespace orv {

namespace {

constexpr QByteArrayView kEndObj = "endobj\n";
constexpr QByteArrayView kStreamStart = "stream\n";
constexpr QByteArrayView kStreamEnd = "\nendstream\n";
constexpr QByteArrayView kFreeEntry = "0000000000 65535 f \n";
constexpr qsizetype kEntry = 20; // bytes of one cross-reference entry

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The decimal number at `at` in `text`, moving `at` past it; nothing when there is none.
std::optional<qint64> NumberAt(QByteArrayView text, qsizetype& at)
{
    const qsizetype start = at;
    qint64 value = 0;
    while (at < text.size() && IsDigit(text[at]) && at - start < 15)
        value = value * 10 + (text[at++] - '0');
    if (at == start || (at < text.size() && IsDigit(text[at])))
        return std::nullopt;
    return value;
}

bool Expect(QByteArrayView text, qsizetype& at, QByteArrayView what)
{
    if (!text.sliced(std::min(at, text.size())).startsWith(what))
        return false;
    at += what.size();
    return true;
}

} // namespace

std::optional<PdfFile> PdfFile::Parse(const QByteArray& pdf, QString& why)
{
    PdfFile file;
    file.source_ = pdf;
    const QByteArrayView text(file.source_);
    auto fail = [&](const char* what) {
        why = QString::fromLatin1(what);
        return std::nullopt;
    };
    if (!text.startsWith("%PDF-1."))
        return fail("no PDF header");

    // The end: "startxref\n<offset> \n%%EOF\n".
    const qsizetype startxref = text.lastIndexOf(QByteArrayView("startxref\n"));
    if (startxref < 0)
        return fail("no startxref");
    qsizetype at = startxref + 10;
    const std::optional<qint64> xref = NumberAt(text, at);
    if (!xref)
        return fail("no cross-reference offset");
    if (text.sliced(at) != QByteArrayView(" \n%%EOF\n") && text.sliced(at) != QByteArrayView("\n%%EOF\n"))
        return fail("unexpected end of file");
    file.end_ = text.sliced(at).toByteArray();
    if (*xref <= 0 || *xref >= startxref)
        return fail("cross-reference offset out of the file");
    file.xref_ = *xref;

    // The cross-reference table: one section from object 0, in 20-byte entries.
    at = file.xref_;
    if (!Expect(text, at, "xref\n0 "))
        return fail("no cross-reference table where startxref points");
    const std::optional<qint64> size = NumberAt(text, at);
    if (!size || *size < 2 || !Expect(text, at, "\n") || *size > (startxref - at) / kEntry)
        return fail("cross-reference table of unexpected size");
    if (text.sliced(at, kEntry) != kFreeEntry)
        return fail("unexpected first cross-reference entry");
    file.objects_.resize(size_t(*size));
    for (qint64 n = 1; n < *size; ++n) {
        const QByteArrayView entry = text.sliced(at + n * kEntry, kEntry);
        qsizetype in = 0;
        const std::optional<qint64> offset = NumberAt(entry, in);
        if (in != 10 || !offset || entry.sliced(10) != QByteArrayView(" 00000 n \n"))
            return fail("unexpected cross-reference entry");
        // Every object stands before the table; the checks below take each
        // object's end from the next offset, so none may point past it.
        if (*offset >= file.xref_)
            return fail("object after the cross-reference table");
        file.objects_[size_t(n)].offset = *offset;
    }
    at += *size * kEntry;
    const QByteArrayView trailer = text.sliced(at, startxref - at);
    if (!trailer.startsWith("trailer\n<<") || !trailer.endsWith(">>\n"))
        return fail("unexpected trailer");
    file.trailer_ = trailer.toByteArray();

    // The objects stand one after the other between the header and the table.
    for (int n = 1; n < int(*size); ++n)
        file.fileOrder_.push_back(n);
    std::sort(file.fileOrder_.begin(), file.fileOrder_.end(),
              [&](int a, int b) { return file.objects_[size_t(a)].offset < file.objects_[size_t(b)].offset; });
    file.headerEnd_ = file.objects_[size_t(file.fileOrder_.front())].offset;
    if (file.headerEnd_ < 8)
        return fail("object inside the header");
    for (size_t i = 0; i < file.fileOrder_.size(); ++i) {
        const int n = file.fileOrder_[i];
        Object& object = file.objects_[size_t(n)];
        object.end = i + 1 < file.fileOrder_.size() ? file.objects_[size_t(file.fileOrder_[i + 1])].offset : file.xref_;
        const QByteArray head = QByteArray::number(n) + " 0 obj\n";
        if (object.end - object.offset < head.size() + kEndObj.size())
            return fail("objects overlap");
        const QByteArrayView whole = text.sliced(object.offset, object.end - object.offset);
        if (!whole.startsWith(head) || !whole.endsWith(kEndObj))
            return fail("an object is not where the cross-reference table says");
    }
    return file;
}

QByteArrayView PdfFile::Body(int number) const
{
    const Object& object = objects_.at(size_t(number));
    if (object.replaced)
        return *object.replaced;
    const qsizetype start = object.offset + QByteArray::number(number).size() + 7; // "N 0 obj\n"
    return QByteArrayView(source_).sliced(start, object.end - kEndObj.size() - start);
}

bool PdfFile::Stream(int number, qsizetype length, QByteArrayView& dictionary, QByteArrayView& data) const
{
    const QByteArrayView body = Body(number);
    const qsizetype dataStart = body.size() - kStreamEnd.size() - length;
    if (length < 0 || dataStart < kStreamStart.size() + 4 || !body.endsWith(kStreamEnd))
        return false;
    dictionary = body.first(dataStart - kStreamStart.size());
    if (!body.sliced(dictionary.size()).startsWith(kStreamStart) || !dictionary.startsWith("<<") ||
        !dictionary.endsWith(">>\n"))
        return false;
    data = body.sliced(dataStart, length);
    return true;
}

bool PdfFile::InlineStream(int number, QByteArrayView& dictionary, QByteArrayView& data) const
{
    const QByteArrayView body = Body(number);
    const qsizetype key = body.indexOf(QByteArrayView("/Length "));
    const qsizetype dictEnd = body.indexOf(QByteArrayView(">>\nstream\n"));
    if (key < 0 || dictEnd < 0 || key > dictEnd)
        return false;
    qsizetype at = key + 8;
    const std::optional<qint64> length = NumberAt(body, at);
    if (!length || body.sliced(at).startsWith(" 0 R"))
        return false;
    return Stream(number, *length, dictionary, data) && dictionary.size() == dictEnd + 3;
}

std::optional<qsizetype> PdfFile::Integer(int number) const
{
    if (number <= 0 || number >= Size())
        return std::nullopt;
    const QByteArrayView body = Body(number);
    qsizetype at = 0;
    const std::optional<qint64> value = NumberAt(body, at);
    if (!value || body.sliced(at) != QByteArrayView("\n"))
        return std::nullopt;
    return *value;
}

std::optional<int> PdfFile::Reference(QByteArrayView dictionary, QByteArrayView key) const
{
    const qsizetype found = dictionary.indexOf(key);
    if (found < 0)
        return std::nullopt;
    qsizetype at = found + key.size();
    if (!Expect(dictionary, at, " "))
        return std::nullopt;
    Expect(dictionary, at, "["); // an array of references: its first
    const std::optional<qint64> number = NumberAt(dictionary, at);
    if (!number || !Expect(dictionary, at, " 0 R") || *number <= 0 || *number >= Size())
        return std::nullopt;
    return int(*number);
}

void PdfFile::Replace(int number, QByteArray body) { objects_.at(size_t(number)).replaced = std::move(body); }

QByteArray PdfFile::StreamBody(const QByteArray& dictionary, const QByteArray& data)
{
    QByteArray body;
    body.reserve(dictionary.size() + data.size() + 20);
    body.append(dictionary).append(kStreamStart).append(data).append(kStreamEnd);
    return body;
}

QByteArray PdfFile::WithLength(QByteArrayView dictionary, qsizetype length)
{
    QByteArray out = dictionary.toByteArray();
    const qsizetype key = out.indexOf("/Length ");
    qsizetype end = key + 8;
    NumberAt(out, end);
    return out.replace(key + 8, end - key - 8, QByteArray::number(length));
}

void PdfFile::Write(const PdfSink& sink) const
{
    qsizetype written = 0;
    auto put = [&](QByteArrayView piece) {
        sink(piece);
        written += piece.size();
    };
    put(QByteArrayView(source_).first(headerEnd_));
    std::vector<qsizetype> offsets(objects_.size(), 0);
    for (int n : fileOrder_) {
        const Object& object = objects_[size_t(n)];
        offsets[size_t(n)] = written;
        if (object.replaced) {
            put(QByteArray::number(n) + " 0 obj\n");
            put(*object.replaced);
            put(kEndObj);
        } else {
            put(QByteArrayView(source_).sliced(object.offset, object.end - object.offset));
        }
    }
    QByteArray tail;
    tail.reserve(qsizetype(objects_.size()) * kEntry + trailer_.size() + 64);
    tail.append("xref\n0 ").append(QByteArray::number(qsizetype(objects_.size()))).append('\n').append(kFreeEntry);
    char entry[kEntry + 1];
    for (size_t n = 1; n < objects_.size(); ++n) {
        std::snprintf(entry, sizeof entry, "%010lld 00000 n \n", static_cast<long long>(offsets[n]));
        tail.append(entry, kEntry);
    }
    tail.append(trailer_).append("startxref\n").append(QByteArray::number(written)).append(end_);
    put(tail);
}

QByteArray PdfFile::Write() const
{
    QByteArray out;
    out.reserve(source_.size() + 64 * 1024);
    Write([&](QByteArrayView piece) { out.append(piece); });
    return out;
}

namespace {

// A stand-in's four pixels: "ORV", "PIC", its index in three bytes, "SWP".
constexpr int kStandInWidth = 4;
constexpr qsizetype kStandInBytes = kStandInWidth * 3;

QByteArray StandInPixels(int index)
{
    QByteArray pixels("ORVPIC...SWP");
    pixels[6] = char((index >> 16) & 0xff);
    pixels[7] = char((index >> 8) & 0xff);
    pixels[8] = char(index & 0xff);
    return pixels;
}

} // namespace

PdfPictures::PdfPictures(bool swap) : swap_(swap) {}

const QImage& PdfPictures::ToDraw(const std::shared_ptr<const Picture>& picture)
{
    if (!swap_ || picture->Rows().isEmpty())
        return picture->Image();
    const auto [found, added] = index_.try_emplace(picture.get(), int(standIns_.size()));
    if (added) {
        const QByteArray pixels = StandInPixels(found->second);
        QImage image(kStandInWidth, 1, QImage::Format_RGB32);
        for (int x = 0; x < kStandInWidth; ++x)
            image.setPixel(x, 0, qRgb(quint8(pixels[3 * x]), quint8(pixels[3 * x + 1]), quint8(pixels[3 * x + 2])));
        // Kept, so that every page draws the same image and Qt stores it once.
        standIns_.push_back({picture, image});
    }
    return standIns_[size_t(found->second)].image;
}

const Picture* PdfPictures::StandInOf(QByteArrayView data) const
{
    QByteArray sized(4, '\0');
    qToBigEndian<quint32>(quint32(kStandInBytes), sized.data());
    sized.append(data);
    const QByteArray pixels = qUncompress(sized);
    if (pixels.size() != kStandInBytes || !pixels.startsWith("ORVPIC") || !pixels.endsWith("SWP"))
        return nullptr;
    const int index = (quint8(pixels[6]) << 16) | (quint8(pixels[7]) << 8) | quint8(pixels[8]);
    return index < int(standIns_.size()) ? standIns_[size_t(index)].picture.get() : nullptr;
}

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

void FilterPdf(const QByteArray& pdf, const PdfPictures& pictures, const PdfAdditions& additions, const PdfSink& sink)
{
    const bool swap = pictures.Drawn();
    const bool glyphs = additions.drawn && NeedsToUnicode(*additions.drawn);
    QString why;
    std::optional<PdfFile> file = PdfFile::Parse(pdf, why);
    if (swap && (!file || !SwapPictures(*file, pictures, why)))
        throw std::runtime_error("The PDF writer's output is not laid out as expected (" + why.toStdString() + ")");
    if (!file) {
        sink(pdf);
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
        QByteArray pdf;
        {
            QBuffer buffer(&pdf);
            buffer.open(QIODevice::WriteOnly);
            QPdfWriter writer(&buffer);
            SetUpPdfWriter(writer);
            // As in the document painter: a painter a failure leaves active
            // (out of memory) is let go, not ended, for ending it allocates
            // again and a second failure in its destructor ends the program.
            auto painter = std::make_unique<QPainter>(&writer);
            const auto letGo = qScopeGuard([&] {
                if (painter && painter->isActive())
                    (void)painter.release();
            });
            painter->setRenderHint(QPainter::LosslessImageRendering, true);
            painter->drawImage(QRectF(0, 0, 100, 100), pictures.ToDraw(picture));
            if (!painter->end())
                return false;
        }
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
