#include "platform/system/ScreenPictures.h"

#include <algorithm>
#include <cstdlib>
#include <libdeflate.h>
#include <vector>

#include "platform/data/LargeBuffer.h"
#include "platform/engine/LargeImage.h"
#include "platform/engine/Pictures.h"

namespace orv {

namespace {

// PNG's Paeth predictor.
int Paeth(int a, int b, int c)
{
    const int p = a + b - c;
    const int pa = std::abs(p - a);
    const int pb = std::abs(p - b);
    const int pc = std::abs(p - c);
    if (pa <= pb && pa <= pc)
        return a;
    return pb <= pc ? b : c;
}

// Undoes a row's PNG filter (3 bytes a pixel) in place, against the row above.
bool Unfilter(int filter, unsigned char* row, const unsigned char* above, int size)
{
    switch (filter) {
    case 0:
        return true;
    case 1:
        for (int i = 3; i < size; ++i)
            row[i] = static_cast<unsigned char>(row[i] + row[i - 3]);
        return true;
    case 2:
        for (int i = 0; i < size; ++i)
            row[i] = static_cast<unsigned char>(row[i] + above[i]);
        return true;
    case 3:
        for (int i = 0; i < 3 && i < size; ++i)
            row[i] = static_cast<unsigned char>(row[i] + above[i] / 2);
        for (int i = 3; i < size; ++i)
            row[i] = static_cast<unsigned char>(row[i] + (row[i - 3] + above[i]) / 2);
        return true;
    case 4:
        for (int i = 0; i < 3 && i < size; ++i)
            row[i] = static_cast<unsigned char>(row[i] + above[i]);
        for (int i = 3; i < size; ++i)
            row[i] = static_cast<unsigned char>(row[i] + Paeth(row[i - 3], above[i], above[i - 3]));
        return true;
    default:
        return false;
    }
}

// The stored rows decoded and reduced by `block`; null when they cannot be read.
QImage Reduce(const Picture& picture, int block)
{
    const int width = picture.Width();
    const int height = picture.Height();
    const int rowSize = 3 * width;
    const int outWidth = (width + block - 1) / block;
    const int outHeight = (height + block - 1) / block;
    QImage out = LargeImage(QSize(outWidth, outHeight), QImage::Format_RGB32);
    if (out.isNull())
        return out;
    // Inflated in one go by libdeflate, which is several times zlib's speed
    // (the pictures were most of the time until a preview's first page
    // showed); the rows are held whole only while they are averaged down.
    const std::size_t stride = std::size_t(rowSize) + 1;
    const std::size_t size = stride * std::size_t(height);
    const LargeBuffer raw(size);
    libdeflate_decompressor* const inflater = libdeflate_alloc_decompressor();
    if (!raw.Data() || !inflater) {
        libdeflate_free_decompressor(inflater);
        return {};
    }
    const QByteArray& rows = picture.Rows();
    const libdeflate_result result =
        libdeflate_zlib_decompress(inflater, rows.constData(), std::size_t(rows.size()), raw.Data(), size, nullptr);
    libdeflate_free_decompressor(inflater);
    if (result != LIBDEFLATE_SUCCESS)
        return {};

    // Each byte of a row summed down the block's rows first (a loop the
    // compiler makes vector code of), then the block's pixels across, once
    // a block of rows.
    const std::vector<unsigned char> none(std::size_t(rowSize), 0); // above the first row
    std::vector<quint32> columns(std::size_t(rowSize), 0);
    for (int y = 0; y < height; ++y) {
        unsigned char* const row = raw.Data() + stride * std::size_t(y);
        if (!Unfilter(row[0], row + 1, y > 0 ? row + 1 - stride : none.data(), rowSize))
            return {};
        const unsigned char* const bytes = row + 1;
        for (int i = 0; i < rowSize; ++i)
            columns[std::size_t(i)] += bytes[i];
        // A block's last row (or the picture's): its pixels are the averages.
        if ((y + 1) % block == 0 || y + 1 == height) {
            const int rowsIn = y % block + 1;
            auto* line = reinterpret_cast<QRgb*>(out.scanLine(y / block));
            for (int x = 0; x < outWidth; ++x) {
                const int from = x * block;
                const int to = std::min(width, from + block);
                quint32 sum[3] = {0, 0, 0};
                for (const quint32* c = &columns[std::size_t(from) * 3]; c < &columns[std::size_t(to) * 3]; c += 3) {
                    sum[0] += c[0];
                    sum[1] += c[1];
                    sum[2] += c[2];
                }
                const quint32 n = quint32(rowsIn * (to - from));
                line[x] = qRgb(int((sum[0] + n / 2) / n), int((sum[1] + n / 2) / n), int((sum[2] + n / 2) / n));
            }
            std::fill(columns.begin(), columns.end(), 0);
        }
    }
    return out;
}

} // namespace

int ReductionBlock(const Picture& picture, QSize atLeast)
{
    return std::max(
        1, std::min(picture.Width() / std::max(1, atLeast.width()), picture.Height() / std::max(1, atLeast.height())));
}

QImage ReducedImage(const Picture& picture, int block)
{
    if (!picture.Rows().isEmpty() && picture.Width() > 0 && picture.Height() > 0) {
        QImage reduced = Reduce(picture, block);
        if (!reduced.isNull())
            return reduced;
    }
    // A picture made in memory, or rows that cannot be read here: its own pixels.
    return picture.Image();
}

std::shared_ptr<const Picture> ScreenPictures::For(const std::shared_ptr<const Picture>& picture, QSize pixels)
{
    for (const Made& made : made_) {
        if (made.source == picture && made.pixels == pixels)
            return made.shown;
    }
    // Decoded by blocks of a power of two: finer than needed by less than
    // two, so scaling them down loses nothing, and the same pixels serve
    // every zoom step until the block changes. What is shown depends only on
    // the size shown, never on the zooms before.
    int block = 1;
    while (block * 2 <= ReductionBlock(*picture, pixels))
        block *= 2;
    auto decoded =
        std::find_if(decoded_.begin(), decoded_.end(), [&](const Decoded& d) { return d.source == picture; });
    if (decoded == decoded_.end()) {
        decoded_.push_back({picture, 0, {}});
        decoded = decoded_.end() - 1;
    }
    if (decoded->pixels.isNull() || decoded->block != block) {
        decoded->pixels = QImage(); // the old pixels go first
        decoded->pixels = ReducedImage(*picture, block);
        decoded->block = block;
    }
    const QImage& reduced = decoded->pixels;
    const QImage exact =
        reduced.size() == pixels ? reduced : reduced.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    made_.push_back({picture, pixels, Picture::FromImage(exact.convertToFormat(QImage::Format_RGB32))});
    return made_.back().shown;
}

} // namespace orv
