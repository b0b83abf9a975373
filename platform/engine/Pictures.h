// The report's pictures. Each is kept as the PNG it came from: its compressed
// pixel rows go into PDF documents as they are (PDF reads PNG's Flate data
// with the PNG predictor), and it is decoded only where pixels are needed
// (the preview). The built-in pictures are the PNGs in assets/, compiled in;
// a folder of PNGs of the same names replaces them without a rebuild.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <memory>
#include <string>

#include "platform/data/Errors.h"

namespace orv {

class Picture {
public:
    // The picture of PNG file `bytes` (`name` is what messages call it). A PNG
    // that PDF can take as it is (8-bit RGB, not interlaced, no colour key)
    // keeps its own compressed rows, once they are known to be whole; any
    // other (palette, grey, 16-bit, alpha, colour key, interlaced) is decoded
    // and encoded once, here, a row at a time, transparent parts made white
    // (the paper). `checked`: the file is known good (built in), so its rows
    // are not checked now.
    // Throws PictureError when the bytes are not a usable PNG.
    static std::shared_ptr<const Picture> FromPng(const QByteArray& bytes, const QString& name, bool checked = false);
    // A picture made in memory (tests, pictures of other reports); PDF output
    // has Qt encode it.
    static std::shared_ptr<const Picture> FromImage(const QImage& image);

    int Width() const { return width_; }
    int Height() const { return height_; }
    // The pixels; decoded on first use. Throws PictureError when they cannot be.
    const QImage& Image() const;
    // The zlib stream of the pixel rows, 8-bit RGB, each row led by its PNG
    // filter byte; empty for a picture made in memory.
    const QByteArray& Rows() const { return rows_; }

private:
    Picture() = default;
    QString name_;
    int width_ = 0;
    int height_ = 0;
    QByteArray png_; // the file, decoded where the pixels are needed
    QByteArray rows_;
    mutable QImage image_;
};

// The report's picture NAME (banner, logo, notice-important, notice-risk,
// icon-holdings, icon-transactions): NAME.png in `folder` when there is such a
// file, else the built-in one. An empty `folder` means the built-in ones only.
// Throws PictureError when the file exists but cannot be read or used.
std::shared_ptr<const Picture> ReportPicture(const QString& name, const QString& folder);

// The folder of replacement pictures: ORVANE_PICTURES when it is set and not
// empty (it must then be a folder), else /etc/orvane/pictures when that is a
// folder, else none (empty). Throws PictureError for an ORVANE_PICTURES that
// names no folder.
QString PicturesFolder();

} // namespace orv
