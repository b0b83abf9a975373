// Page composition on made-up bands: where each band lands, page by page.
//
// Heights are chosen in whole tenths of a millimetre: a band of h pixels is
// round(h * 254 / 96) tenths high (a 96-pixel band is 254 tenths).
#include <gtest/gtest.h>

#include <QPageSize>

#include <memory>
#include <string>
#include <vector>

#include "platform/engine/RowSource.h"
#include "platform/engine/Bands.h"
#include "platform/engine/Composer.h"
#include "platform/engine/FontTable.h"
#include "platform/engine/Plan.h"

namespace {

using orv::Band;
using orv::BandType;
using orv::DetailBand;
using orv::Page;

// `count` rows whose field 1 is the row's number from 1.
class Rows : public orv::RowSource {
public:
    explicit Rows(int count) : count_(count) {}
    std::size_t RowCount() const override { return std::size_t(count_); }
    std::string_view Value(std::size_t row, int field) const override
    {
        text_ = field == 1 ? std::to_string(row + 1) : std::string();
        return text_;
    }

private:
    int count_;
    mutable std::string text_;
};

// A made-up report: page header, page footer and column header (each of the
// given pixel height, 0 for none) and sub-detail bands added in order.
struct BandSet {
    std::vector<std::unique_ptr<Band>> owned;
    std::vector<Band*> order;
    std::vector<std::unique_ptr<Rows>> tables;

    Band* Add(const std::string& name, BandType type, int height)
    {
        owned.push_back(type == BandType::SubDetail ? std::make_unique<DetailBand>(name, height)
                                                    : std::make_unique<Band>(name, type, height));
        order.push_back(owned.back().get());
        return owned.back().get();
    }
    // A sub-detail over a table of `rows` rows (-1: no table at all).
    DetailBand* Detail(const std::string& name, int height, int rows)
    {
        auto* d = static_cast<DetailBand*>(Add(name, BandType::SubDetail, height));
        if (rows >= 0) {
            tables.push_back(std::make_unique<Rows>(rows));
            d->Bind(tables.back().get());
        }
        return d;
    }
    Band* Loose(const std::string& name, BandType type, int height)
    {
        // A header or footer band of a sub-detail is not one of the report's page bands.
        owned.push_back(std::make_unique<Band>(name, type, height));
        return owned.back().get();
    }

    // "1: H@0 D@254 ... F@2716 | 2: ..." for every page.
    std::string Compose(int stopAfterRows = -1, bool* completed = nullptr)
    {
        orv::FontTable fonts;
        std::string out;
        const bool done = orv::ComposePages(
            order, fonts,
            [&](Page&& page) {
                out += (out.empty() ? "" : " | ") + std::to_string(page.number) + ":";
                for (const auto& b : page.bands)
                    out += " " + b.band + "@" + std::to_string(b.top);
            },
            [&](int, int rows) { return stopAfterRows < 0 || rows < stopAfterRows; });
        if (completed)
            *completed = done;
        return out;
    }
};

TEST(Composer, PageGeometryIsQtsA4)
{
    const QPageSize a4(QPageSize::A4);
    // The band fills cover the paper's width rounded to a whole pixel (793.7).
    EXPECT_EQ(orv::kPageWidthPx, qRound(a4.size(QPageSize::Inch).width() * orv::kLayoutDpi));
    EXPECT_EQ(orv::kPaperWidth, qRound(a4.size(QPageSize::Millimeter).width() * 10));
    EXPECT_EQ(orv::kPaperLength, qRound(a4.size(QPageSize::Millimeter).height() * 10));
}

// The footer (96 px = 254 tenths) sits at 2970 - 254 = 2716; the page header
// (96 px) takes 0..254; detail rows of 384 px are 1016 tenths.
TEST(Composer, BandsMoveWholeToTheNextPageAndKeepTheFooterFree)
{
    struct Case {
        const char* name;
        int rows; // rows of the one sub-detail (384 px each), -1: no table
        const char* pages;
    };
    const Case cases[] = {
        {"two rows fit above the footer", 2, "1: H@0 D@254 D@1270 F@2716"},
        {"the third would reach into the footer: it starts page 2, after the column header", 3,
         "1: H@0 D@254 D@1270 F@2716 | 2: H@0 C@254 D@508 F@2716"},
        {"five rows: page 2 holds two below its column header", 5,
         "1: H@0 D@254 D@1270 F@2716 | 2: H@0 C@254 D@508 D@1524 F@2716 | 3: H@0 C@254 D@508 F@2716"},
        {"an empty table prints one row of empty values", 0, "1: H@0 D@254 F@2716"},
        {"no table at all, the same", -1, "1: H@0 D@254 F@2716"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BandSet r;
        r.Add("H", BandType::PageHeader, 96);
        r.Add("F", BandType::PageFooter, 96);
        r.Add("C", BandType::ColumnHeader, 96);
        r.Detail("D", 384, c.rows);
        EXPECT_EQ(r.Compose(), c.pages);
    }
}

TEST(Composer, SubDetailsPrintInOrderBetweenTheirHeaderAndFooterBands)
{
    BandSet r;
    r.Add("H", BandType::PageHeader, 96);
    r.Add("F", BandType::PageFooter, 96);
    DetailBand* first = r.Detail("A", 96, 2);
    DetailBand* second = r.Detail("B", 96, 1);
    first->headerBand = r.Loose("AH", BandType::GroupHeader, 96);
    first->footerBand = r.Loose("AF", BandType::GroupFooter, 96);
    second->headerBand = r.Loose("BH", BandType::GroupHeader, 96);
    EXPECT_EQ(r.Compose(), "1: H@0 AH@254 A@508 A@762 AF@1016 BH@1270 B@1524 F@2716");
}

TEST(Composer, ABandThatDeclinesIsLeftOutAtThatPlace)
{
    BandSet r;
    r.Add("H", BandType::PageHeader, 96);
    r.Add("F", BandType::PageFooter, 96);
    Band* column = r.Add("C", BandType::ColumnHeader, 96);
    DetailBand* d = r.Detail("D", 384, 4);
    // The column header declines on page 2 only; the second row declines too.
    int offered = 0;
    column->printsHere = [&](const orv::RowsPrinted&) { return ++offered != 1; };
    int rows = 0;
    d->printsHere = [&](const orv::RowsPrinted&) { return ++rows != 2; };
    EXPECT_EQ(r.Compose(), "1: H@0 D@254 D@1270 F@2716 | 2: H@0 D@254 F@2716");
    EXPECT_EQ(offered, 1) << "the column header is offered once per continuation page";
}

TEST(Composer, StoppingKeepsThePagesMadeSoFar)
{
    BandSet r;
    r.Add("H", BandType::PageHeader, 96);
    r.Add("F", BandType::PageFooter, 96);
    r.Detail("D", 384, 5);
    bool completed = true;
    EXPECT_EQ(r.Compose(3, &completed), "1: H@0 D@254 D@1270 F@2716 | 2: H@0 D@254 F@2716");
    EXPECT_FALSE(completed);
    EXPECT_EQ(r.Compose(-1, &completed).substr(0, 3), "1: ");
    EXPECT_TRUE(completed);
}

} // namespace
