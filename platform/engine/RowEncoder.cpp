#include "platform/engine/RowEncoder.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace orv {

RowEncoder::RowEncoder(int width) : width_(width), previous_(size_t(width) * 3, 0), filtered_(5)
{
    if (::deflateInit(&z_, Z_DEFAULT_COMPRESSION) != Z_OK)
        throw std::bad_alloc();
    for (auto& f : filtered_)
        f.resize(1 + size_t(width) * 3);
}

void RowEncoder::Add(const uchar* rgb)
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

QByteArray RowEncoder::Finish()
{
    Deflate({}, Z_FINISH);
    return std::move(out_);
}

void RowEncoder::Deflate(const std::vector<uchar>& in, int flush)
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

} // namespace orv
