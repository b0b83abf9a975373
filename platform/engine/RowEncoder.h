// A picture's rows as PDF takes them when its file's own rows will not do:
// 8-bit RGB rows deflated as a PNG's image data (PDF reads it with the PNG
// predictor).
#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <vector>
#include <zlib.h>

namespace orv {

// PNG rows deflated for PDF: each row led by the filter that suits it best
// (the least sum of differences, as PNG writers choose), one zlib stream.
class RowEncoder {
public:
    explicit RowEncoder(int width);
    ~RowEncoder() { ::deflateEnd(&z_); }
    RowEncoder(const RowEncoder&) = delete;
    RowEncoder& operator=(const RowEncoder&) = delete;

    // Adds the next row, `width` pixels of 8-bit RGB.
    void Add(const uchar* rgb);
    // The zlib stream of the rows added.
    QByteArray Finish();

private:
    void Deflate(const std::vector<uchar>& in, int flush);

    int width_;
    z_stream z_{};
    std::vector<uchar> previous_;
    std::vector<std::vector<uchar>> filtered_;
    QByteArray out_;
    qsizetype used_ = 0;
};

} // namespace orv
