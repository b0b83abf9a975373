#include "platform/engine/Pictures.h"

#include <QResource>
#include <QtEndian>
#include <cstring>

namespace orv {

namespace {

constexpr char kMagic[4] = {'O', 'R', 'V', 'P'};
constexpr qsizetype kHeader = 20;

void Put(QByteArray& out, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

quint32 Get(const char* at) { return qFromLittleEndian<quint32>(at); }

} // namespace

QByteArray RawPictureBytes(const QImage& image)
{
    QByteArray out(kMagic, 4);
    Put(out, quint32(image.width()));
    Put(out, quint32(image.height()));
    Put(out, quint32(image.format()));
    Put(out, quint32(image.bytesPerLine()));
    for (int y = 0; y < image.height(); ++y)
        out.append(reinterpret_cast<const char*>(image.constScanLine(y)), image.bytesPerLine());
    return out;
}

QImage PictureFromRaw(const QByteArray& bytes)
{
    if (bytes.size() < kHeader || std::memcmp(bytes.constData(), kMagic, 4) != 0)
        return {};
    const char* h = bytes.constData();
    const quint32 width = Get(h + 4), height = Get(h + 8), format = Get(h + 12), perLine = Get(h + 16);
    // Pictures with colour tables are not stored raw.
    if (width == 0 || height == 0 || width > 32768 || height > 32768 || format == QImage::Format_Invalid ||
        format == QImage::Format_Mono || format == QImage::Format_MonoLSB || format == QImage::Format_Indexed8 ||
        format >= QImage::NImageFormats || qsizetype(perLine) * height != bytes.size() - kHeader)
        return {};
    QImage image(static_cast<int>(width), static_cast<int>(height), static_cast<QImage::Format>(format));
    if (image.isNull() || image.bytesPerLine() != qsizetype(perLine))
        return {};
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(image.scanLine(y), h + kHeader + qsizetype(y) * perLine, perLine);
    return image;
}

QImage RawPicture(const QString& path)
{
    const QResource resource(path);
    if (!resource.isValid())
        return {};
    return PictureFromRaw(resource.uncompressedData());
}

} // namespace orv
