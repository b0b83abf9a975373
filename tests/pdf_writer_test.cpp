// The program's own PDF writer, read back by real readers: libqpdf (the file's
// objects and streams), poppler (words, places, fonts, pictures) and PDFBox
// (PDF/A-1b). Every file written here must parse and check clean.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QPainter>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <algorithm>
#include <memory>
#include <tuple>
#include <set>
#include <string>

#include "platform/engine/FontTable.h"
#include "platform/engine/Pictures.h"
#include "platform/pdf/PdfDocument.h"
#include "platform/pdf/PdfOutput.h"
#include "support/E2e.h"
#include "support/PdfChecks.h"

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

// The document as the program writes it, in a file of its own.
std::string Written(const PagePlan& document, const std::string& name, const DocumentInfo& info = {})
{
    PdfDocument pdf(info);
    for (const Page& page : document.pages)
        pdf.Paint(page, *document.fonts);
    const std::string path = MakeTempDir() + "/" + name;
    QFile file(QString::fromStdString(path));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    pdf.Finish([&](QByteArrayView piece) { file.write(piece.data(), piece.size()); });
    return path;
}

// The file as libqpdf reads it; a file it has to repair fails the test.
std::unique_ptr<QPDF> Read(const std::string& path)
{
    auto pdf = std::make_unique<QPDF>();
    pdf->processFile(path.c_str());
    EXPECT_FALSE(pdf->anyWarnings()) << path;
    return pdf;
}

struct Line {
    const char* utf8;
    bool bold;
    double x, y; // the baseline's left end, layout pixels
};

PagePlan TextPage(std::initializer_list<Line> lines)
{
    auto fonts = std::make_shared<FontTable>();
    PagePlan document{fonts, {}};
    Page& page = document.pages.emplace_back();
    page.number = 1;
    for (const Line& line : lines) {
        FontSpec spec;
        spec.bold = line.bold;
        Primitive& p = page.prims.emplace_back();
        p.kind = Primitive::Text;
        p.font = fonts->Index(spec);
        p.color = qRgb(0, 0, 0);
        p.rect = QRectF(line.x, line.y, 0, 0);
        p.text = QString::fromUtf8(line.utf8);
    }
    return document;
}

// Pictures go in once per document, as the rows the PNG stored (no
// encoding at print time), and decode to the picture's own pixels; a
// picture made in memory is encoded once.
TEST(PdfWriter, PicturesAreStoredOnceAsTheirRowsAndDecodeToTheirPixels)
{
    PagePlan document{std::make_shared<FontTable>(), {}};
    const auto banner = ReportPicture(QStringLiteral("banner"), {});
    const auto palette = FixturePicture("palette");
    QImage own(16, 8, QImage::Format_ARGB32);
    own.fill(qRgb(200, 30, 60));
    own.setPixel(3, 3, qRgba(0, 0, 0, 0)); // transparent: prints as the paper
    const auto made = Picture::FromImage(own);
    for (int n = 1; n <= 2; ++n) {
        Page& page = document.pages.emplace_back();
        page.number = n;
        AddPicture(page, QRectF(0, 0, 794, 286), banner);
        AddPicture(page, QRectF(100, 400, 120, 90), palette);
        if (n == 2)
            AddPicture(page, QRectF(300, 600, 64, 32), made);
    }
    const std::string path = Written(document, "pictures.pdf");

    const std::vector<PdfImage> images = PdfImages(path);
    ASSERT_EQ(images.size(), 5u);
    std::set<int> objects;
    for (const PdfImage& image : images)
        objects.insert(image.object);
    EXPECT_EQ(objects.size(), 3u) << "each picture once";

    const auto pdf = Read(path);
    int checked = 0;
    for (QPDFObjectHandle object : pdf->getAllObjects()) {
        if (!object.isStream() || !object.getDict().getKey("/Subtype").isNameAndEquals("/Image"))
            continue;
        const int width = object.getDict().getKey("/Width").getIntValueAsInt();
        const std::shared_ptr<const Picture> picture =
            width == banner->Width() ? banner : (width == palette->Width() ? palette : made);
        SCOPED_TRACE(width);
        if (!picture->Rows().isEmpty()) {
            const auto raw = object.getRawStreamData();
            EXPECT_TRUE(QByteArrayView(reinterpret_cast<const char*>(raw->getBuffer()), qsizetype(raw->getSize())) ==
                        picture->Rows())
                << "the stored rows as they are";
        }
        const auto pixels = object.getStreamData(qpdf_dl_all);
        QImage expected(picture->Image().size(), QImage::Format_RGB888);
        expected.fill(Qt::white);
        {
            QPainter painter(&expected);
            painter.drawImage(0, 0, picture->Image());
        }
        ASSERT_EQ(qsizetype(pixels->getSize()), qsizetype(expected.width()) * 3 * expected.height());
        for (int y = 0; y < expected.height(); ++y)
            ASSERT_EQ(std::memcmp(pixels->getBuffer() + std::size_t(y) * expected.width() * 3,
                                  expected.constScanLine(y), std::size_t(expected.width()) * 3),
                      0)
                << "row " << y;
        ++checked;
    }
    EXPECT_EQ(checked, 3);
    EXPECT_TRUE(ValidPdfA1b(path));
}

// Every text reads back as written, each word where the layout put it, in
// subset faces (tag in the font's name as in its descriptor) that map every
// glyph back to its character: the statement's face, each fallback face,
// characters beyond U+FFFF, shaped text, bold, a control character, a tab.
TEST(PdfWriter, TextsReadBackWhereTheLayoutPutThem)
{
    const PagePlan document = TextPage({
        {"基金账号：880012345678", false, 60, 100},
        {"示例成长精选混合型证券投资基金", true, 60, 140},
        {"张\xE3\x90\x80\xF0\xA0\x80\x80\xF0\xAA\x9C\x80\xF0\xB0\x80\x80有限公司", false, 60, 180}, // A, B, G
        {"金额¥1,234.50“确认”", false, 60, 220},
        {"a\x01"
         "b",
         false, 60, 260},
        {"user@example.com", true, 300, 260},
        {"c\td", false, 60, 300},
    });
    const std::string path = Written(document, "texts.pdf");
    // In reading order: line by line, left to right.
    std::vector<Word> words = PdfWords(path);
    std::sort(words.begin(), words.end(),
              [](const Word& a, const Word& b) { return std::tie(a.yMax, a.xMin) < std::tie(b.yMax, b.xMin); });
    const std::vector<std::pair<std::string, double>> expected = {
        {"基金账号：880012345678", 60},
        {"示例成长精选混合型证券投资基金", 60},
        {"张\xE3\x90\x80\xF0\xA0\x80\x80\xF0\xAA\x9C\x80\xF0\xB0\x80\x80有限公司", 60},
        {"金额¥1,234.50“确认”", 60},
        {"a", 60},
        {"b", 60},
        {"user@example.com", 300},
        {"c", 60},
        {"d", 60 + 80}, // the next tab stop, as the preview draws it
    };
    ASSERT_EQ(words.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].first);
        EXPECT_EQ(words[i].text, expected[i].first);
        if (i != 5) { // "b" comes after the control character's room
            EXPECT_NEAR(words[i].xMin, expected[i].second * 0.75, 0.1);
        }
    }

    const RunResult fonts = RunProgram("pdffonts", {path}, {}, 60000);
    ASSERT_EQ(fonts.exitCode, 0) << fonts.err;
    std::set<std::string> faces;
    for (const std::string& line : Lines(fonts.out)) {
        if (line.find("CID TrueType") == std::string::npos)
            continue;
        EXPECT_NE(line.find("Identity-H       yes yes yes"), std::string::npos) << line;
        faces.insert(line.substr(line.find('+') + 1, line.find(' ') - line.find('+') - 1));
    }
    EXPECT_EQ(faces, (std::set<std::string>{"UMingCN", "HanaMinA", "HanaMinB", "BabelStoneHan"}));
    const auto pdf = Read(path);
    for (QPDFObjectHandle object : pdf->getAllObjects()) {
        if (!object.isDictionary() || !object.getKey("/Type").isNameAndEquals("/FontDescriptor"))
            continue;
        const std::string name = object.getKey("/FontName").getName();
        EXPECT_EQ(name.find('+'), 7u) << name;
        bool named = false;
        for (QPDFObjectHandle font : pdf->getAllObjects())
            named = named || (font.isDictionary() && font.getKey("/FontDescriptor").isIndirect() &&
                              font.getKey("/FontDescriptor").getObjGen() == object.getObjGen() &&
                              font.getKey("/BaseFont").getName() == name);
        EXPECT_TRUE(named) << name << ": the font's /BaseFont is its descriptor's name";
    }
    EXPECT_TRUE(ValidPdfA1b(path));
}

// Numbers in content streams: at most three decimals, rounded, never an
// exponent or a trailing zero, and no "-0".
TEST(PdfWriter, NumbersAreWrittenWithAtMostThreeDecimals)
{
    const std::vector<std::pair<double, std::string>> cases = {
        {0, "0"},
        {-0.0004, "0"},
        {1.5, "1.5"},
        {-2.25, "-2.25"},
        {0.05, "0.05"},
        {0.007, "0.007"},
        {1000, "1000"},
        {-0.001, "-0.001"},
        {487.109375, "487.109"},
        {0.0625, "0.063"},
        {-0.0625, "-0.063"},
        {841.8898, "841.89"},
        {-1e9, "-1000000000"},
    };
    for (const auto& [value, written] : cases) {
        QByteArray out = "x ";
        AppendNumber(out, value);
        EXPECT_EQ(out.toStdString(), "x " + written) << value;
    }
}

// A document that paints no page still is a PDF a printer takes.
TEST(PdfWriter, NoPagesIsOneBlankPage)
{
    const std::string path = Written(PagePlan{std::make_shared<FontTable>(), {}}, "empty.pdf");
    EXPECT_EQ(PdfPages(path), 1);
    EXPECT_TRUE(ValidPdfA1b(path));
}

} // namespace
