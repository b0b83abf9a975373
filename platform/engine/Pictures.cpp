#include "platform/engine/Pictures.h"

#include "platform/data/MemoryProbe.h"

#include <new>

#include "platform/engine/PngFile.h"
#include "platform/engine/RowEncoder.h"

namespace orv {

namespace {

// Qt's PNG reader gives an empty picture whether the file is damaged or the
// pixels found no memory: with no room left for them, that is the reason.
[[noreturn]] void FailDecoding(const QString& name, qint64 pixelBytes)
{
    ThrowIfRoomIsShort(Room::Pixels, std::size_t(pixelBytes));
    FailPicture(name, QStringLiteral("the PNG file cannot be decoded"));
}

// The picture's pixels, opaque 32-bit; null when the file cannot be decoded.
QImage DecodeImage(const QByteArray& png, int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    if (image.isNull())
        throw std::bad_alloc();
    const bool decoded = DecodePng(png, [&](int y, const uchar* rgb) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = qRgb(rgb[3 * x], rgb[3 * x + 1], rgb[3 * x + 2]);
    });
    return decoded ? image : QImage();
}

} // namespace

std::shared_ptr<const Picture> Picture::FromPng(const QByteArray& bytes, const QString& name, bool checked)
{
    std::shared_ptr<Picture> picture(new Picture);
    picture->name_ = name;
    PngChunks png;
    QString why;
    if (!ReadChunks(bytes, png, why))
        FailPicture(name, why);
    if (png.width == 0 || png.height == 0 || png.width > kMaxPictureSide || png.height > kMaxPictureSide ||
        qint64(png.width) * png.height > kMaxPicturePixels)
        FailPicture(name,
                    QStringLiteral("%1 x %2 pixels; a picture may have at most %3 pixels a side and %4 million in all")
                        .arg(png.width)
                        .arg(png.height)
                        .arg(kMaxPictureSide)
                        .arg(kMaxPicturePixels / 1'000'000));
    picture->width_ = int(png.width);
    picture->height_ = int(png.height);
    // The pixels are decoded again only where the preview needs them.
    picture->png_ = bytes;
    if (PdfTakesRows(png)) {
        // The file's own rows, once known to be whole and to decode as the
        // preview will decode them; a built-in picture is known to.
        if (!checked && !DecodePng(bytes, [](int, const uchar*) {}))
            FailPicture(name, QStringLiteral("the PNG file cannot be decoded"));
        if (!checked && !RowsComplete(png.rows, png.width, png.height))
            FailPicture(name, QStringLiteral("the PNG file's image data is damaged"));
        picture->rows_ = png.rows;
        return picture;
    }
    // Decoded and encoded once, a row at a time, into rows PDF takes.
    RowEncoder encoder(picture->width_);
    if (!DecodePng(bytes, [&encoder](int, const uchar* rgb) { encoder.Add(rgb); }))
        FailPicture(name, QStringLiteral("the PNG file cannot be decoded"));
    picture->rows_ = encoder.Finish();
    return picture;
}

std::shared_ptr<const Picture> Picture::FromImage(const QImage& image)
{
    std::shared_ptr<Picture> picture(new Picture);
    picture->width_ = image.width();
    picture->height_ = image.height();
    picture->image_ = image;
    return picture;
}

const QImage& Picture::Image() const
{
    if (image_.isNull() && !png_.isEmpty()) {
        image_ = DecodeImage(png_, width_, height_);
        if (image_.isNull())
            FailDecoding(name_, qint64(width_) * height_ * 4);
    }
    return image_;
}

} // namespace orv
