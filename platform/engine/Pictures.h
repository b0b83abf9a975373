// The report's pictures, stored in the program as raw pixel rows: they are
// decoded from PNG once, when the program is built (tools/raw_picture.cpp),
// so a run only copies them.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

namespace orv {

// The raw form of `image`: "ORVP", width, height, QImage format and bytes per
// line (each a little-endian 32-bit number), then the rows.
QByteArray RawPictureBytes(const QImage& image);

// The picture of raw form `bytes`; a null image when they are not one.
QImage PictureFromRaw(const QByteArray& bytes);

// The picture in resource `path` (":/assets/NAME.raw"); a null image when there is none.
QImage RawPicture(const QString& path);

} // namespace orv
