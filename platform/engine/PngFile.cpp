#include "platform/engine/PngFile.h"

#include <QtEndian>
#include <cstring>
#include <new>
#include <png.h>
#include <vector>
#include <libdeflate.h>
#include <zlib.h>

#include "platform/data/Errors.h"

namespace orv {

namespace {

constexpr char kSignature[8] = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1a', '\n'};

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
    png_set_user_limits(read.png, kMaxPictureSide, kMaxPictureSide);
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

} // namespace

[[noreturn]] void FailPicture(const QString& name, const QString& why)
{
    throw PictureError(QStringLiteral("Cannot use picture %1: %2").arg(name, why).toStdString());
}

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
        // (libdeflate's CRC: several times faster than zlib's, and a run
        // checks the built-in pictures at each start.)
        if ((type[0] & 0x20) == 0 &&
            ::libdeflate_crc32(0, bytes.constData() + at + 4, length + 4) != qFromBigEndian<quint32>(data + length)) {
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

bool PdfTakesRows(const PngChunks& png)
{
    return png.bitDepth == 8 && png.colourType == 2 && png.interlace == 0 && !png.transparency;
}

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

} // namespace orv
