/*
 * Hands out a tiny marker image for each picture with stored rows, and finds the picture again
 * from the marker's compressed bytes. The link is the index: ToDraw writes a picture's position in
 * standIns_ into the pixels and StandInOf reads it back, so entries are only ever appended.
 */
#include "platform/engine/PdfPictures.h"

#include <QtEndian>

#include "platform/engine/Pictures.h"

namespace orv {

namespace {

// A stand-in's four pixels: "ORV", "PIC", its index in three bytes, "SWP".
constexpr int kStandInWidth = 4;
constexpr qsizetype kStandInBytes = kStandInWidth * 3;

QByteArray StandInPixels(int index)
{
    QByteArray pixels("ORVPIC...SWP");
    // Index 258 becomes the bytes 0, 1, 2.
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
    // The key is a bare address; the shared pointer kept in standIns_ stops another picture from
    // taking it.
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
    // qUncompress wants the expected size in four big-endian bytes before the zlib data, which a
    // PDF stream does not carry.
    QByteArray sized(4, '\0');
    qToBigEndian<quint32>(quint32(kStandInBytes), sized.data());
    sized.append(data);
    const QByteArray pixels = qUncompress(sized);
    if (pixels.size() != kStandInBytes || !pixels.startsWith("ORVPIC") || !pixels.endsWith("SWP"))
        return nullptr;
    const int index = (quint8(pixels[6]) << 16) | (quint8(pixels[7]) << 8) | quint8(pixels[8]);
    return index < int(standIns_.size()) ? standIns_[size_t(index)].picture.get() : nullptr;
}

} // namespace orv
