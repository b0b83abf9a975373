// The pass over Qt's finished PDF that puts pictures in as stored. What it
// writes must be a sound PDF that renders exactly as Qt's own encoding of the
// same pictures; a layout it does not know must be refused, never half
// changed. When Qt's writer changes, QtWritesTheLayoutTheSwapExpects fails:
// print runs then have Qt encode the pictures again, slower but sound.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QGlyphRun>
#include <QRawFont>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>

#include <memory>
#include <set>
#include <zlib.h>
#include <string>

#include "platform/engine/DocumentPainter.h"
#include "platform/engine/FontTable.h"
#include "platform/pdf/PdfDocument.h"
#include "platform/pdf/PdfFilter.h"
#include "platform/pdf/PdfMetadata.h"
#include "platform/pdf/PdfToUnicode.h"
#include "platform/engine/Pictures.h"
#include "support/E2e.h"

namespace {

using namespace orv;
using namespace orv::e2e;

const QString kFixtures = QString::fromUtf8(ORVANE_SOURCE_DIR "/tests/pictures");

std::shared_ptr<const Picture> FixturePicture(const char* name)
{
    QFile file(kFixtures + "/" + name + ".png");
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return Picture::FromPng(file.readAll(), file.fileName());
}

void AddPicture(Page& page, const QRectF& box, const std::shared_ptr<const Picture>& picture)
{
    Primitive& p = page.prims.emplace_back();
    p.kind = Primitive::Image;
    p.rect = box;
    p.picture = picture;
}

// Two pages: the banner and a re-encoded palette picture on both, a picture
// Qt always encodes itself (made in memory) on the second.
PagePlan TwoPages()
{
    PagePlan document{std::make_shared<FontTable>(), {}};
    const auto banner = ReportPicture(QStringLiteral("banner"), {});
    const auto palette = FixturePicture("palette");
    QImage own(16, 8, QImage::Format_RGB32);
    own.fill(qRgb(200, 30, 60));
    for (int n = 1; n <= 2; ++n) {
        Page& page = document.pages.emplace_back();
        page.number = n;
        AddPicture(page, QRectF(0, 0, 794, 286), banner);
        AddPicture(page, QRectF(100, 400, 120, 90), palette);
        if (n == 2)
            AddPicture(page, QRectF(300, 600, 64, 32), Picture::FromImage(own));
    }
    return document;
}

std::string Save(const QByteArray& pdf, const std::string& name)
{
    const std::string path = MakeTempDir() + "/" + name;
    QFile file(QString::fromStdString(path));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(pdf);
    return path;
}

// A one-page PDF with a stand-in, as Qt wrote it, before the filter.
QByteArray QtPdfWithStandIn(PdfPictures& pictures)
{
    QByteArray pdf;
    QBuffer buffer(&pdf);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    SetUpPdfWriter(writer);
    QPainter painter(&writer);
    painter.setRenderHint(QPainter::LosslessImageRendering, true);
    painter.drawImage(QRectF(0, 0, 500, 300), pictures.ToDraw(FixturePicture("interlaced")));
    painter.end();
    return pdf;
}

TEST(PdfFilter, QtWritesTheLayoutTheSwapExpects)
{
    EXPECT_TRUE(PictureSwapWorks())
        << "Qt's PDF writer no longer writes the layout the picture swap expects: every print run now has Qt "
           "encode the pictures (slower, larger). Look at PdfFile::Parse and SwapPictures.";
}

TEST(PdfFilter, StoredPicturesRenderAsQtsOwnEncoding)
{
    const PagePlan document = TwoPages();
    const QByteArray stored = PdfOf(document, {}, true);
    const QByteArray encoded = PdfOf(document, {}, false);
    const std::string storedPath = Save(stored, "stored.pdf");
    const std::string encodedPath = Save(encoded, "encoded.pdf");

    const RunResult check = RunProgram("qpdf", {"--check", storedPath}, {}, 60000);
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
    EXPECT_NE(check.out.find("No syntax or stream encoding errors"), std::string::npos) << check.out;
    EXPECT_EQ(check.err, "");

    // Each picture stored once, at its own size; Qt's own picture as Qt encodes it.
    const std::vector<PdfImage> images = PdfImages(storedPath);
    ASSERT_EQ(images.size(), 5u);
    std::set<int> objects;
    for (const PdfImage& image : images)
        objects.insert(image.object);
    EXPECT_EQ(objects.size(), 3u);
    EXPECT_EQ(images[0].width, 3176);
    EXPECT_EQ(images[0].height, 1144);
    EXPECT_EQ(images[1].width, 40);
    EXPECT_EQ(images[0].object, images[2].object);
    EXPECT_EQ(images[4].width, 16);

    // Pixel for pixel the same pages.
    for (int page = 1; page <= 2; ++page) {
        SCOPED_TRACE(page);
        const std::string p = std::to_string(page);
        const std::string dir = MakeTempDir();
        for (const auto& [pdf, name] : {std::pair{storedPath, "stored"}, std::pair{encodedPath, "encoded"}}) {
            const RunResult run =
                RunProgram("pdftoppm", {"-r", "100", "-f", p, "-l", p, pdf, dir + "/" + name}, {}, 60000);
            ASSERT_EQ(run.exitCode, 0) << run.err;
        }
        const std::string a = ReadFile(dir + "/stored-" + p + ".ppm");
        const std::string b = ReadFile(dir + "/encoded-" + p + ".ppm");
        ASSERT_GT(a.size(), 1000u);
        EXPECT_TRUE(a == b) << "page " << page << " renders differently";
    }
    // No deflating of the pictures' pixels per document: the stored file is the smaller.
    EXPECT_LT(stored.size(), encoded.size());
}

// Qt deflates each page's content at the fastest level (the program's own
// deflateInit_ takes zlib's default as the fastest), and the content inflates
// whole.
TEST(PdfFilter, PageContentIsDeflatedAtTheFastestLevel)
{
    const QByteArray pdf = PdfOf(TwoPages());
    QString why;
    const std::optional<PdfFile> file = PdfFile::Parse(pdf, why);
    ASSERT_TRUE(file) << why.toStdString();
    int pages = 0;
    for (int n = 1; n < file->Size(); ++n) {
        const QByteArrayView page = file->Body(n);
        if (!page.startsWith("<<\n/Type /Page\n"))
            continue;
        ++pages;
        const std::optional<int> contents = file->Reference(page, "/Contents");
        ASSERT_TRUE(contents);
        const std::optional<int> lengthObject = file->Reference(file->Body(*contents), "/Length");
        ASSERT_TRUE(lengthObject);
        const std::optional<qsizetype> length = file->Integer(*lengthObject);
        QByteArrayView dictionary, data;
        ASSERT_TRUE(length && file->Stream(*contents, *length, dictionary, data));
        EXPECT_TRUE(dictionary.contains("/Filter /FlateDecode"));
        ASSERT_GE(data.size(), 2);
        // A zlib stream's second byte names the level it was made at in its
        // top two bits: 0 is the fastest, 2 the default.
        EXPECT_EQ(quint8(data[0]), 0x78);
        EXPECT_EQ(quint8(data[1]) >> 6, 0) << "made at level class " << (quint8(data[1]) >> 6);
        QByteArray inflated(1 << 20, Qt::Uninitialized);
        uLongf size = uLongf(inflated.size());
        EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(inflated.data()), &size,
                             reinterpret_cast<const Bytef*>(data.data()), uLong(data.size())),
                  Z_OK);
        inflated.truncate(qsizetype(size));
        EXPECT_TRUE(inflated.contains(" Do")) << "no picture drawn on page " << pages;
    }
    EXPECT_EQ(pages, 2);
}

TEST(PdfFilter, RewriterWritesQtsFileBackByteForByte)
{
    const QByteArray pdf = PdfOf(TwoPages(), {}, false);
    QString why;
    const std::optional<PdfFile> file = PdfFile::Parse(pdf, why);
    ASSERT_TRUE(file) << why.toStdString();
    EXPECT_TRUE(file->Write() == pdf);
}

TEST(PdfFilter, UnexpectedLayoutsAreRefusedWhole)
{
    PdfPictures pictures(true);
    const QByteArray pdf = QtPdfWithStandIn(pictures);
    ASSERT_NO_THROW(FilterPdf(pdf, pictures));

    // `from` replaced by `to` in the stand-in's object, or else at its last place in the file.
    auto replaced = [&](const char* from, const char* to) {
        QByteArray changed = pdf;
        const qsizetype picture = changed.indexOf("/Subtype /Image");
        const qsizetype at = picture >= 0 && changed.indexOf(from, picture) >= 0 ? changed.indexOf(from, picture)
                                                                                 : changed.lastIndexOf(from);
        EXPECT_GE(at, 0) << from;
        return changed.replace(at, qsizetype(strlen(from)), to);
    };
    const qsizetype startxref = pdf.lastIndexOf("startxref\n") + 10;
    QByteArray shiftedEntry = pdf;
    const qsizetype entries = pdf.indexOf('\n', pdf.lastIndexOf("xref\n0 ") + 5) + 1;
    shiftedEntry[entries + 20 + 9] = shiftedEntry[entries + 20 + 9] == '9' ? '8' : '9'; // object 1's offset
    QByteArray entryPastTable = pdf;
    entryPastTable.replace(entries + 20, 10, "0002699444"); // object 1 after the table, and after the file

    struct Case {
        const char* what;
        QByteArray bytes;
        bool parses; // taken apart, but the stand-in not found in the layout expected
    };
    const Case cases[] = {
        {"not a PDF", "hello", false},
        {"cut short", pdf.left(pdf.size() - 10), false},
        {"startxref elsewhere", QByteArray(pdf).replace(startxref, 1, "9"), false},
        {"an entry pointing elsewhere", shiftedEntry, false},
        {"an entry pointing past the table", entryPastTable, false},
        {"a second table section", QByteArray(pdf).replace("xref\n0 ", "xref\n1 "), false},
        {"no trailer", QByteArray(pdf).replace("trailer\n", "trailor\n"), false},
        {"a picture with another filter",
         replaced("/Filter /FlateDecode\n>>\nstream", "/Filter /FlateDecodf\n>>\nstream"), true},
        {"a picture in another colour space",
         replaced("/ColorSpace /DeviceRGB\n/Length", "/ColorSpace /DeviceRGX\n/Length"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(c.bytes, pdf);
        QString why;
        std::optional<PdfFile> file = PdfFile::Parse(c.bytes, why);
        EXPECT_EQ(file.has_value(), c.parses) << why.toStdString();
        if (file) {
            EXPECT_FALSE(SwapPictures(*file, pictures, why));
            EXPECT_FALSE(why.isEmpty());
        }
        // With a stand-in drawn, the document cannot go out as Qt wrote it.
        EXPECT_THROW(FilterPdf(c.bytes, pictures), std::runtime_error);
    }

    // Without stand-ins there is nothing to swap: a file the passes cannot
    // take apart goes out as Qt wrote it, and in one they can, its pictures
    // stay as Qt wrote them (the archive passes may still rewrite the
    // metadata and, on Qt 6.8, unused colour spaces).
    PdfPictures none(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray out = FilterPdf(c.bytes, none);
        if (!c.parses) {
            EXPECT_TRUE(out == c.bytes);
            continue;
        }
        const qsizetype picture = c.bytes.indexOf("/Subtype /Image");
        ASSERT_GE(picture, 0);
        const QByteArray object = c.bytes.mid(picture, c.bytes.indexOf("endobj", picture) - picture);
        EXPECT_TRUE(out.contains(object));
    }
}

// Inputs the fuzz target found (fuzz/pdf_filter_fuzz.cpp) are refused, and
// for what they are: one read past the end of the file before it was.
TEST(PdfFilter, InputsTheFuzzerFoundAreRefused)
{
    const QDir folder(QStringLiteral(ORVANE_SOURCE_DIR "/tests/fuzz_regressions/pdf"));
    const QStringList names = folder.entryList(QDir::Files);
    ASSERT_FALSE(names.isEmpty());
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray pdf = file.readAll();
        QString why;
        EXPECT_FALSE(PdfFile::Parse(pdf, why).has_value());
        EXPECT_EQ(why, QStringLiteral("object after the cross-reference table"));
        PdfPictures none(false);
        EXPECT_TRUE(FilterPdf(pdf, none, {QStringLiteral("subject"), nullptr}) == pdf);
    }
}

// Qt's PDF of two characters beyond U+FFFF drawn from HanaMinB, and the
// glyphs the painter notes for them; `extra` notes one glyph more than drawn.
QByteArray QtPdfBeyondU10000(DrawnGlyphs& drawn, bool extra)
{
    const QRawFont face = QRawFont::fromFont(QFont(QStringLiteral("HanaMinB")));
    EXPECT_EQ(face.familyName(), QStringLiteral("HanaMinB"));
    const char32_t chars[] = {U'\U00020087', U'\U0002000B', U'\U00020001'};
    const QList<quint32> glyphs = face.glyphIndexesForString(QString::fromUcs4(chars, 3));
    EXPECT_EQ(glyphs.size(), 3);
    QByteArray pdf;
    QBuffer buffer(&pdf);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    SetUpPdfWriter(writer);
    QPainter painter(&writer);
    QGlyphRun run;
    run.setRawFont(face);
    run.setGlyphIndexes(glyphs.first(2));
    run.setPositions({QPointF(100, 200), QPointF(300, 200)});
    painter.drawGlyphRun(QPointF(0, 0), run);
    painter.end();
    drawn.Drawn(face, glyphs.constData(), chars, extra ? 3 : 2);
    return pdf;
}

TEST(PdfToUnicode, CompletesOnlyMapsOfFacesWhoseGlyphsAreThoseDrawn)
{
    struct Case {
        const char* what;
        bool extra;       // the painter noted a glyph the PDF does not hold
        const char* from; // changed in Qt's file (nothing: as written)
        const char* to;
        int completed;
    };
    const Case cases[] = {
        {"as Qt wrote it", false, nullptr, nullptr, 1},
        {"a glyph count that differs", true, nullptr, nullptr, 0},
        {"no glyph set", false, "/CIDSet", "/CIDSex", 0},
        {"another face", false, "/BaseFont /HanaMinB", "/BaseFont /HanaMinC", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DrawnGlyphs drawn;
        QByteArray pdf = QtPdfBeyondU10000(drawn, c.extra);
        if (c.from) {
            ASSERT_TRUE(pdf.contains(c.from));
            pdf.replace(c.from, c.to);
        }
        QString why;
        std::optional<PdfFile> file = PdfFile::Parse(pdf, why);
        ASSERT_TRUE(file) << why.toStdString();
        // The passes every document gets before this one (its metadata, and
        // on Qt 6.8 the colour spaces it declares but never uses).
        WriteMetadata(*file, {}, why);
        DropUnusedCmyk(*file, why);
        const QByteArray archived = file->Write();
        EXPECT_EQ(CompleteToUnicode(*file, drawn), c.completed);
        const QByteArray written = file->Write();
        // Through the shared pipeline too, which leaves a face it cannot match as Qt wrote it.
        EXPECT_TRUE(FilterPdf(pdf, PdfPictures(false), {{}, &drawn}) == written);
        if (c.completed == 0) {
            EXPECT_TRUE(written == archived);
            continue;
        }
        const std::string path = Save(written, "beyond.pdf");
        const RunResult check = RunProgram("qpdf", {"--check", path}, {}, 60000);
        EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
        const RunResult text = RunProgram("pdftotext", {path, "-"}, {}, 60000);
        EXPECT_NE(text.out.find("\xf0\xa0\x82\x87"), std::string::npos) << text.out; // U+20087
        EXPECT_NE(text.out.find("\xf0\xa0\x80\x8b"), std::string::npos) << text.out; // U+2000B
    }
}

// PPM (P6) pixels, as pdftoppm writes them.
QImage ReadPpm(const std::string& bytes)
{
    int width = 0, height = 0, max = 0, used = 0;
    if (std::sscanf(bytes.c_str(), "P6 %d %d %d%n", &width, &height, &max, &used) != 3 || max != 255)
        return {};
    const qsizetype start = used + 1;
    if (qsizetype(bytes.size()) < start + qsizetype(width) * height * 3)
        return {};
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const auto* p =
                reinterpret_cast<const unsigned char*>(bytes.data() + start + (qsizetype(y) * width + x) * 3);
            image.setPixel(x, y, qRgb(p[0], p[1], p[2]));
        }
    return image;
}

// The share of the banner's title edges (pixels unlike a neighbour) that a
// 600-dpi rendering of `picture`, drawn in the banner's box, shows in the
// source's colour.
double TitleEdgesKept(const QImage& source, const std::shared_ptr<const Picture>& picture)
{
    PagePlan document{std::make_shared<FontTable>(), {}};
    AddPicture(document.pages.emplace_back(), QRectF(0, 0, 794, 286), picture);
    const std::string pdf = Save(PdfOf(document), "banner.pdf");
    // The title, in layout pixels: 170..440 x 60..160; at 600 dpi 6.25 device pixels each.
    const int left = 1062, top = 375, width = 1688, height = 625;
    const std::string out = MakeTempDir() + "/title";
    const RunResult run =
        RunProgram("pdftoppm",
                   {"-r", "600", "-f", "1", "-l", "1", "-x", std::to_string(left), "-y", std::to_string(top), "-W",
                    std::to_string(width), "-H", std::to_string(height), pdf, out},
                   {}, 120000);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const QImage rendered = ReadPpm(ReadFile(out + "-1.ppm"));
    EXPECT_EQ(rendered.size(), QSize(width, height));
    if (rendered.isNull())
        return 0;
    auto far = [](QRgb a, QRgb b, int by) {
        return std::abs(qRed(a) - qRed(b)) > by || std::abs(qGreen(a) - qGreen(b)) > by ||
               std::abs(qBlue(a) - qBlue(b)) > by;
    };
    const double perSource = 600.0 / 96.0 * 794 / source.width(); // device pixels per source pixel
    int edges = 0, kept = 0;
    for (int y = 0; y + 1 < source.height(); ++y) {
        for (int x = 0; x + 1 < source.width(); ++x) {
            const QRgb here = source.pixel(x, y);
            if (!far(here, source.pixel(x + 1, y), 64) && !far(here, source.pixel(x, y + 1), 64))
                continue;
            const int dx = int((x + 0.5) * perSource) - left, dy = int((y + 0.5) * perSource) - top;
            if (dx < 0 || dy < 0 || dx >= width || dy >= height)
                continue;
            ++edges;
            kept += !far(rendered.pixel(dx, dy), here, 24);
        }
    }
    EXPECT_GT(edges, 2000);
    return edges ? double(kept) / edges : 0;
}

TEST(PdfFilter, BannerEdgesAt600DpiAreTheSourcesEdges)
{
    const QImage source(QString::fromUtf8(ORVANE_SOURCE_DIR "/assets/banner.png"));
    ASSERT_EQ(source.width(), 3176);
    // The banner as built in: most edge pixels land on paper in their own
    // colour (the rest are smoothed with a neighbour: poppler interpolates
    // pictures it enlarges less than four times; here 1.56 times). Measured: 0.70.
    const double kept = TitleEdgesKept(source, ReportPicture(QStringLiteral("banner"), {}));
    EXPECT_GE(kept, 0.6);
    // The check can tell: the same banner at screen resolution (96 dpi) loses
    // most of them. Measured: 0.27.
    const QImage screen = source.scaled(794, 286, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const double screenKept = TitleEdgesKept(source, Picture::FromImage(screen));
    EXPECT_LT(screenKept, 0.4);
    EXPECT_GT(kept, 2 * screenKept);
}

} // namespace
