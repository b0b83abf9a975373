// The report's pictures: the built-in ones and those of a replacement folder.
// Whatever a picture file is, the rows PDF documents get must decode (as a
// PDF reader decodes them: Flate, then the PNG predictor) to the very pixels
// the preview shows; a file that cannot be used fails with its name.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QtEndian>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/engine/Pictures.h"
#include "support/E2e.h"

namespace {

using orv::Picture;

const QString kAssets = QString::fromUtf8(ORVANE_SOURCE_DIR "/assets");
const QString kFixtures = QString::fromUtf8(ORVANE_SOURCE_DIR "/tests/pictures");

QByteArray FileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Undoes what a PDF reader undoes: Flate, then the PNG predictor per row (3 bytes a pixel).
QImage DecodeRows(const QByteArray& rows, int width, int height)
{
    const qsizetype perRow = 1 + qsizetype(width) * 3;
    QByteArray sized(4, '\0');
    qToBigEndian<quint32>(quint32(perRow * height), sized.data());
    const QByteArray data = qUncompress(sized + rows);
    if (data.size() != perRow * height)
        return {};
    QImage image(width, height, QImage::Format_RGB32);
    std::vector<int> previous(size_t(width) * 3, 0), current(size_t(width) * 3, 0);
    for (int y = 0; y < height; ++y) {
        const auto* in = reinterpret_cast<const unsigned char*>(data.constData() + y * perRow);
        const int filter = in[0];
        for (int i = 0; i < width * 3; ++i) {
            const int a = i >= 3 ? current[size_t(i - 3)] : 0;
            const int b = previous[size_t(i)];
            const int c = i >= 3 ? previous[size_t(i - 3)] : 0;
            int predicted = 0;
            switch (filter) {
            case 0:
                predicted = 0;
                break;
            case 1:
                predicted = a;
                break;
            case 2:
                predicted = b;
                break;
            case 3:
                predicted = (a + b) / 2;
                break;
            case 4: {
                const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
                predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
                break;
            }
            default:
                return {};
            }
            current[size_t(i)] = (in[1 + i] + predicted) & 0xff;
        }
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(current[size_t(3 * x)], current[size_t(3 * x + 1)], current[size_t(3 * x + 2)]));
        previous.swap(current);
    }
    return image;
}

// The picture `png` over white, as paper shows it.
QImage OnWhite(const QImage& png)
{
    QImage out(png.size(), QImage::Format_RGB32);
    out.fill(Qt::white);
    for (int y = 0; y < png.height(); ++y) {
        for (int x = 0; x < png.width(); ++x) {
            const QRgb p = png.pixel(x, y);
            const int a = qAlpha(p);
            auto mix = [a](int c) { return (c * a + 255 * (255 - a) + 127) / 255; };
            out.setPixel(x, y, qRgb(mix(qRed(p)), mix(qGreen(p)), mix(qBlue(p))));
        }
    }
    return out;
}

int MaxDifference(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return 256;
    int worst = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            worst = std::max(
                {worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
        }
    }
    return worst;
}

// A folder holding `name`.png made from `source` (a file to copy, or bytes when `bytes` is set).
QString FolderWith(const QString& name, const QByteArray& bytes)
{
    const QString folder = QString::fromStdString(orv::e2e::MakeTempDir());
    QFile file(folder + "/" + name + ".png");
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return folder;
}

TEST(Pictures, BuiltInPicturesAreTheAssetsAtPrintResolution)
{
    struct Case {
        const char* name;
        double boxWidthMm; // the box the report draws it in
    };
    const Case cases[] = {{"banner", 210.08},      {"logo", 210.08},        {"notice-important", 210.08},
                          {"notice-risk", 210.08}, {"icon-holdings", 7.94}, {"icon-transactions", 7.94}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromLatin1(c.name);
        const auto picture = orv::ReportPicture(name, {});
        const QImage asset(kAssets + "/" + name + ".png");
        ASSERT_FALSE(asset.isNull());
        EXPECT_EQ(picture->Width(), asset.width());
        EXPECT_EQ(picture->Height(), asset.height());
        // Printed at 300 pixels an inch or more.
        EXPECT_GE(picture->Width() / (c.boxWidthMm / 25.4), 300.0);
        // Built in as stored: the PDF rows are the file's own (its image data, split in
        // chunks there), and they are the asset's pixels.
        EXPECT_LT(picture->Rows().size(), FileBytes(kAssets + "/" + name + ".png").size());
        EXPECT_EQ(MaxDifference(DecodeRows(picture->Rows(), picture->Width(), picture->Height()), asset), 0);
        EXPECT_EQ(MaxDifference(picture->Image(), asset), 0);
    }
    // An empty folder changes nothing.
    const QString empty = QString::fromStdString(orv::e2e::MakeTempDir());
    EXPECT_EQ(orv::ReportPicture(QStringLiteral("logo"), empty)->Width(), QImage(kAssets + "/logo.png").width());
}

TEST(Pictures, ReplacementsOfEveryKindGiveRowsOfTheirPixels)
{
    // A plain RGB PNG of our own, at a size of its own.
    QImage plain(50, 20, QImage::Format_RGB32);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 50; ++x)
            plain.setPixel(x, y, qRgb(x * 5, y * 12, (x * y) % 256));
    QByteArray plainPng;
    QBuffer buffer(&plainPng);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(QImageWriter(&buffer, "png").write(plain));

    struct Case {
        const char* what;
        QByteArray png;
        bool keepsItsRows; // PDF takes the file's own rows
    };
    const Case cases[] = {
        {"8-bit RGB", plainPng, true},
        {"interlaced", FileBytes(kFixtures + "/interlaced.png"), false},
        {"palette", FileBytes(kFixtures + "/palette.png"), false},
        {"alpha", FileBytes(kFixtures + "/alpha.png"), false},
        {"16-bit", FileBytes(kFixtures + "/deep.png"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.png.isEmpty());
        const QString folder = FolderWith(QStringLiteral("banner"), c.png);
        const auto picture = orv::ReportPicture(QStringLiteral("banner"), folder);
        const QImage expected = OnWhite(QImage::fromData(c.png).convertToFormat(QImage::Format_ARGB32));
        EXPECT_EQ(picture->Width(), expected.width());
        EXPECT_EQ(picture->Height(), expected.height());
        EXPECT_EQ(c.png.contains(picture->Rows()), c.keepsItsRows);
        const QImage fromRows = DecodeRows(picture->Rows(), picture->Width(), picture->Height());
        ASSERT_FALSE(fromRows.isNull());
        // What PDF shows is what the preview shows, and the file's pixels (over white).
        EXPECT_EQ(MaxDifference(fromRows, picture->Image()), 0);
        EXPECT_LE(MaxDifference(fromRows, expected), 1);
        // Other names in the folder are not touched.
        EXPECT_EQ(orv::ReportPicture(QStringLiteral("logo"), folder)->Width(), QImage(kAssets + "/logo.png").width());
    }
}

TEST(Pictures, FilesThatCannotBeUsedFailNamingTheFile)
{
    const QByteArray good = FileBytes(kFixtures + "/interlaced.png");
    ASSERT_FALSE(good.isEmpty());
    QByteArray huge = good;
    qToBigEndian<quint32>(20000, huge.data() + 16); // the header's width
    QByteArray damagedRows = FileBytes(kAssets + "/icon-holdings.png");
    const qsizetype idat = damagedRows.indexOf("IDAT");
    for (qsizetype i = idat + 40; i < idat + 80; ++i)
        damagedRows[i] = char(0x5a);

    struct Case {
        const char* what;
        QByteArray bytes;
        const char* says;
    };
    const Case cases[] = {
        {"empty", {}, "not a PNG file"},
        {"text", "not a picture\n", "not a PNG file"},
        {"cut short", good.left(good.size() / 2), "cut short"},
        {"too large", huge, "at most"},
        {"damaged rows", damagedRows, "the PNG file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString folder = FolderWith(QStringLiteral("notice-risk"), c.bytes);
        try {
            orv::ReportPicture(QStringLiteral("notice-risk"), folder);
            ADD_FAILURE() << "no failure";
        } catch (const orv::PictureError& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find((folder + "/notice-risk.png").toStdString()), std::string::npos) << message;
            EXPECT_NE(message.find(c.says), std::string::npos) << message;
        }
    }

    // Not files at all: a folder and a FIFO (which must not hold the run) of the name.
    const QString folder = QString::fromStdString(orv::e2e::MakeTempDir());
    ASSERT_TRUE(QDir(folder).mkdir(QStringLiteral("banner.png")));
    ASSERT_EQ(::mkfifo((folder + "/logo.png").toLocal8Bit().constData(), 0600), 0);
    for (const char* name : {"banner", "logo"}) {
        SCOPED_TRACE(name);
        try {
            orv::ReportPicture(QString::fromLatin1(name), folder);
            ADD_FAILURE() << "no failure";
        } catch (const orv::PictureError& e) {
            EXPECT_NE(std::string(e.what()).find((folder + "/" + name + ".png").toStdString()), std::string::npos)
                << e.what();
        }
    }
}

TEST(Pictures, TheFolderIsChosenByTheEnvironment)
{
    const QString folder = QString::fromStdString(orv::e2e::MakeTempDir());
    ::setenv("ORVANE_PICTURES", folder.toLocal8Bit().constData(), 1);
    EXPECT_EQ(orv::PicturesFolder(), folder);
    ::setenv("ORVANE_PICTURES", (folder + "/missing").toLocal8Bit().constData(), 1);
    EXPECT_THROW(orv::PicturesFolder(), orv::PictureError);
    ::setenv("ORVANE_PICTURES", "", 1);
    const QString standard =
        QDir(QStringLiteral("/etc/orvane/pictures")).exists() ? QStringLiteral("/etc/orvane/pictures") : QString();
    EXPECT_EQ(orv::PicturesFolder(), standard);
    ::unsetenv("ORVANE_PICTURES");
}

} // namespace
