// The report's pictures are decoded at build time and stored as raw pixel
// rows: what a run reads back must be the very picture of each PNG in assets/,
// and a damaged raw form must give no picture rather than a wrong one.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QColor>
#include <QDir>
#include <QImage>

#include <string>

#include "platform/engine/Pictures.h"

namespace {

QImage Pattern(int width, int height, QImage::Format format)
{
    QImage image(width, height, format);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            image.setPixelColor(x, y, QColor((x * 37) % 256, (y * 91) % 256, (x + y) % 256, (x * y) % 256));
    }
    return image;
}

TEST(Pictures, RawFormReadsBackTheSamePicture)
{
    struct Case {
        int width, height;
        QImage::Format format;
    };
    // Odd widths give rows with padding bytes in the 24- and 8-bit formats.
    const Case cases[] = {
        {794, 3, QImage::Format_RGB32},  {30, 30, QImage::Format_ARGB32}, {7, 5, QImage::Format_RGB888},
        {5, 9, QImage::Format_Grayscale8}, {1, 1, QImage::Format_RGB32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " format " +
                     std::to_string(int(c.format)));
        const QImage image = Pattern(c.width, c.height, c.format);
        const QImage back = orv::PictureFromRaw(orv::RawPictureBytes(image));
        EXPECT_EQ(back.format(), image.format());
        EXPECT_EQ(back, image);
    }
}

TEST(Pictures, DamagedRawFormGivesNoPicture)
{
    const QByteArray good = orv::RawPictureBytes(Pattern(6, 4, QImage::Format_RGB32));
    ASSERT_FALSE(orv::PictureFromRaw(good).isNull());
    QByteArray badMagic = good;
    badMagic[0] = 'X';
    // A format with a colour table, the rows as long as its own would be.
    QByteArray indexed = orv::RawPictureBytes(Pattern(8, 4, QImage::Format_Grayscale8));
    indexed[12] = char(QImage::Format_Indexed8);
    QByteArray zeroWidth = good;
    zeroWidth[4] = 0;
    const QByteArray cases[] = {
        {}, good.left(19), good.left(good.size() - 1), good + "x", badMagic, indexed, zeroWidth,
    };
    for (const QByteArray& bytes : cases)
        EXPECT_TRUE(orv::PictureFromRaw(bytes).isNull()) << bytes.size() << " bytes";
}

TEST(Pictures, CompiledInPicturesAreTheAssets)
{
    const QDir assets(QString::fromUtf8(ORVANE_SOURCE_DIR "/assets"));
    const QStringList pngs = assets.entryList({QStringLiteral("*.png")}, QDir::Files);
    ASSERT_EQ(pngs.size(), 6);
    for (const QString& png : pngs) {
        SCOPED_TRACE(png.toStdString());
        const QImage expected(assets.filePath(png));
        ASSERT_FALSE(expected.isNull());
        const QImage compiled = orv::RawPicture(":/assets/" + png.chopped(4) + ".raw");
        EXPECT_EQ(compiled.format(), expected.format());
        EXPECT_EQ(compiled, expected);
    }
    EXPECT_TRUE(orv::RawPicture(QStringLiteral(":/assets/missing.raw")).isNull());
}

} // namespace
