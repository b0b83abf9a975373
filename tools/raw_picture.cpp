// Build tool: decodes a picture (PNG) once, at build time, into the raw form
// the program reads without decoding (platform/engine/Pictures.h):
//
//   raw_picture IN.png OUT.raw
//
// OUT.raw is a 20-byte header, "ORVP" and four little-endian 32-bit numbers
// (width, height, QImage format, bytes per line), then the pixel rows as the
// decoder gave them.
#include <QFile>
#include <QImage>
#include <cstdint>
#include <cstdio>

#include "platform/engine/Pictures.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: raw_picture IN.png OUT.raw\n");
        return 2;
    }
    QImage image(QString::fromLocal8Bit(argv[1]));
    if (image.isNull()) {
        std::fprintf(stderr, "raw_picture: cannot read %s\n", argv[1]);
        return 1;
    }
    // A picture with a colour table is stored as the true-colour picture it draws as.
    if (image.colorCount() > 0)
        image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    const QByteArray raw = orv::RawPictureBytes(image);
    QFile out(QString::fromLocal8Bit(argv[2]));
    if (!out.open(QIODevice::WriteOnly) || out.write(raw) != raw.size() || !out.flush()) {
        std::fprintf(stderr, "raw_picture: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
