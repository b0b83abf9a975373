// The statement's page plan: which band prints on which page at which top
// (tenths of a millimetre from the paper's top edge), computed by a full
// generation run of the statement report without drawing anything.
//
// The expected plans are worked out by hand from the composition rules:
//   page header 757 high at 0; the page body ends where the page footer
//   starts, at 2970 - 783.167 = 2187 (rounded), and the footer is placed there
//   on every page, the last one too; a band that does not fit the space left
//   opens a new page; from page 2 on the repeated transactions heading
//   (continuedHeading, 119) is offered right under the page header and prints only when
//   the holdings are at end of data and the transactions are not.
//   Heights: customer block 648, holding row 53, gap 56, transactions title
//   183, transaction row 71.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/data/LineStore.h"
#include "platform/engine/Plan.h"
#include "report/StatementReport.h"
#include "statement/RecordFields.h"

namespace {

using orv::BandType;
using orv::Page;

// ---------------------------------------------------------------- the job

std::string Record(const std::string& type, int fields, const std::string& tag)
{
    std::string line = "\"" + type + "\"";
    for (int n = 2; n <= fields; ++n)
        line += ",\"" + tag + std::to_string(n) + "\"";
    return line;
}

// A job with a customer record, `holdings` type-2 and `transactions` type-3 records.
std::string JobText(int holdings, int transactions)
{
    std::string text = "1\r\n0\r\n20240101\r\n20240331\r\n";
    text += Record("1", 18, "f") + "\r\n";
    for (int i = 0; i < holdings; ++i)
        text += Record("2", 17, "h" + std::to_string(i) + "_") + "\r\n";
    for (int i = 0; i < transactions; ++i)
        text += Record("3", 17, "t" + std::to_string(i) + "_") + "\r\n";
    return text;
}

struct Statement {
    orv::LineStore job;
    orv::StatementReport report;

    Statement(int holdings, int transactions)
    {
        job.SetText(JobText(holdings, transactions));
        report.SetJob(JobOf(job, {}));
    }

    std::vector<Page> Generate()
    {
        std::vector<Page> pages;
        const bool ran = report.Generate([&](Page&& p) { pages.push_back(std::move(p)); });
        EXPECT_TRUE(ran);
        return pages;
    }
};

// ---------------------------------------------------------------- plans

struct Placed {
    int page;
    std::string band;
    int top;
};

std::string Show(const std::vector<Placed>& plan)
{
    std::ostringstream s;
    for (const Placed& p : plan)
        s << "p" << p.page << " " << p.band << "@" << p.top << "\n";
    return s.str();
}

std::vector<Placed> Flatten(const std::vector<Page>& pages)
{
    std::vector<Placed> out;
    for (const Page& page : pages) {
        for (const auto& b : page.bands)
            out.push_back({page.number, b.band, b.top});
    }
    return out;
}

// Writes an expected plan page by page; Rows() lays out consecutive rows of
// one sub-detail from the given top, one row height apart.
class Plan {
public:
    Plan& Page()
    {
        ++page_;
        return BandNamed("pageHeader", 0);
    }
    Plan& BandNamed(const std::string& name, int top)
    {
        out_.push_back({page_, name, top});
        return *this;
    }
    Plan& Rows(const std::string& name, int firstTop, int count)
    {
        const int step = name == "holdingRows" ? 53 : 71;
        for (int i = 0; i < count; ++i)
            BandNamed(name, firstTop + i * step);
        return *this;
    }
    // Closes the page: the footer at the bottom of the paper.
    Plan& Footer() { return BandNamed("pageFooter", 2187); }
    std::vector<Placed> Done() const { return out_; }

private:
    int page_ = 0;
    std::vector<Placed> out_;
};

struct Case {
    const char* name;
    int holdings;
    int transactions;
    std::vector<Placed> expected;
};

std::vector<Case> Cases()
{
    std::vector<Case> c;

    // Empty tables: one empty row in each section, everything on one page.
    c.push_back({"CustomerBlockOnly", 0, 0,
                 Plan()
                     .Page()
                     .BandNamed("customerBlock", 757)
                     .BandNamed("holdingRows", 1405)
                     .BandNamed("holdingsFooter", 1458)
                     .BandNamed("transactionsHeader", 1514)
                     .BandNamed("transactionRows", 1697)
                     .Footer()
                     .Done()});

    // 13 rows (up to 2094), the gap (to 2150) still fit; the title (183) does not.
    c.push_back({"ThirteenHoldingsNoTransactions", 13, 0,
                 Plan()
                     .Page()
                     .BandNamed("customerBlock", 757)
                     .Rows("holdingRows", 1405, 13)
                     .BandNamed("holdingsFooter", 2094)
                     .Footer()
                     .Page()
                     .BandNamed("transactionsHeader", 757)
                     .BandNamed("transactionRows", 940)
                     .Footer()
                     .Done()});

    // The fourteenth row ends at 2147: the 56-high gap no longer fits, so it
    // opens page 2. The holdings are at end of data by then, and with no
    // transactions the repeated heading stays away.
    c.push_back({"FourteenHoldingsNoTransactions", 14, 0,
                 Plan()
                     .Page()
                     .BandNamed("customerBlock", 757)
                     .Rows("holdingRows", 1405, 14)
                     .Footer()
                     .Page()
                     .BandNamed("holdingsFooter", 757)
                     .BandNamed("transactionsHeader", 813)
                     .BandNamed("transactionRows", 996)
                     .Footer()
                     .Done()});

    // The same break with transactions to come: the move after the last
    // holding set end of data before the gap asked for page 2, so page 2 starts
    // with the repeated heading.
    c.push_back({"FourteenHoldingsWithTransactions", 14, 3,
                 Plan()
                     .Page()
                     .BandNamed("customerBlock", 757)
                     .Rows("holdingRows", 1405, 14)
                     .Footer()
                     .Page()
                     .BandNamed("continuedHeading", 757)
                     .BandNamed("holdingsFooter", 876)
                     .BandNamed("transactionsHeader", 932)
                     .Rows("transactionRows", 1115, 3)
                     .Footer()
                     .Done()});

    // The fifteenth row opens page 2 while holdings remain: no repeated heading.
    c.push_back({"FifteenHoldingsWithTransactions", 15, 2,
                 Plan()
                     .Page()
                     .BandNamed("customerBlock", 757)
                     .Rows("holdingRows", 1405, 14)
                     .Footer()
                     .Page()
                     .BandNamed("holdingRows", 757)
                     .BandNamed("holdingsFooter", 810)
                     .BandNamed("transactionsHeader", 866)
                     .Rows("transactionRows", 1049, 2)
                     .Footer()
                     .Done()});

    // Ten rows and the gap end at 1991; the title fits exactly up to 2174, the
    // first transaction row (71) does not and opens page 2 under the heading.
    c.push_back({"TitleLastOnPageOne", 10, 1,
                 Plan()
                     .Page()
                     .BandNamed("customerBlock", 757)
                     .Rows("holdingRows", 1405, 10)
                     .BandNamed("holdingsFooter", 1935)
                     .BandNamed("transactionsHeader", 1991)
                     .Footer()
                     .Page()
                     .BandNamed("continuedHeading", 757)
                     .BandNamed("transactionRows", 876)
                     .Footer()
                     .Done()});

    // Eleven rows and the gap end at 2044; 2044 + 183 > 2187, so the page
    // breaks just before the transactions title: the new page shows the
    // repeated heading, then the title with its own heading row.
    c.push_back({"BreakJustBeforeTransactionsTitle", 11, 2,
                 Plan()
                     .Page()
                     .BandNamed("customerBlock", 757)
                     .Rows("holdingRows", 1405, 11)
                     .BandNamed("holdingsFooter", 1988)
                     .Footer()
                     .Page()
                     .BandNamed("continuedHeading", 757)
                     .BandNamed("transactionsHeader", 876)
                     .Rows("transactionRows", 1059, 2)
                     .Footer()
                     .Done()});

    // The same break without transactions: the transactions table is at end
    // of data, so the heading is not repeated.
    c.push_back({"BreakJustBeforeTransactionsTitleNoTransactions", 11, 0,
                 Plan()
                     .Page()
                     .BandNamed("customerBlock", 757)
                     .Rows("holdingRows", 1405, 11)
                     .BandNamed("holdingsFooter", 1988)
                     .Footer()
                     .Page()
                     .BandNamed("transactionsHeader", 757)
                     .BandNamed("transactionRows", 940)
                     .Footer()
                     .Done()});

    // Page 1 holds six transaction rows (1697 .. 2052); every further page
    // holds 18 under the repeated heading (876 .. 2083).
    c.push_back({"TransactionsOverSeveralPages", 0, 6 + 18 + 18 + 2,
                 Plan()
                     .Page()
                     .BandNamed("customerBlock", 757)
                     .BandNamed("holdingRows", 1405)
                     .BandNamed("holdingsFooter", 1458)
                     .BandNamed("transactionsHeader", 1514)
                     .Rows("transactionRows", 1697, 6)
                     .Footer()
                     .Page()
                     .BandNamed("continuedHeading", 757)
                     .Rows("transactionRows", 876, 18)
                     .Footer()
                     .Page()
                     .BandNamed("continuedHeading", 757)
                     .Rows("transactionRows", 876, 18)
                     .Footer()
                     .Page()
                     .BandNamed("continuedHeading", 757)
                     .Rows("transactionRows", 876, 2)
                     .Footer()
                     .Done()});

    // Rows that exactly fill page 2 leave no empty page behind.
    c.push_back({"TransactionsFillingPageTwoExactly", 0, 6 + 18,
                 Plan()
                     .Page()
                     .BandNamed("customerBlock", 757)
                     .BandNamed("holdingRows", 1405)
                     .BandNamed("holdingsFooter", 1458)
                     .BandNamed("transactionsHeader", 1514)
                     .Rows("transactionRows", 1697, 6)
                     .Footer()
                     .Page()
                     .BandNamed("continuedHeading", 757)
                     .Rows("transactionRows", 876, 18)
                     .Footer()
                     .Done()});

    // Holdings fill page 2 (26 rows from 757 end at 2135); the gap opens page
    // 3 after end of data, so page 3 carries the repeated heading.
    c.push_back({"HoldingsOverTwoPagesThenTransactions", 14 + 26, 1,
                 Plan()
                     .Page()
                     .BandNamed("customerBlock", 757)
                     .Rows("holdingRows", 1405, 14)
                     .Footer()
                     .Page()
                     .Rows("holdingRows", 757, 26)
                     .Footer()
                     .Page()
                     .BandNamed("continuedHeading", 757)
                     .BandNamed("holdingsFooter", 876)
                     .BandNamed("transactionsHeader", 932)
                     .BandNamed("transactionRows", 1115)
                     .Footer()
                     .Done()});

    // Holdings over two pages, transactions continuing on page 3.
    c.push_back({"HoldingsAndTransactionsBothContinue", 20, 20,
                 Plan()
                     .Page()
                     .BandNamed("customerBlock", 757)
                     .Rows("holdingRows", 1405, 14)
                     .Footer()
                     .Page()
                     .Rows("holdingRows", 757, 6)
                     .BandNamed("holdingsFooter", 1075)
                     .BandNamed("transactionsHeader", 1131)
                     .Rows("transactionRows", 1314, 12)
                     .Footer()
                     .Page()
                     .BandNamed("continuedHeading", 757)
                     .Rows("transactionRows", 876, 8)
                     .Footer()
                     .Done()});
    return c;
}

class PagePlan : public ::testing::TestWithParam<Case> {};

TEST_P(PagePlan, BandsLandOnTheirPagesAndTops)
{
    const Case& c = GetParam();
    Statement s(c.holdings, c.transactions);
    const std::vector<Page> pages = s.Generate();

    EXPECT_EQ(Show(Flatten(pages)), Show(c.expected));

    // Pages are numbered from 1 in the order they are handed over.
    for (size_t i = 0; i < pages.size(); ++i)
        EXPECT_EQ(pages[i].number, int(i) + 1);
}

TEST_P(PagePlan, EveryBandHasItsKind)
{
    const std::map<std::string, BandType> kinds = {
        {"pageHeader", BandType::PageHeader},      {"continuedHeading", BandType::ColumnHeader},
        {"customerBlock", BandType::GroupHeader},  {"holdingRows", BandType::SubDetail},
        {"holdingsFooter", BandType::GroupFooter}, {"transactionsHeader", BandType::GroupHeader},
        {"transactionRows", BandType::SubDetail},  {"pageFooter", BandType::PageFooter},
    };
    const Case& c = GetParam();
    Statement s(c.holdings, c.transactions);
    for (const Page& page : s.Generate()) {
        for (const auto& b : page.bands) {
            const auto it = kinds.find(b.band);
            ASSERT_NE(it, kinds.end()) << b.band;
            EXPECT_EQ(int(b.type), int(it->second)) << "page " << page.number << " " << b.band;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Statement, PagePlan, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Every holding and transaction row prints once, in file order.
TEST(PagePlanRows, EachRowPrintsOnceInFileOrder)
{
    Statement s(17, 30);
    std::vector<std::string> holdingNames, transactionDates;
    // The rows' drawn texts: the holdings' fund names and the transactions'
    // dates (each field's value ends in "_" and its number).
    const std::string nameEnd = "_" + std::to_string(orv::HoldingField::FundName);
    const std::string dateEnd = "_" + std::to_string(orv::TransactionField::Date);
    const auto endsIn = [](const std::string& t, const std::string& end) {
        return t.size() > end.size() && t.compare(t.size() - end.size(), end.size(), end) == 0;
    };
    for (const Page& page : s.Generate()) {
        for (const auto& p : page.prims) {
            if (p.kind != orv::Primitive::Text)
                continue;
            const std::string t = p.text.toStdString();
            if (endsIn(t, nameEnd) && t[0] == 'h')
                holdingNames.push_back(t);
            if (endsIn(t, dateEnd) && t[0] == 't')
                transactionDates.push_back(t);
        }
    }
    ASSERT_EQ(holdingNames.size(), 17u);
    ASSERT_EQ(transactionDates.size(), 30u);
    for (int i = 0; i < 17; ++i)
        EXPECT_EQ(holdingNames[size_t(i)], "h" + std::to_string(i) + nameEnd);
    for (int i = 0; i < 30; ++i)
        EXPECT_EQ(transactionDates[size_t(i)], "t" + std::to_string(i) + dateEnd);
}

// A second run of the same report object (a print from the preview window)
// builds new tables and gives the same plan.
TEST(PagePlanRerun, SecondGenerationGivesTheSamePlan)
{
    Statement s(15, 25);
    const std::string first = Show(Flatten(s.Generate()));
    const std::string second = Show(Flatten(s.Generate()));
    EXPECT_EQ(second, first);
    EXPECT_NE(first.find("p3 "), std::string::npos) << "the case is meant to span three pages";
}

} // namespace
