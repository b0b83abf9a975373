// The document painter draws a page's texts as gathered glyph runs, later than
// their place in the page's list where nothing drawn in between overlaps them.
// What it paints must not show that: every page below is painted once by
// PaintPage and once by a plain painter that draws each primitive in list
// order with QPainter::drawText, and the two must give the same pixels, and
// in a PDF the same words at the same places.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>

#include <string>
#include <vector>

#include "platform/engine/Canvas.h"
#include "platform/engine/FontTable.h"
#include "platform/engine/Fonts.h"
#include "platform/engine/Pictures.h"
#include "platform/engine/Plan.h"
#include "platform/pdf/PdfDocument.h"
#include "support/E2e.h"

namespace {

using orv::Page;
using orv::Primitive;

const QRgb kBlack = qRgb(0, 0, 0);
const QRgb kWhite = qRgb(255, 255, 255);
const QRgb kOlive = qRgb(128, 128, 0);

orv::FontTable& Fonts()
{
    static orv::FontTable fonts;
    return fonts;
}

std::uint8_t Font(bool bold)
{
    orv::FontSpec spec;
    spec.bold = bold;
    return Fonts().Index(spec);
}

struct PageMaker {
    Page page;
    PageMaker& Fill(double x, double y, double w, double h, QRgb color)
    {
        Primitive& p = page.prims.emplace_back();
        p.kind = Primitive::Fill;
        p.rect = QRectF(x, y, w, h);
        p.color = color;
        return *this;
    }
    PageMaker& Outline(double x, double y, double w, double h)
    {
        Primitive& p = page.prims.emplace_back();
        p.kind = Primitive::Outline;
        p.rect = QRectF(x, y, w, h);
        return *this;
    }
    // `y` is the baseline.
    PageMaker& Text(double x, double y, const char* utf8, bool bold = false, QRgb color = kBlack)
    {
        Primitive& p = page.prims.emplace_back();
        p.kind = Primitive::Text;
        p.font = Font(bold);
        p.color = color;
        p.rect = QRectF(x, y, 0, 0);
        p.text = QString::fromUtf8(utf8);
        return *this;
    }
    PageMaker& Image(double x, double y, const QImage& image)
    {
        Primitive& p = page.prims.emplace_back();
        p.kind = Primitive::Image;
        p.rect = QRectF(QPointF(x, y), image.size());
        p.picture = orv::Picture::FromImage(image);
        return *this;
    }
};

// Each primitive in list order, texts shaped one by one.
void PaintInOrder(QPainter& painter, const Page& page)
{
    painter.save();
    painter.setRenderHint(QPainter::LosslessImageRendering, true);
    for (const Primitive& p : page.prims) {
        switch (p.kind) {
        case Primitive::Fill:
            painter.fillRect(p.rect, QColor(p.color));
            break;
        case Primitive::Outline:
            painter.setPen(QPen(Qt::black, 0));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(QRectF(p.rect.left(), p.rect.top(), std::max(0.0, p.rect.width() - 1),
                                    std::max(0.0, p.rect.height() - 1)));
            break;
        case Primitive::Text: {
            // Characters the font's own face lacks come from the fallback faces, in their order.
            QFont font = Fonts().Font(p.font);
            font.setFamilies(font.families() + orv::kFallbackFamilies);
            painter.setFont(font);
            painter.setPen(QColor(p.color));
            painter.drawText(QPointF(p.rect.x(), p.rect.y()), p.text);
        } break;
        case Primitive::Image:
            painter.drawImage(p.rect, p.picture->Image());
            break;
        }
    }
    painter.restore();
}

QImage Picture()
{
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(qRgb(30, 90, 200));
    return image;
}

struct Case {
    const char* name;
    Page page;
};

std::vector<Case> Cases()
{
    std::vector<Case> cases;
    {
        // A table: each cell's white box first, then its text, row after row.
        PageMaker m;
        for (int row = 0; row < 6; ++row) {
            const double top = 20 + row * 27;
            m.Fill(0, top, 400, 27, kWhite);
            m.Fill(10, top + 7, 80, 13, kWhite).Text(20, top + 17, "20240108");
            m.Fill(91, top + 7, 160, 13, kWhite).Text(95, top + 17, "中融汇中短债债券A");
            m.Fill(252, top + 7, 100, 13, kWhite).Text(260, top + 17, "101837.63");
        }
        cases.push_back({"rows of cells", m.page});
    }
    {
        // Later boxes cover earlier texts, in part and whole.
        PageMaker m;
        m.Text(10, 30, "被覆盖的文字 covered").Fill(40, 15, 60, 20, kWhite);
        m.Text(10, 60, "整个被盖住").Fill(0, 40, 200, 30, kOlive);
        m.Text(10, 90, "盖在图片下").Image(30, 75, Picture());
        m.Text(10, 120, "框线压字").Outline(20, 110, 30, 12);
        cases.push_back({"boxes drawn over texts", m.page});
    }
    {
        // Texts over texts of other fonts and colours; an olive heading box and
        // white bold labels on it; a long account number run over by later labels.
        PageMaker m;
        m.Text(10, 30, "8888888888888888888888", true).Fill(60, 17, 50, 16, kWhite).Text(60, 30, "销售机构：", true);
        m.Text(10, 60, "黑色常规").Text(14, 62, "白色粗体", true, kWhite).Text(18, 64, "橄榄色", false, kOlive);
        m.Fill(10, 80, 120, 33, kOlive).Text(20, 95, "基金名称", true, kWhite).Text(20, 108, "(元)", true, kWhite);
        cases.push_back({"overlapping texts", m.page});
    }
    {
        // Characters drawn by shaping: a lone GBK lead byte, a tab, a middle dot,
        // a combining mark; mixed scripts in bold and regular.
        PageMaker m;
        m.Text(10, 20, "中\xEF\xBF\xBD")
            .Text(10, 40, "a\u00A0b")
            .Text(10, 60, "张·三")
            .Text(10, 80, "e\xCC\x81t\xC3\xA9");
        m.Text(10, 100, "示例国际金融中心A座2301室", true).Text(10, 120, "金鼎货币A，ＡＢＣ１２３。");
        m.Text(10, 140, "user@example.com", true).Fill(0, 130, 30, 15, kWhite);
        cases.push_back({"shaped and mixed texts", m.page});
    }
    return cases;
}

QImage Raster(const Page& page, bool inOrder, orv::PageBackground background = orv::PageBackground::Any)
{
    QImage image(420, 200, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    if (inOrder)
        PaintInOrder(painter, page);
    else
        orv::PaintPage(painter, page, Fonts(), background);
    painter.end();
    return image;
}

// The page as the program writes it, or as Qt's own PDF writer writes it
// drawn in list order (the reference for words and places).
std::string Pdf(const Page& page, bool inOrder)
{
    const std::string path = orv::e2e::MakeTempDir() + (inOrder ? "/in-order.pdf" : "/painted.pdf");
    if (inOrder) {
        QPdfWriter writer(QString::fromStdString(path));
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0),
                                         QPageLayout::Millimeter));
        writer.setResolution(600);
        QPainter painter(&writer);
        const double scale = double(writer.logicalDpiX()) / orv::kLayoutDpi;
        painter.scale(scale, scale);
        PaintInOrder(painter, page);
    } else {
        orv::PdfDocument pdf;
        pdf.Paint(page, Fonts());
        QFile file(QString::fromStdString(path));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        pdf.Finish([&](QByteArrayView piece) { file.write(piece.data(), piece.size()); });
    }
    return path;
}

TEST(PagePainting, SamePixelsAsDrawingEachPrimitiveInOrder)
{
    // On blank paper white boxes over nothing are left out; the pixels stay the same.
    for (const auto background : {orv::PageBackground::Any, orv::PageBackground::BlankPaper}) {
        for (const Case& c : Cases()) {
            SCOPED_TRACE(std::string(c.name) + (background == orv::PageBackground::Any ? "" : ", blank paper"));
            const QImage painted = Raster(c.page, false, background);
            const QImage expected = Raster(c.page, true);
            ASSERT_EQ(painted.size(), expected.size());
            int differing = 0;
            for (int y = 0; y < expected.height(); ++y) {
                for (int x = 0; x < expected.width(); ++x)
                    differing += painted.pixel(x, y) != expected.pixel(x, y);
            }
            EXPECT_EQ(differing, 0);
            // The page is not blank: texts and boxes did paint.
            EXPECT_NE(expected, Raster(Page{}, true));
        }
    }
}

TEST(PagePainting, PdfHasTheSameWordsAtTheSamePlaces)
{
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        const auto painted = orv::e2e::PdfWords(Pdf(c.page, false));
        const auto expected = orv::e2e::PdfWords(Pdf(c.page, true));
        ASSERT_FALSE(expected.empty());
        ASSERT_EQ(painted.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(painted[i].text, expected[i].text);
            EXPECT_NEAR(painted[i].xMin, expected[i].xMin, 1e-3) << expected[i].text;
            EXPECT_NEAR(painted[i].yMin, expected[i].yMin, 1e-3) << expected[i].text;
            EXPECT_NEAR(painted[i].xMax, expected[i].xMax, 1e-3) << expected[i].text;
            EXPECT_NEAR(painted[i].yMax, expected[i].yMax, 1e-3) << expected[i].text;
        }
    }
}

} // namespace
