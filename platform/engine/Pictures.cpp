#include "platform/engine/Pictures.h"

#include "platform/data/MemoryProbe.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageWriter>
#include <QPainter>
#include <QResource>
#include <QtEndian>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orv {

namespace {

constexpr char kSignature[8] = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1a', '\n'};
// Bounds that keep a replacement picture's pixels within what Qt decodes
// (its allocation limit is 256 MB, 4 bytes a pixel).
constexpr qint64 kMaxFileBytes = 64 * 1024 * 1024;
constexpr int kMaxSide = 16384;
constexpr qint64 kMaxPixels = 40'000'000;

const char* const kDefaultFolder = "/etc/orvane/pictures";

[[noreturn]] void Fail(const QString& name, const QString& why)
{
    throw PictureError(QStringLiteral("Cannot use picture %1: %2").arg(name, why).toStdString());
}

// Qt's PNG reader gives an empty picture whether the file is damaged or the
// pixels found no memory: with no room left for them, that is the reason.
[[noreturn]] void FailDecoding(const QString& name, qint64 pixelBytes)
{
    if (MemoryIsShort(std::size_t(std::max<qint64>(pixelBytes, 1))))
        throw std::bad_alloc();
    Fail(name, QStringLiteral("the PNG file cannot be decoded"));
}

// What the chunks of a PNG file say.
struct PngChunks {
    quint32 width = 0;
    quint32 height = 0;
    int bitDepth = 0;
    int colourType = 0;
    int interlace = 0;
    QByteArray rows; // the IDAT chunks' data, joined
};

// The chunks of `bytes`; false when they are not a PNG's chunk sequence.
bool ReadChunks(const QByteArray& bytes, PngChunks& out, QString& why)
{
    if (bytes.size() < 8 || std::memcmp(bytes.constData(), kSignature, 8) != 0) {
        why = QStringLiteral("not a PNG file");
        return false;
    }
    qsizetype at = 8;
    bool header = false, ended = false, idatDone = false;
    while (!ended) {
        if (bytes.size() - at < 12) {
            why = QStringLiteral("the PNG file is cut short");
            return false;
        }
        const quint32 length = qFromBigEndian<quint32>(bytes.constData() + at);
        const QByteArray type = bytes.mid(at + 4, 4);
        if (length > quint32(bytes.size() - at - 12)) {
            why = QStringLiteral("the PNG file is cut short");
            return false;
        }
        const char* data = bytes.constData() + at + 8;
        if (!header && type != "IHDR") {
            why = QStringLiteral("the PNG file has no header");
            return false;
        }
        if (type == "IHDR") {
            if (header || length != 13) {
                why = QStringLiteral("the PNG header is damaged");
                return false;
            }
            header = true;
            out.width = qFromBigEndian<quint32>(data);
            out.height = qFromBigEndian<quint32>(data + 4);
            out.bitDepth = quint8(data[8]);
            out.colourType = quint8(data[9]);
            out.interlace = quint8(data[12]);
        } else if (type == "IDAT") {
            if (idatDone) {
                why = QStringLiteral("the PNG file's image data is split");
                return false;
            }
            out.rows.append(data, length);
        } else if (type == "IEND") {
            ended = true;
        }
        if (!out.rows.isEmpty() && type != "IDAT")
            idatDone = true;
        at += 12 + qsizetype(length);
    }
    if (out.rows.isEmpty()) {
        why = QStringLiteral("the PNG file has no image data");
        return false;
    }
    return true;
}

// PDF takes these rows as they are: 8-bit RGB, not interlaced.
bool PdfTakesRows(const PngChunks& png) { return png.bitDepth == 8 && png.colourType == 2 && png.interlace == 0; }

// True when `rows` inflate to exactly `height` rows of `width` RGB pixels,
// each led by a PNG filter type (0 to 4).
bool RowsComplete(const QByteArray& rows, quint32 width, quint32 height)
{
    const qsizetype perRow = 1 + qsizetype(width) * 3;
    const qsizetype size = perRow * height;
    QByteArray sized(4, '\0');
    qToBigEndian<quint32>(quint32(size), sized.data());
    sized.append(rows);
    const QByteArray pixels = qUncompress(sized);
    if (pixels.size() != size)
        return false;
    for (qsizetype at = 0; at < size; at += perRow) {
        if (quint8(pixels[at]) > 4)
            return false;
    }
    return true;
}

// An opaque 32-bit copy of `image`, transparent parts over white.
QImage OnWhite(const QImage& image)
{
    if (!image.hasAlphaChannel())
        return image.convertToFormat(QImage::Format_RGB32);
    QImage out(image.size(), QImage::Format_RGB32);
    out.fill(Qt::white);
    QPainter painter(&out);
    painter.drawImage(0, 0, image);
    painter.end();
    return out;
}

} // namespace

std::shared_ptr<const Picture> Picture::FromPng(const QByteArray& bytes, const QString& name, bool checked)
{
    std::shared_ptr<Picture> picture(new Picture);
    picture->name_ = name;
    PngChunks png;
    QString why;
    if (!ReadChunks(bytes, png, why))
        Fail(name, why);
    if (png.width == 0 || png.height == 0 || png.width > kMaxSide || png.height > kMaxSide ||
        qint64(png.width) * png.height > kMaxPixels)
        Fail(name, QStringLiteral("%1 x %2 pixels; a picture may have at most %3 pixels a side and %4 million in all")
                       .arg(png.width)
                       .arg(png.height)
                       .arg(kMaxSide)
                       .arg(kMaxPixels / 1'000'000));
    picture->width_ = int(png.width);
    picture->height_ = int(png.height);
    if (checked && PdfTakesRows(png)) {
        // Decoded when the preview first needs it; printing never does.
        picture->png_ = bytes;
        picture->rows_ = png.rows;
        return picture;
    }
    const QImage decoded = QImage::fromData(bytes, "PNG");
    if (decoded.isNull() || decoded.width() != picture->width_ || decoded.height() != picture->height_)
        FailDecoding(name, qint64(png.width) * png.height * 4);
    if (PdfTakesRows(png)) {
        if (!RowsComplete(png.rows, png.width, png.height))
            Fail(name, QStringLiteral("the PNG file's image data is damaged"));
        picture->rows_ = png.rows;
        picture->image_ = decoded.convertToFormat(QImage::Format_RGB32);
        return picture;
    }
    // Encoded once into rows PDF takes, by Qt's PNG writer.
    picture->image_ = OnWhite(decoded);
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    PngChunks again;
    if (!writer.write(picture->image_) || !ReadChunks(encoded, again, why) || !PdfTakesRows(again))
        throw std::logic_error("Qt's PNG writer no longer writes 8-bit RGB rows");
    picture->rows_ = again.rows;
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
        image_ = QImage::fromData(png_, "PNG").convertToFormat(QImage::Format_RGB32);
        if (image_.isNull())
            FailDecoding(name_, qint64(width_) * height_ * 4);
    }
    return image_;
}

std::shared_ptr<const Picture> ReportPicture(const QString& name, const QString& folder)
{
    if (!folder.isEmpty()) {
        const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".png");
        const QByteArray local = path.toLocal8Bit();
        // Not blocking: a FIFO put there must fail the run, not hold it.
        const int fd = ::open(local.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd >= 0) {
            QByteArray bytes;
            QString why;
            struct stat st {};
            if (::fstat(fd, &st) != 0)
                why = QString::fromLocal8Bit(std::strerror(errno));
            else if (!S_ISREG(st.st_mode))
                why = QStringLiteral("not a regular file");
            else if (st.st_size > kMaxFileBytes)
                why = QStringLiteral("larger than %1 MiB").arg(kMaxFileBytes / (1024 * 1024));
            else {
                bytes.resize(qsizetype(st.st_size));
                qsizetype got = 0;
                while (got < bytes.size()) {
                    const ssize_t n = ::read(fd, bytes.data() + got, size_t(bytes.size() - got));
                    if (n < 0 && errno == EINTR)
                        continue;
                    if (n <= 0) {
                        why = n < 0 ? QString::fromLocal8Bit(std::strerror(errno))
                                    : QStringLiteral("cut short while read");
                        break;
                    }
                    got += n;
                }
            }
            ::close(fd);
            if (!why.isEmpty())
                Fail(path, why);
            return Picture::FromPng(bytes, path);
        }
        if (errno != ENOENT)
            Fail(path, QString::fromLocal8Bit(std::strerror(errno)));
    }
    const QString builtIn = QStringLiteral(":/assets/%1.png").arg(name);
    const QResource resource(builtIn);
    if (!resource.isValid())
        throw std::logic_error("The program has no built-in picture " + name.toStdString());
    return Picture::FromPng(resource.uncompressedData(), builtIn, true);
}

QString PicturesFolder()
{
    const QString chosen = qEnvironmentVariable("ORVANE_PICTURES");
    if (!chosen.isEmpty()) {
        if (!QFileInfo(chosen).isDir())
            throw PictureError(
                QStringLiteral("The pictures folder %1 (ORVANE_PICTURES) is not a folder").arg(chosen).toStdString());
        return chosen;
    }
    const QString standard = QString::fromLatin1(kDefaultFolder);
    return QFileInfo(standard).isDir() ? standard : QString();
}

} // namespace orv
