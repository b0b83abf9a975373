#include "platform/system/ScreenPictures.h"

#include <algorithm>
#include <cstdlib>
#include <zlib.h>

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
    QImage out(outWidth, outHeight, QImage::Format_RGB32);
    if (out.isNull())
        return out;
    std::vector<unsigned char> row(size_t(rowSize) + 1);
    std::vector<unsigned char> above(size_t(rowSize), 0);
    std::vector<quint32> sums(size_t(outWidth) * 3, 0);

    z_stream zs{};
    if (inflateInit(&zs) != Z_OK)
        return {};
    const QByteArray& rows = picture.Rows();
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(rows.constData()));
    zs.avail_in = uInt(rows.size());
    bool ok = true;
    for (int y = 0; y < height && ok; ++y) {
        zs.next_out = row.data();
        zs.avail_out = uInt(row.size());
        while (zs.avail_out > 0) {
            const int status = inflate(&zs, Z_SYNC_FLUSH);
            if (status != Z_OK && !(status == Z_STREAM_END && zs.avail_out == 0)) {
                ok = false;
                break;
            }
        }
        if (!ok || !Unfilter(row[0], row.data() + 1, above.data(), rowSize)) {
            ok = false;
            break;
        }
        std::copy(row.begin() + 1, row.end(), above.begin());
        const unsigned char* pixel = above.data();
        for (int x = 0, out = 0; x < width; ++out) {
            quint32* sum = &sums[size_t(out) * 3];
            for (const int end = std::min(width, x + block); x < end; ++x, pixel += 3) {
                sum[0] += pixel[0];
                sum[1] += pixel[1];
                sum[2] += pixel[2];
            }
        }
        // A block's last row (or the picture's): its pixels are the averages.
        if ((y + 1) % block == 0 || y + 1 == height) {
            const int rowsIn = y % block + 1;
            auto* line = reinterpret_cast<QRgb*>(out.scanLine(y / block));
            for (int x = 0; x < outWidth; ++x) {
                const quint32 n = quint32(rowsIn * (std::min(width, (x + 1) * block) - x * block));
                const quint32* sum = &sums[size_t(x) * 3];
                line[x] = qRgb(int((sum[0] + n / 2) / n), int((sum[1] + n / 2) / n), int((sum[2] + n / 2) / n));
            }
            std::fill(sums.begin(), sums.end(), 0);
        }
    }
    inflateEnd(&zs);
    return ok ? out : QImage();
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
