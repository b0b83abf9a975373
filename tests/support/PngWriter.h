// A small PNG writer for tests and fuzz seeds: any size, colour type and bit
// depth, rows made one at a time (a picture at the size limits is written
// without holding its pixels), extra chunks (tRNS, PLTE) as given. Not
// interlaced; every row has filter type 0.
#pragma once

#include <QByteArray>
#include <QtEndian>
#include <functional>
#include <stdexcept>
#include <utility>
#include <vector>
#include <zlib.h>

namespace orv::test {

struct PngChunk {
    QByteArray type;
    QByteArray data;
};

inline void AppendChunk(QByteArray& png, const QByteArray& type, const QByteArray& data)
{
    QByteArray length(4, '\0');
    qToBigEndian<quint32>(quint32(data.size()), length.data());
    png += length;
    const QByteArray body = type + data;
    png += body;
    QByteArray crc(4, '\0');
    qToBigEndian<quint32>(quint32(::crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size()))),
                          crc.data());
    png += crc;
}

// Bytes a row of `width` pixels takes (without its filter byte).
inline qsizetype PngRowBytes(int width, int bitDepth, int colourType)
{
    const int channels = colourType == 0 ? 1 : colourType == 2 ? 3 : colourType == 3 ? 1 : colourType == 4 ? 2 : 4;
    return (qsizetype(width) * channels * bitDepth + 7) / 8;
}

// `fill(y, row)` writes row y's bytes (PngRowBytes of them) as PNG stores them.
inline QByteArray MakePng(int width, int height, int bitDepth, int colourType,
                          const std::function<void(int, unsigned char*)>& fill, const std::vector<PngChunk>& extra = {},
                          int level = 1)
{
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    QByteArray header(13, '\0');
    qToBigEndian<quint32>(quint32(width), header.data());
    qToBigEndian<quint32>(quint32(height), header.data() + 4);
    header[8] = char(bitDepth);
    header[9] = char(colourType);
    AppendChunk(png, "IHDR", header);
    for (const PngChunk& chunk : extra)
        AppendChunk(png, chunk.type, chunk.data);

    z_stream z{};
    if (::deflateInit(&z, level) != Z_OK)
        throw std::runtime_error("deflateInit failed");
    std::vector<unsigned char> row(size_t(PngRowBytes(width, bitDepth, colourType)) + 1, 0);
    QByteArray rows;
    qsizetype used = 0;
    const auto deflate = [&](int flush) {
        int result = Z_OK;
        do {
            if (rows.size() - used < 65536)
                rows.resize(rows.size() * 2 + 262144);
            z.next_out = reinterpret_cast<Bytef*>(rows.data() + used);
            z.avail_out = uInt(rows.size() - used);
            result = ::deflate(&z, flush);
            used = rows.size() - z.avail_out;
        } while (z.avail_in > 0 || (flush == Z_FINISH && result != Z_STREAM_END));
    };
    for (int y = 0; y < height; ++y) {
        row[0] = 0;
        fill(y, row.data() + 1);
        z.next_in = row.data();
        z.avail_in = uInt(row.size());
        deflate(Z_NO_FLUSH);
    }
    z.avail_in = 0;
    deflate(Z_FINISH);
    ::deflateEnd(&z);
    rows.resize(used);
    AppendChunk(png, "IDAT", rows);
    AppendChunk(png, "IEND", {});
    return png;
}

} // namespace orv::test
