#include "platform/engine/Pictures.h"

#include "platform/data/MemoryProbe.h"

#include <QBuffer>
#include <QFileInfo>
#include <QResource>
#include <QtEndian>
#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <new>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include "platform/data/BoundedRead.h"

namespace orv {

namespace {

constexpr char kSignature[8] = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1a', '\n'};
// The bounds the documentation promises. Pixels are decoded a row at a
// time (an interlaced file: the whole picture, 4 bytes a pixel at most), so
// a picture at the bounds costs 160 MB at most while it is read, and its
// 32-bit pixels as much again only where the preview needs them.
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
    bool transparency = false; // a tRNS chunk: a colour key, or a palette's alphas
    QByteArray rows;           // the IDAT chunks' data, joined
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
        // A critical chunk (its type starts with a capital) must be intact, as
        // libpng has it; damage to another only loses what it says.
        const uLong crc = ::crc32(0, reinterpret_cast<const Bytef*>(bytes.constData() + at + 4), uInt(length + 4));
        if ((type[0] & 0x20) == 0 && crc != qFromBigEndian<quint32>(data + length)) {
            why = QStringLiteral("the PNG file is damaged");
            return false;
        }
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
        } else if (type == "tRNS") {
            out.transparency = true;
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

// PDF takes these rows as they are: 8-bit RGB, not interlaced, no colour
// key (PDF would print the key colour; paper shows white there).
bool PdfTakesRows(const PngChunks& png)
{
    return png.bitDepth == 8 && png.colourType == 2 && png.interlace == 0 && !png.transparency;
}

// True when `rows` inflate to exactly `height` rows of `width` RGB pixels,
// each led by a PNG filter type (0 to 4), and end there. Inflated a piece at
// a time: the pixels are never held whole.
bool RowsComplete(const QByteArray& rows, quint32 width, quint32 height)
{
    const qint64 perRow = 1 + qint64(width) * 3;
    const qint64 size = perRow * height;
    z_stream z{};
    if (::inflateInit(&z) != Z_OK)
        throw std::bad_alloc();
    std::vector<Bytef> piece(256 * 1024);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(rows.constData()));
    z.avail_in = uInt(rows.size());
    qint64 at = 0;
    int result = Z_OK;
    bool sound = true;
    while (sound && result == Z_OK) {
        z.next_out = piece.data();
        z.avail_out = uInt(piece.size());
        result = ::inflate(&z, Z_NO_FLUSH);
        const qint64 got = qint64(piece.size() - z.avail_out);
        for (qint64 i = 0; i < got && sound; ++i) {
            // Each row's first byte is its filter type.
            if ((at + i) % perRow == 0 && piece[size_t(i)] > 4)
                sound = false;
        }
        at += got;
        if (at > size || (result == Z_BUF_ERROR && z.avail_in == 0 && got == 0))
            sound = false;
        if (result == Z_BUF_ERROR && got > 0)
            result = Z_OK;
    }
    ::inflateEnd(&z);
    return sound && result == Z_STREAM_END && at == size && z.avail_in == 0;
}

// libpng reading `bytes`, with its messages kept (never written to stderr).
struct PngRead {
    const QByteArray* bytes = nullptr;
    qsizetype at = 0;
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::vector<png_byte> pixels; // one row, or the whole of an interlaced picture
    std::vector<uchar> rgb;       // one row over white
    std::function<void(int, const uchar*)> row;
    ~PngRead() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

[[noreturn]] void PngFailed(png_structp png, png_const_charp /*message*/) { png_longjmp(png, 1); }
void PngWarned(png_structp /*png*/, png_const_charp /*message*/) {}

void PngBytes(png_structp png, png_bytep out, size_t count)
{
    auto* read = static_cast<PngRead*>(png_get_io_ptr(png));
    if (count > size_t(read->bytes->size() - read->at))
        png_error(png, "cut short");
    std::memcpy(out, read->bytes->constData() + read->at, count);
    read->at += qsizetype(count);
}

// Hands row `y` on as 8-bit RGB, transparent parts over white.
void HandOn(PngRead& read, int y, const png_byte* pixels, int width, int channels)
{
    if (channels == 3) {
        read.row(y, pixels);
        return;
    }
    for (int x = 0; x < width; ++x) {
        const int a = pixels[4 * x + 3];
        for (int c = 0; c < 3; ++c)
            read.rgb[size_t(3 * x + c)] = uchar((pixels[4 * x + c] * a + 255 * (255 - a) + 127) / 255);
    }
    read.row(y, read.rgb.data());
}

// Every row of the picture in `read`; false when libpng finds it damaged.
// Everything that lives past a jump back here is in `read`, not a local.
bool ReadPngRows(PngRead& read)
{
    if (setjmp(png_jmpbuf(read.png)))
        return false;
    png_set_read_fn(read.png, &read, PngBytes);
    png_set_user_limits(read.png, kMaxSide, kMaxSide);
    png_read_info(read.png, read.info);
    const int colourType = png_get_color_type(read.png, read.info);
    // Palette, grey and colour keys become RGB with alpha; 16 bits become 8.
    png_set_expand(read.png);
    png_set_scale_16(read.png);
    if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(read.png);
    const int passes = png_set_interlace_handling(read.png);
    png_read_update_info(read.png, read.info);
    const int width = int(png_get_image_width(read.png, read.info));
    const int height = int(png_get_image_height(read.png, read.info));
    const int channels = png_get_channels(read.png, read.info);
    const size_t perRow = png_get_rowbytes(read.png, read.info);
    if ((channels != 3 && channels != 4) || perRow != size_t(width) * size_t(channels))
        png_error(read.png, "unexpected layout");
    read.rgb.resize(size_t(width) * 3);
    if (passes == 1) {
        read.pixels.resize(perRow);
        for (int y = 0; y < height; ++y) {
            png_read_row(read.png, read.pixels.data(), nullptr);
            HandOn(read, y, read.pixels.data(), width, channels);
        }
    } else {
        read.pixels.resize(perRow * size_t(height));
        for (int pass = 0; pass < passes; ++pass)
            for (int y = 0; y < height; ++y)
                png_read_row(read.png, read.pixels.data() + perRow * size_t(y), nullptr);
        for (int y = 0; y < height; ++y)
            HandOn(read, y, read.pixels.data() + perRow * size_t(y), width, channels);
    }
    png_read_end(read.png, nullptr);
    return true;
}

// Decodes PNG `bytes` a row at a time, handing each row to `row` as 8-bit
// RGB over white; false when the file cannot be decoded.
bool DecodePng(const QByteArray& bytes, const std::function<void(int, const uchar*)>& row)
{
    PngRead read;
    read.bytes = &bytes;
    read.row = row;
    read.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngFailed, PngWarned);
    if (read.png)
        read.info = png_create_info_struct(read.png);
    if (!read.png || !read.info)
        throw std::bad_alloc();
    return ReadPngRows(read);
}

// PNG rows deflated for PDF: each row led by the filter that suits it best
// (the least sum of differences, as PNG writers choose), one zlib stream.
class RowEncoder {
public:
    explicit RowEncoder(int width) : width_(width), previous_(size_t(width) * 3, 0), filtered_(5)
    {
        if (::deflateInit(&z_, Z_DEFAULT_COMPRESSION) != Z_OK)
            throw std::bad_alloc();
        for (auto& f : filtered_)
            f.resize(1 + size_t(width) * 3);
    }
    ~RowEncoder() { ::deflateEnd(&z_); }
    RowEncoder(const RowEncoder&) = delete;
    RowEncoder& operator=(const RowEncoder&) = delete;

    void Add(const uchar* rgb)
    {
        const size_t n = size_t(width_) * 3;
        int best = 0;
        quint64 bestSum = ~quint64(0);
        for (int filter = 0; filter < 5; ++filter) {
            std::vector<uchar>& out = filtered_[size_t(filter)];
            out[0] = uchar(filter);
            quint64 sum = 0;
            for (size_t i = 0; i < n; ++i) {
                const int a = i >= 3 ? rgb[i - 3] : 0, b = previous_[i], c = i >= 3 ? previous_[i - 3] : 0;
                int predicted = 0;
                if (filter == 1)
                    predicted = a;
                else if (filter == 2)
                    predicted = b;
                else if (filter == 3)
                    predicted = (a + b) / 2;
                else if (filter == 4) {
                    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
                    predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
                }
                out[i + 1] = uchar(rgb[i] - predicted);
                sum += quint64(std::abs(int(qint8(out[i + 1]))));
            }
            if (sum < bestSum) {
                bestSum = sum;
                best = filter;
            }
        }
        std::copy(rgb, rgb + n, previous_.begin());
        Deflate(filtered_[size_t(best)], Z_NO_FLUSH);
    }

    QByteArray Finish()
    {
        Deflate({}, Z_FINISH);
        return std::move(out_);
    }

private:
    void Deflate(const std::vector<uchar>& in, int flush)
    {
        z_.next_in = const_cast<Bytef*>(in.data());
        z_.avail_in = uInt(in.size());
        int result = Z_OK;
        do {
            if (out_.size() - used_ < 64 * 1024)
                out_.resize(std::max<qsizetype>(out_.size() * 2, used_ + 256 * 1024));
            z_.next_out = reinterpret_cast<Bytef*>(out_.data() + used_);
            z_.avail_out = uInt(out_.size() - used_);
            result = ::deflate(&z_, flush);
            used_ = out_.size() - qsizetype(z_.avail_out);
        } while (z_.avail_in > 0 || (flush == Z_FINISH && result != Z_STREAM_END));
        if (flush == Z_FINISH)
            out_.resize(used_);
    }

    int width_;
    z_stream z_{};
    std::vector<uchar> previous_;
    std::vector<std::vector<uchar>> filtered_;
    QByteArray out_;
    qsizetype used_ = 0;
};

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
    // The pixels are decoded again only where the preview needs them.
    picture->png_ = bytes;
    if (PdfTakesRows(png)) {
        // The file's own rows, once known to be whole and to decode as the
        // preview will decode them; a built-in picture is known to.
        if (!checked && !DecodePng(bytes, [](int, const uchar*) {}))
            Fail(name, QStringLiteral("the PNG file cannot be decoded"));
        if (!checked && !RowsComplete(png.rows, png.width, png.height))
            Fail(name, QStringLiteral("the PNG file's image data is damaged"));
        picture->rows_ = png.rows;
        return picture;
    }
    // Decoded and encoded once, a row at a time, into rows PDF takes.
    RowEncoder encoder(picture->width_);
    if (!DecodePng(bytes, [&encoder](int, const uchar* rgb) { encoder.Add(rgb); }))
        Fail(name, QStringLiteral("the PNG file cannot be decoded"));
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

std::shared_ptr<const Picture> ReportPicture(const QString& name, const QString& folder)
{
    if (!folder.isEmpty()) {
        const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".png");
        const std::string local = path.toLocal8Bit().toStdString();
        OpenedFile file = OpenRegularFile(local, quint64(kMaxFileBytes));
        QByteArray bytes;
        int error = file.error;
        if (file.fault == FileFault::None) {
            file.fault = ReadRegularFile(file.fd, quint64(file.st.st_size), quint64(kMaxFileBytes), bytes, error);
            ::close(file.fd);
            if (file.fault == FileFault::None && bytes.size() < file.st.st_size)
                Fail(path, QStringLiteral("cut short while read"));
        }
        switch (file.fault) {
        case FileFault::None:
            return Picture::FromPng(bytes, path);
        case FileFault::System:
        case FileFault::Stopped: {
            struct stat st {};
            if (error != ENOENT)
                Fail(path, QString::fromLocal8Bit(std::strerror(error)));
            // A name that is there but leads nowhere (a link to a missing
            // file) was meant to replace the picture: not silently left out.
            if (::lstat(local.c_str(), &st) == 0)
                Fail(path, S_ISLNK(st.st_mode) ? QStringLiteral("a symbolic link to a file that does not exist")
                                               : QString::fromLocal8Bit(std::strerror(error)));
            break; // no such file: the built-in picture
        }
        case FileFault::Directory:
        case FileFault::Special:
        case FileFault::PseudoFileSystem:
            Fail(path, QStringLiteral("not a regular file"));
        case FileFault::TooLarge:
            Fail(path, QStringLiteral("larger than %1 MiB").arg(kMaxFileBytes / (1024 * 1024)));
        }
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
