// Arbitrary bytes as a replacement picture file: its chunks, its rows and
// their decoding (every colour type and bit depth, colour keys, interlacing),
// and the rows made for PDF.
//
// What must hold for any input:
// - the picture is refused with PictureError, or it has a size within the
//   bounds and rows that inflate to exactly its height in 8-bit RGB rows,
//   each led by a PNG filter type (checked for pictures of up to 4 million
//   pixels, so that one input stays fast);
// - its pixels, where the preview asks for them, have that size too, or are
//   refused with PictureError;
// - nothing is written to stderr by the decoder (libpng's own messages).
//
// ORVANE_FUZZ_SEEDS=DIR pictures_fuzz writes its seed files into DIR and ends.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QtEndian>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <zlib.h>

#include "platform/engine/Pictures.h"
#include "tests/support/PngWriter.h"

namespace {

bool RowsSound(const QByteArray& rows, int width, int height)
{
    const qsizetype perRow = 1 + qsizetype(width) * 3;
    QByteArray sized(4, '\0');
    qToBigEndian<quint32>(quint32(perRow * height), sized.data());
    const QByteArray pixels = qUncompress(sized + rows);
    if (pixels.size() != perRow * height)
        return false;
    for (qsizetype at = 0; at < pixels.size(); at += perRow)
        if (quint8(pixels[at]) > 4)
            return false;
    return true;
}

[[noreturn]] void Broken(const char* what)
{
    std::fprintf(stderr, "pictures_fuzz: %s\n", what);
    std::abort();
}

void WriteSeeds(const QString& folder)
{
    using orv::test::MakePng;
    QDir().mkpath(folder);
    const auto save = [&](const char* name, const QByteArray& png) {
        QFile file(folder + "/" + name);
        if (!file.open(QIODevice::WriteOnly) || file.write(png) != png.size())
            Broken("cannot write a seed");
    };
    const auto pattern = [](int bytes) {
        return [bytes](int y, unsigned char* row) {
            for (int i = 0; i < bytes; ++i)
                row[i] = (unsigned char)(i * 37 + y * 11);
        };
    };
    const QByteArray palette("\x00\x00\x00\xff\x00\x00\x00\xff\x00\xff\xff\xff", 12);
    struct Seed {
        const char* name;
        int depth, type;
        std::vector<orv::test::PngChunk> extra;
    };
    const Seed seeds[] = {
        {"rgb8.png", 8, 2, {}},
        {"rgb8-key.png", 8, 2, {{"tRNS", QByteArray("\x00\x25\x00\x4a\x00\x6f", 6)}}},
        {"rgb16.png", 16, 2, {}},
        {"rgba8.png", 8, 6, {}},
        {"rgba16.png", 16, 6, {}},
        {"grey1.png", 1, 0, {}},
        {"grey4-key.png", 4, 0, {{"tRNS", QByteArray("\x00\x03", 2)}}},
        {"grey16.png", 16, 0, {}},
        {"grey-alpha8.png", 8, 4, {}},
        {"palette2.png", 2, 3, {{"PLTE", palette}}},
        {"palette8-alpha.png", 8, 3, {{"PLTE", palette}, {"tRNS", QByteArray("\x00\x80", 2)}}},
    };
    for (const Seed& seed : seeds) {
        const int width = 5, height = 3;
        save(seed.name, MakePng(width, height, seed.depth, seed.type,
                                pattern(int(orv::test::PngRowBytes(width, seed.depth, seed.type))), seed.extra, 9));
    }
    // An interlaced file, and one with ancillary chunks around its rows.
    QFile interlaced(QStringLiteral(ORVANE_SOURCE_DIR "/tests/pictures/interlaced.png"));
    if (interlaced.open(QIODevice::ReadOnly) && interlaced.size() < 4096)
        save("interlaced.png", interlaced.readAll());
    QByteArray chunks = MakePng(4, 2, 8, 2, pattern(12), {{"gAMA", QByteArray("\x00\x00\xb1\x8f", 4)}});
    save("ancillary.png", chunks);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/)
{
    if (const char* folder = std::getenv("ORVANE_FUZZ_SEEDS")) {
        WriteSeeds(QString::fromLocal8Bit(folder));
        std::exit(0);
    }
    return 0;
}

namespace {

// `png` with every chunk's CRC made right, so that mutations reach past the
// chunks into the rows; the bytes as they came run too when they differ.
QByteArray WithCrcs(QByteArray png)
{
    qsizetype at = 8;
    while (png.size() - at >= 12) {
        const quint32 length = qFromBigEndian<quint32>(png.constData() + at);
        if (length > quint32(png.size() - at - 12))
            break;
        const quint32 crc =
            quint32(::crc32(0, reinterpret_cast<const Bytef*>(png.constData() + at + 4), uInt(length + 4)));
        qToBigEndian<quint32>(crc, png.data() + at + 8 + length);
        at += 12 + qsizetype(length);
    }
    return png;
}

void Run(const QByteArray& bytes)
{
    for (const bool checked : {false, true}) {
        std::shared_ptr<const orv::Picture> picture;
        try {
            picture = orv::Picture::FromPng(bytes, QStringLiteral("fuzz.png"), checked);
        } catch (const orv::PictureError&) {
            continue;
        }
        const int width = picture->Width(), height = picture->Height();
        if (width < 1 || height < 1 || width > 16384 || height > 16384 || qint64(width) * height > 40'000'000)
            Broken("a picture beyond the bounds was taken");
        if (picture->Rows().isEmpty())
            Broken("a picture without rows");
        const bool small = qint64(width) * height <= 4'000'000;
        // Rows a built-in picture keeps are not checked when it is made.
        if (small && !checked && !RowsSound(picture->Rows(), width, height))
            Broken("rows that are not the picture's");
        if (!small)
            continue;
        try {
            const QImage& image = picture->Image();
            if (image.width() != width || image.height() != height)
                Broken("pixels of another size");
        } catch (const orv::PictureError&) {
            if (!checked)
                Broken("a picture taken whose pixels cannot be decoded");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QByteArray fixed = WithCrcs(bytes);
    Run(fixed);
    if (fixed != bytes)
        Run(bytes);
    return 0;
}
