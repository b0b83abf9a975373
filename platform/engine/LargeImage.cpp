#include "platform/engine/LargeImage.h"

#include <memory>

#include "platform/data/LargeBuffer.h"

namespace orv {

QImage LargeImage(QSize size, QImage::Format format)
{
    if (size.isEmpty())
        return {};
    // The bytes of a line as QImage lays them out: whole 32-bit words.
    const qsizetype line = ((qsizetype(size.width()) * QImage::toPixelFormat(format).bitsPerPixel() + 31) / 32) * 4;
    auto buffer = std::make_unique<LargeBuffer>(std::size_t(line) * std::size_t(size.height()));
    if (!buffer->Data())
        return {};
    QImage image(
        buffer->Data(), size.width(), size.height(), line, format,
        [](void* info) { delete static_cast<LargeBuffer*>(info); }, buffer.get());
    if (image.isNull())
        return {};
    buffer.release(); // the image's now
    return image;
}

} // namespace orv
