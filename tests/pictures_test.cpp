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
#include <zlib.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/engine/Pictures.h"
#include "support/E2e.h"
#include "support/PngWriter.h"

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
    qToBigEndian<quint32>(20000, huge.data() + 16); // the header's width, its CRC made right
    qToBigEndian<quint32>(quint32(::crc32(0, reinterpret_cast<const Bytef*>(huge.constData() + 12), 17)),
                          huge.data() + 29);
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
        {"damaged rows", damagedRows, "the PNG file is damaged"},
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

// Whether `rows` (as PDF reads them: Flate, then the PNG predictor) are the
// pixels `expected(y, rgb)` gives, row by row; inflated a piece at a time, so
// that a picture at the size limits is checked without holding its pixels.
bool RowsAre(const QByteArray& rows, int width, int height, const std::function<void(int, unsigned char*)>& expected)
{
    const size_t n = size_t(width) * 3;
    std::vector<unsigned char> line(n + 1), previous(n, 0), current(n), want(n);
    z_stream z{};
    if (::inflateInit(&z) != Z_OK)
        return false;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(rows.constData()));
    z.avail_in = uInt(rows.size());
    bool same = true;
    for (int y = 0; y < height && same; ++y) {
        z.next_out = line.data();
        z.avail_out = uInt(line.size());
        while (z.avail_out > 0) {
            const int result = ::inflate(&z, Z_NO_FLUSH);
            if (result != Z_OK && !(result == Z_STREAM_END && z.avail_out == 0)) {
                ::inflateEnd(&z);
                return false;
            }
        }
        for (size_t i = 0; i < n; ++i) {
            const int a = i >= 3 ? current[i - 3] : 0, b = previous[i], c = i >= 3 ? previous[i - 3] : 0;
            const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
            const int predicted = line[0] == 0   ? 0
                                  : line[0] == 1 ? a
                                  : line[0] == 2 ? b
                                  : line[0] == 3 ? (a + b) / 2
                                                 : (pa <= pb && pa <= pc ? a
                                                    : pb <= pc           ? b
                                                                         : c);
            if (line[0] > 4)
                same = false;
            current[i] = (unsigned char)(line[1 + i] + predicted);
        }
        expected(y, want.data());
        same = same && current == want;
        previous.swap(current);
    }
    unsigned char rest;
    z.next_out = &rest;
    z.avail_out = 1;
    const bool ended = ::inflate(&z, Z_FINISH) == Z_STREAM_END && z.avail_out == 1;
    ::inflateEnd(&z);
    return same && ended;
}

// Pictures at every limit the documentation gives are taken, whatever their
// form, and print their own pixels; one past a limit is refused. Made here,
// row by row, in a pattern that tells rows and columns apart.
TEST(Pictures, PicturesAtTheLimitsAreTaken)
{
    const auto value = [](int x, int y, int channel) { return (x * 7 + y * 3 + channel * 85) & 0xff; };
    struct Case {
        const char* what;
        int width, height;
        int depth, type; // PNG bit depth and colour type
        bool taken;
    };
    const Case cases[] = {
        {"8-bit RGB, 40 million pixels", 6324, 6324, 8, 2, true},
        {"8-bit RGB, 16384 pixels wide", 16384, 2049, 8, 2, true},
        {"8-bit RGB, 16384 pixels high", 2441, 16384, 8, 2, true},
        {"16-bit RGB", 4096, 4097, 16, 2, true},
        {"16-bit RGBA, 40 million pixels", 6324, 6324, 16, 6, true},
        {"8-bit grey, 40 million pixels", 16384, 2441, 8, 0, true},
        {"one pixel too many", 6325, 6325, 8, 2, false},
        {"one pixel too wide", 16385, 1, 8, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int channels = c.type == 0 ? 1 : c.type == 2 ? 3 : 4;
        const int bytes = c.depth / 8;
        const QByteArray png = orv::test::MakePng(c.width, c.height, c.depth, c.type, [&](int y, unsigned char* row) {
            for (int x = 0; x < c.width; ++x)
                for (int k = 0; k < channels; ++k) {
                    // Alpha: opaque; 16-bit samples repeat their high byte, so
                    // that 8 bits of them are exact.
                    const int v = k == 3 ? 255 : value(x, y, c.type == 0 ? 0 : k);
                    for (int b = 0; b < bytes; ++b)
                        row[(size_t(x) * channels + k) * bytes + b] = (unsigned char)v;
                }
        });
        ASSERT_LE(png.size(), 64 * 1024 * 1024);
        const QString folder = FolderWith(QStringLiteral("banner"), png);
        if (!c.taken) {
            try {
                orv::ReportPicture(QStringLiteral("banner"), folder);
                ADD_FAILURE() << "taken";
            } catch (const orv::PictureError& e) {
                EXPECT_NE(std::string(e.what()).find("at most 16384 pixels a side and 40 million"), std::string::npos)
                    << e.what();
            }
            continue;
        }
        std::shared_ptr<const Picture> picture;
        try {
            picture = orv::ReportPicture(QStringLiteral("banner"), folder);
        } catch (const orv::PictureError& e) {
            ADD_FAILURE() << e.what();
            continue;
        }
        EXPECT_EQ(picture->Width(), c.width);
        EXPECT_EQ(picture->Height(), c.height);
        EXPECT_EQ(png.contains(picture->Rows()), c.depth == 8 && c.type == 2);
        EXPECT_TRUE(RowsAre(picture->Rows(), c.width, c.height, [&](int y, unsigned char* rgb) {
            for (int x = 0; x < c.width; ++x)
                for (int k = 0; k < 3; ++k)
                    rgb[3 * x + k] = (unsigned char)value(x, y, c.type == 0 ? 0 : k);
        }));
    }
    // The preview's pixels of a picture at the limit.
    const QByteArray deep = orv::test::MakePng(4096, 4097, 16, 2, [&](int y, unsigned char* row) {
        for (int i = 0; i < 4096 * 3; ++i)
            row[2 * i] = row[2 * i + 1] = (unsigned char)value(i / 3, y, i % 3);
    });
    const auto picture = Picture::FromPng(deep, QStringLiteral("deep"));
    const QImage& image = picture->Image();
    ASSERT_EQ(image.size(), QSize(4096, 4097));
    for (const QPoint& at : {QPoint(0, 0), QPoint(4095, 4096), QPoint(1234, 3210)})
        EXPECT_EQ(image.pixel(at), qRgb(value(at.x(), at.y(), 0), value(at.x(), at.y(), 1), value(at.x(), at.y(), 2)));
}

// Transparent colours (a tRNS colour key) print white, as the paper: the file
// is decoded, not passed on with the key colour in it.
TEST(Pictures, ColourKeysPrintWhite)
{
    const QRgb key = qRgb(0x25, 0x4a, 0x6f);
    const QRgb colours[3] = {key, qRgb(10, 20, 30), qRgb(0x25, 0x4a, 0x70)};
    struct Case {
        const char* what;
        int depth, type;
        QByteArray trns;
    };
    const Case cases[] = {
        {"8-bit RGB", 8, 2, QByteArray("\x00\x25\x00\x4a\x00\x6f", 6)},
        {"16-bit RGB", 16, 2, QByteArray("\x25\x25\x4a\x4a\x6f\x6f", 6)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int bytes = c.depth / 8;
        const QByteArray png = orv::test::MakePng(3, 2, c.depth, c.type,
                                                  [&](int y, unsigned char* row) {
                                                      for (int x = 0; x < 3; ++x) {
                                                          const QRgb p = colours[(x + y) % 3];
                                                          const int v[3] = {qRed(p), qGreen(p), qBlue(p)};
                                                          for (int k = 0; k < 3; ++k)
                                                              for (int b = 0; b < bytes; ++b)
                                                                  row[(x * 3 + k) * bytes + b] = (unsigned char)v[k];
                                                      }
                                                  },
                                                  {{"tRNS", c.trns}});
        const auto picture = Picture::FromPng(png, QStringLiteral("key"));
        EXPECT_FALSE(png.contains(picture->Rows()));
        const auto expected = [&](int y, unsigned char* rgb) {
            for (int x = 0; x < 3; ++x) {
                const QRgb p = colours[(x + y) % 3] == key ? qRgb(255, 255, 255) : colours[(x + y) % 3];
                rgb[3 * x] = (unsigned char)qRed(p);
                rgb[3 * x + 1] = (unsigned char)qGreen(p);
                rgb[3 * x + 2] = (unsigned char)qBlue(p);
            }
        };
        EXPECT_TRUE(RowsAre(picture->Rows(), 3, 2, expected));
        EXPECT_EQ(MaxDifference(DecodeRows(picture->Rows(), 3, 2), picture->Image()), 0);
    }
}

// A file that is damaged deep in its rows is refused with the program's one
// message: libpng's own messages never reach stderr.
TEST(Pictures, DamagedFilesAreRefusedWithoutOtherMessages)
{
    // Every chunk whole (its CRC right): only decoding finds the damage.
    const QByteArray png = orv::test::MakePng(40, 40, 8, 6, [](int y, unsigned char* row) {
        for (int i = 0; i < 160; ++i)
            row[i] = (unsigned char)(i * y);
    });
    const qsizetype idat = png.indexOf("IDAT");
    const QByteArray rows = png.mid(idat + 4, qFromBigEndian<quint32>(png.constData() + idat - 4));
    const auto withRows = [&](const QByteArray& data) {
        QByteArray out = png.left(idat - 4);
        orv::test::AppendChunk(out, "IDAT", data);
        orv::test::AppendChunk(out, "IEND", {});
        return out;
    };
    QByteArray flipped = rows;
    flipped[rows.size() / 2] = char(flipped[rows.size() / 2] ^ 0x5a);
    const QByteArray shortRows = withRows(rows.left(rows.size() / 2));
    const QByteArray badRows = withRows(flipped);

    for (const QByteArray& bytes : {shortRows, badRows}) {
        const QString folder = FolderWith(QStringLiteral("logo"), bytes);
        ::fflush(stderr);
        const int saved = ::dup(2);
        const std::string log = orv::e2e::MakeTempDir() + "/stderr";
        const int to = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(to, 2);
        ::close(to);
        bool refused = false;
        try {
            orv::ReportPicture(QStringLiteral("logo"), folder);
        } catch (const orv::PictureError& e) {
            refused = std::string(e.what()).find((folder + "/logo.png").toStdString()) != std::string::npos;
        }
        ::fflush(stderr);
        ::dup2(saved, 2);
        ::close(saved);
        EXPECT_TRUE(refused);
        EXPECT_EQ(orv::e2e::ReadFile(log), "");
    }
}

// A name in the folder that leads nowhere was meant to replace the picture:
// the run fails naming it rather than print the built-in one.
TEST(Pictures, DanglingLinkFailsNamingIt)
{
    const QString folder = QString::fromStdString(orv::e2e::MakeTempDir());
    ASSERT_EQ(
        ::symlink((folder + "/gone.png").toLocal8Bit().constData(), (folder + "/banner.png").toLocal8Bit().constData()),
        0);
    try {
        orv::ReportPicture(QStringLiteral("banner"), folder);
        ADD_FAILURE() << "the built-in banner was taken";
    } catch (const orv::PictureError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot use picture " + (folder + "/banner.png").toStdString() +
                                             ": a symbolic link to a file that does not exist");
    }
    // A missing name is still the built-in picture.
    EXPECT_EQ(orv::ReportPicture(QStringLiteral("logo"), folder)->Width(), QImage(kAssets + "/logo.png").width());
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
