// Reading a PNG picture file: what its chunks say, whether its compressed
// rows are whole, and its pixels decoded a row at a time with libpng; the
// bounds a picture file is taken within, and the failure that names it.
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <functional>

namespace orv {

// The bounds the documentation promises. Pixels are decoded a row at a
// time (an interlaced file: the whole picture, 4 bytes a pixel at most), so
// a picture at the bounds costs 160 MB at most while it is read, and its
// 32-bit pixels as much again only where the preview needs them.
constexpr qint64 kMaxPictureFileBytes = 64 * 1024 * 1024;
constexpr int kMaxPictureSide = 16384;
constexpr qint64 kMaxPicturePixels = 40'000'000;

// Throws the PictureError that says picture file `name` cannot be used, and why.
[[noreturn]] void FailPicture(const QString& name, const QString& why);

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
bool ReadChunks(const QByteArray& bytes, PngChunks& out, QString& why);

// PDF takes these rows as they are: 8-bit RGB, not interlaced, no colour
// key (PDF would print the key colour; paper shows white there).
bool PdfTakesRows(const PngChunks& png);

// True when `rows` inflate to exactly `height` rows of `width` RGB pixels,
// each led by a PNG filter type (0 to 4), and end there. Inflated a piece at
// a time: the pixels are never held whole.
bool RowsComplete(const QByteArray& rows, quint32 width, quint32 height);

// Decodes PNG `bytes` a row at a time, handing each row to `row` as 8-bit
// RGB over white; false when the file cannot be decoded.
bool DecodePng(const QByteArray& bytes, const std::function<void(int, const uchar*)>& row);

} // namespace orv
