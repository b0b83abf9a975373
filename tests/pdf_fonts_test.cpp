// The font pass: text drawn with stand-in faces must come out of the finished
// PDF in the real faces, subset to the glyphs drawn, reading back as the text
// drawn and looking as Qt's own embedding of the real faces looks. A file whose
// fonts are not laid out as the pass expects must be refused, never written
// with the stand-ins' empty glyphs. When Qt's writer changes,
// QtWritesTheLayoutTheSwapExpects fails: documents are then drawn with the
// real faces and Qt embeds them itself, slower but sound.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QPdfWriter>
#include <QtEndian>

#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "platform/data/Errors.h"
#include "platform/engine/DocumentPainter.h"
#include "platform/engine/FontTable.h"
#include "platform/pdf/PdfFilter.h"
#include "platform/pdf/PdfFonts.h"
#include "platform/engine/PdfPictures.h"
#include "support/E2e.h"
#include "support/PdfChecks.h"

namespace {

using namespace orv;
using namespace orv::e2e;

struct Line {
    const char* utf8;
    bool bold;
};

// One page of `lines` in the report's font, one under the other.
PagePlan Document(std::initializer_list<Line> lines)
{
    auto fonts = std::make_shared<FontTable>();
    PagePlan document{fonts, {}};
    Page& page = document.pages.emplace_back();
    page.number = 1;
    double y = 100;
    for (const Line& line : lines) {
        FontSpec spec;
        spec.bold = line.bold;
        Primitive& p = page.prims.emplace_back();
        p.kind = Primitive::Text;
        p.font = fonts->Index(spec);
        p.color = qRgb(0, 0, 0);
        p.rect = QRectF(60, y, 0, 0);
        p.text = QString::fromUtf8(line.utf8);
        y += 40;
    }
    return document;
}

// Qt's PDF of `document`, drawn with stand-ins or the real faces, and the glyphs noted.
QByteArray QtPdf(const PagePlan& document, bool standIns, DrawnGlyphs& drawn)
{
    QByteArray pdf;
    {
        QBuffer buffer(&pdf);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        SetUpPdfWriter(writer, {QStringLiteral("fonts"), {}});
        DocumentPainter painter(writer);
        painter.UseStandInFaces(standIns);
        for (const Page& page : document.pages)
            painter.Paint(page, *document.fonts);
        painter.End();
        drawn = painter.Drawn();
    }
    return pdf;
}

// A page at 200 dpi in grey, as pdftoppm renders it.
QImage Rendered(const std::string& path)
{
    const RunResult ppm = RunProgram("pdftoppm", {"-r", "200", "-gray", "-f", "1", "-l", "1", path}, {}, 60000);
    int width = 0, height = 0, max = 0, used = 0;
    if (std::sscanf(ppm.out.c_str(), "P5 %d %d %d%n", &width, &height, &max, &used) != 3 || max != 255)
        return {};
    const qsizetype start = used + 1;
    if (qsizetype(ppm.out.size()) < start + qsizetype(width) * height)
        return {};
    QImage image(width, height, QImage::Format_Grayscale8);
    for (int y = 0; y < height; ++y)
        std::memcpy(image.scanLine(y), ppm.out.data() + start + qsizetype(y) * width, std::size_t(width));
    return image;
}

// What a font program holds: its glyph count, and how many of its glyphs have outlines.
struct Program {
    int glyphs = 0;
    int outlined = 0;
};

Program ReadProgram(const QByteArray& font)
{
    Program program;
    const auto u16 = [&](qsizetype at) {
        return at + 2 <= font.size() ? qFromBigEndian<quint16>(font.constData() + at) : 0;
    };
    const auto u32 = [&](qsizetype at) {
        return at + 4 <= font.size() ? qFromBigEndian<quint32>(font.constData() + at) : 0u;
    };
    std::map<QByteArray, qsizetype> tables;
    for (int i = 0; i < u16(4); ++i)
        tables[font.mid(12 + 16 * i, 4)] = u32(12 + 16 * i + 8);
    if (!tables.count("maxp") || !tables.count("head") || !tables.count("loca"))
        return program;
    program.glyphs = u16(tables["maxp"] + 4);
    const bool longOffsets = u16(tables["head"] + 50) == 1;
    const qsizetype loca = tables["loca"];
    for (int g = 0; g < program.glyphs; ++g) {
        const quint32 from = longOffsets ? u32(loca + 4 * g) : 2u * u16(loca + 2 * g);
        const quint32 to = longOffsets ? u32(loca + 4 * g + 4) : 2u * u16(loca + 2 * g + 2);
        program.outlined += to > from;
    }
    return program;
}

// The embedded font programs of a finished PDF, by the font's name.
std::map<QByteArray, QByteArray> FontPrograms(const QByteArray& pdf)
{
    std::map<QByteArray, QByteArray> programs;
    QString why;
    const std::optional<PdfFile> file = PdfFile::Parse(pdf, why);
    EXPECT_TRUE(file) << why.toStdString();
    for (int n = 1; file && n < file->Size(); ++n) {
        const QByteArrayView body = file->Body(n);
        const qsizetype name = body.indexOf("/FontName /");
        const std::optional<int> stream = file->Reference(body, "/FontFile2");
        if (name < 0 || !stream)
            continue;
        const QByteArrayView streamBody = file->Body(*stream);
        const std::optional<int> lengthObject =
            file->Reference(streamBody.sliced(streamBody.indexOf("\n/Length ") + 1), "/Length");
        QByteArrayView dictionary, data;
        const bool read = lengthObject && file->Stream(*stream, *file->Integer(*lengthObject), dictionary, data);
        EXPECT_TRUE(read);
        if (!read)
            continue;
        const qsizetype size = dictionary.toByteArray().split(' ').at(1).toLongLong(); // "<<\n/Length1 N"
        QByteArray sized(4, '\0');
        qToBigEndian(quint32(size), sized.data());
        const QByteArrayView tagged = body.sliced(name + 11);
        programs[tagged.sliced(tagged.indexOf('+') + 1, tagged.indexOf('\n') - tagged.indexOf('+') - 1).toByteArray()] =
            qUncompress(sized + data.toByteArray());
    }
    return programs;
}

TEST(PdfFonts, QtWritesTheLayoutTheSwapExpects) { EXPECT_TRUE(FontSwapWorks()); }

TEST(PdfFonts, EachFaceIsTheRealOneWithExactlyTheGlyphsDrawn)
{
    ASSERT_TRUE(FontSwapWorks());
    struct Case {
        const char* what;
        PagePlan document;
        std::map<QByteArray, int> glyphs; // the faces and the glyphs drawn from each, .notdef aside
        const char* text;                 // what reads back (UTF-8), in part
    };
    const Case cases[] = {
        {"regular", Document({{"基金账号：352551921205", false}}), {{"UMingCN", 11}}, "基金账号：352551921205"},
        // Bold is the face drawn twice (Qt's synthetic bold): the same glyphs.
        {"regular and bold", Document({{"基金账号：12", false}, {"基金账号：12", true}}), {{"UMingCN", 7}}, "基金账号"},
        // A character beyond U+FFFF comes from its fallback face, which is swapped too.
        {"a fallback face",
         Document({{"客户\xf0\xa0\x82\x87名", false}}),
         {{"UMingCN", 3}, {"HanaMinA", 1}},
         "\xf0\xa0\x82\x87"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DrawnGlyphs drawn;
        const QByteArray qt = QtPdf(c.document, true, drawn);
        const QByteArray pdf = FilterPdf(qt, PdfPictures(false), {{}, &drawn});
        const std::map<QByteArray, QByteArray> programs = FontPrograms(pdf);
        ASSERT_EQ(programs.size(), c.glyphs.size());
        for (const auto& [face, count] : c.glyphs) {
            SCOPED_TRACE(face.toStdString());
            ASSERT_TRUE(programs.count(face));
            const Program program = ReadProgram(programs.at(face));
            // Glyph 0 and the glyphs drawn, every one with its outline (a
            // stand-in's glyphs have none).
            EXPECT_EQ(program.glyphs, count + 1);
            EXPECT_GE(program.outlined, count);
        }
        EXPECT_FALSE(pdf.contains("OrvaneStandIn"));
        const std::string path = WriteTempFile(pdf.toStdString(), "fonts.pdf");
        const RunResult text = RunProgram("pdftotext", {path, "-"}, {}, 60000);
        EXPECT_NE(text.out.find(c.text), std::string::npos) << text.out;
        // The same page as Qt's own embedding of the real faces: only the
        // edges' grey levels may differ (outlines rebuilt by Qt or as stored).
        DrawnGlyphs real;
        const std::string own = WriteTempFile(
            FilterPdf(QtPdf(c.document, false, real), PdfPictures(false), {{}, &real}).toStdString(), "own.pdf");
        const QImage a = Rendered(path), b = Rendered(own);
        ASSERT_FALSE(a.isNull());
        ASSERT_EQ(a.size(), b.size());
        int inked = 0, differing = 0;
        for (int y = 0; y < a.height(); ++y) {
            for (int x = 0; x < a.width(); ++x) {
                const int p = a.constScanLine(y)[x], q = b.constScanLine(y)[x];
                inked += p < 128 || q < 128;
                differing += std::abs(p - q) > 96;
            }
        }
        EXPECT_GT(inked, 200);
        EXPECT_LT(differing, inked / 50) << differing << " of " << inked << " inked pixels differ";
    }
}

TEST(PdfFonts, FinishedDocumentIsPdfA1b)
{
    DrawnGlyphs drawn;
    const PagePlan document = Document({{"尊敬的唐伟博，您好！", true}, {"客户\xf0\xa0\x82\x87名 2024", false}});
    const std::string path = WriteTempFile(
        FilterPdf(QtPdf(document, true, drawn), PdfPictures(false), {{}, &drawn}).toStdString(), "a1b.pdf");
    EXPECT_TRUE(ValidPdfA1b(path));
}

TEST(PdfFonts, FontsNotAsExpectedAreRefused)
{
    struct Case {
        const char* what;
        const char* from; // changed in Qt's file (nothing: the painter notes a glyph more)
        const char* to;
    };
    const Case cases[] = {
        {"a glyph count that differs", nullptr, nullptr},
        {"no stand-in found", "/BaseFont /OrvaneStandIn-UMingCN", "/BaseFont /OrvaneStandIm-UMingCN"},
        {"a glyph map of its own", "/CIDToGIDMap /Identity", "/CIDToGIDMap /Idemtity"},
        {"no font program", "/FontFile2 ", "/FontFile3 "},
        {"no glyph set", "/CIDSet ", "/CIDSex "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DrawnGlyphs drawn;
        QByteArray pdf = QtPdf(Document({{"基金账号", false}}), true, drawn);
        if (c.from) {
            ASSERT_TRUE(pdf.contains(c.from));
            pdf.replace(c.from, c.to);
        } else {
            DrawnGlyphs more;
            for (const DrawnGlyphs::Face& face : drawn.Faces()) {
                std::vector<quint32> glyphs = face.glyphs;
                std::vector<char32_t> chars = face.chars;
                glyphs.push_back(glyphs.back() + 1);
                chars.push_back(U'X');
                more.Drawn(QRawFont::fromFont(QFont(face.family)), glyphs.data(), chars.data(),
                           qsizetype(glyphs.size()), face.standIn);
            }
            drawn = more;
        }
        QString why;
        std::optional<PdfFile> file = PdfFile::Parse(pdf, why);
        ASSERT_TRUE(file) << why.toStdString();
        EXPECT_FALSE(SwapFonts(*file, drawn, why));
        EXPECT_FALSE(why.isEmpty());
        EXPECT_THROW(FilterPdf(pdf, PdfPictures(false), {{}, &drawn}), DocumentError);
    }
}

} // namespace
