// Replays the statement fuzz target's kept inputs through the very code the
// target runs, and checks that the target's page-plan checks really catch
// broken plans. Kept inputs are the seed jobs (fuzz/seeds) and the inputs in
// tests/fuzz_regressions: "cov-*" files are small fuzzer-made inputs that
// together reach every branch the fuzzing runs reached beyond the seeds; an
// input that once broke a run is kept there as "crash-*" and fails here
// until the fault is fixed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Each test program is one source file, so the target's read-back comes in here too.
#include "fuzz/PdfReadBack.cpp"
#define ORVANE_FUZZ_REPLAY
#include "fuzz/statement_fuzz.cpp"

namespace {

namespace fs = std::filesystem;

const fs::path kSourceDir = ORVANE_SOURCE_DIR;

std::string ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

statement_fuzz::FuzzRunResult RunInput(const std::string& input,
                                       const std::function<void(const orv::Page&)>& observe = {})
{
    return statement_fuzz::RunStatementInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size(),
                                             observe);
}

// ---------------------------------------------------------------- every kept input

std::vector<fs::path> KeptInputs()
{
    std::vector<fs::path> files;
    for (const char* dir : {"fuzz/seeds", "tests/fuzz_regressions"}) {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(kSourceDir / dir, ec)) {
            if (entry.is_regular_file() && entry.path().filename().string()[0] != '.')
                files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::string TestName(const testing::TestParamInfo<fs::path>& info)
{
    std::string name = info.param.parent_path().filename().string() + "_" + info.param.filename().string();
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    }
    return name;
}

class KeptInput : public testing::TestWithParam<fs::path> {};

TEST_P(KeptInput, RunsWithEveryCheckHolding)
{
    const std::string input = ReadBytes(GetParam());
    ASSERT_GE(input.size(), 2u) << GetParam();
    ASSERT_LE(input.size(), statement_fuzz::kMaxInputBytes) << "the fuzz target would skip this input";
    const statement_fuzz::FuzzRunResult result = RunInput(input);
    EXPECT_EQ(result.failure, "") << GetParam();
    // A run either lays out pages, and then has its document, or fails its preparation.
    EXPECT_NE(result.pages == 0, result.error.empty()) << result.error;
    EXPECT_EQ(result.pdf.isEmpty(), result.pages == 0);
}

INSTANTIATE_TEST_SUITE_P(FuzzInputs, KeptInput, testing::ValuesIn(KeptInputs()), TestName);

TEST(FuzzSeeds, ReachTheirIntendedOutcome)
{
    // Each seed stands for a kind of job; the target is worth little if a seed
    // no longer gets there (say the records are not read at all).
    struct Case {
        const char* file;
        int holdings;
        int transactions;
        int pages;
        std::string error;
    };
    const Case cases[] = {
        {"example-print.job", 5, 30, 3, ""},
        {"holdings-0.job", 0, 3, 1, ""},
        {"holdings-14.job", 14, 3, 2, ""},
        {"holdings-15.job", 15, 2, 2, ""},
        {"short-customer.job", 0, 0, 1, ""},
        {"pipe-apostrophe-lf.job", 1, 1, 1, ""},
        {"at-qualifier-cr.job", 1, 1, 1, ""},
        {"fields-41.job", 1, 1, 0, "mdtTemp3: Field 'c_col41' not found"},
        // The 41-field transaction line is longer than a line reads back, so
        // it keeps fewer fields; the 45-field holding after it fails.
        {"long-record.job", 1, 1, 0, "mdtTemp2: Field 'c_col41' not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const statement_fuzz::FuzzRunResult r = RunInput(ReadBytes(kSourceDir / "fuzz/seeds" / c.file));
        EXPECT_EQ(r.failure, "");
        EXPECT_EQ(r.holdings, c.holdings);
        EXPECT_EQ(r.transactions, c.transactions);
        EXPECT_EQ(r.pages, c.pages);
        EXPECT_EQ(r.error, c.error);
    }
}

TEST(FuzzInput, OptionBytesGetTheLauncherDefaults)
{
    using statement_fuzz::OptionsFromBytes;
    EXPECT_EQ(OptionsFromBytes(0x00, 'x').separator, ',');
    EXPECT_EQ(OptionsFromBytes(0x20, 'x').separator, ',');
    EXPECT_EQ(OptionsFromBytes(0x21, 'x').separator, '!');
    EXPECT_EQ(OptionsFromBytes(0xA1, 'x').separator, '\xA1');
    EXPECT_EQ(OptionsFromBytes('x', 0x09).qualifier, '"');
    EXPECT_EQ(OptionsFromBytes('x', '@').qualifier, '"');
    EXPECT_EQ(OptionsFromBytes('x', '\'').qualifier, '\'');
    EXPECT_EQ(OptionsFromBytes('x', 'a').qualifier, 'a');
}

TEST(FuzzInput, TooShortOrTooLongInputsAreSkipped)
{
    const std::string job = ReadBytes(kSourceDir / "fuzz/seeds" / "holdings-0.job");
    for (const std::string& input :
         {std::string(), std::string(","), job + std::string(statement_fuzz::kMaxInputBytes - job.size() + 1, 'x')}) {
        const statement_fuzz::FuzzRunResult r = RunInput(input);
        EXPECT_EQ(r.failure, "");
        EXPECT_EQ(r.pages, 0) << input.size();
    }
    // The largest input still runs.
    const statement_fuzz::FuzzRunResult r =
        RunInput(job + std::string(statement_fuzz::kMaxInputBytes - job.size(), '\n'));
    EXPECT_EQ(r.failure, "");
    EXPECT_EQ(r.pages, 1);
}

// ---------------------------------------------------------------- the checks catch broken plans

// The pages of a run of 14 holdings and 3 transactions: page 1 holds the
// customer block and the 14 holding rows; page 2 the repeated heading, the
// gap, the title and the transaction rows.
std::vector<orv::Page> FourteenHoldingsPages(statement_fuzz::FuzzRunResult& result)
{
    std::vector<orv::Page> pages;
    result = RunInput(ReadBytes(kSourceDir / "fuzz/seeds" / "holdings-14.job"),
                      [&](const orv::Page& page) { pages.push_back(page); });
    return pages;
}

std::string Recheck(const std::vector<orv::Page>& pages, int holdings, int transactions)
{
    statement_fuzz::PlanCheck check(statement_fuzz::Report(), holdings, transactions);
    for (const orv::Page& page : pages)
        check.Page(page);
    check.Finish();
    return check.Failure();
}

std::string Name(const orv::Band* band) { return band->name; }

TEST(FuzzPlanCheck, CatchesEachKindOfBrokenPlan)
{
    statement_fuzz::FuzzRunResult result;
    const std::vector<orv::Page> good = FourteenHoldingsPages(result);
    ASSERT_EQ(result.failure, "");
    ASSERT_EQ(good.size(), 2u);
    ASSERT_EQ(good[1].bands.size(), 8u); // banner, heading, gap, title, 3 rows, footer
    EXPECT_EQ(Recheck(good, 14, 3), "");

    const orv::StatementReport& report = statement_fuzz::Report();
    struct Case {
        const char* name;
        std::function<void(std::vector<orv::Page>&)> breakIt;
        const char* caught; // the check that must report it
        int holdings = 14;
        int transactions = 3;
    };
    const Case cases[] = {
        {"page numbers skip", [](auto& p) { p[1].number = 3; }, "page numbers go 1, 2, 3"},
        {"no pages at all", [](auto& p) { p.clear(); }, "at least one page"},
        {"footer one tenth high", [](auto& p) { p[0].bands.back().top = 2186; }, "page footer at 2187"},
        {"footer missing", [](auto& p) { p[1].bands.pop_back(); }, "page footer at 2187"},
        {"banner missing", [](auto& p) { p[1].bands.erase(p[1].bands.begin()); }, "starts with the banner"},
        {"banner not at the top", [](auto& p) { p[0].bands.front().top = 1; }, "starts with the banner at 0"},
        {"last holding row ends below the body", [](auto& p) { p[0].bands[p[0].bands.size() - 2].top = 2187 - 53 + 1; },
         "ends by 2187"},
        {"bands out of order on the page", [](auto& p) { std::swap(p[1].bands[2].top, p[1].bands[3].top); },
         "lies below the band before it"},
        {"gap and title swapped",
         [](auto& p) {
             std::swap(p[1].bands[2].band, p[1].bands[3].band);
             std::swap(p[1].bands[2].type, p[1].bands[3].type);
         },
         "order of the body bands"},
        {"a transaction row lost", [](auto& p) { p[1].bands.erase(p[1].bands.begin() + 6); },
         "every body band printed"},
        {"repeated heading missing", [](auto& p) { p[1].bands.erase(p[1].bands.begin() + 1); },
         "repeated heading there exactly when"},
        {"repeated heading on page 1",
         [&](auto& p) {
             p[0].bands.insert(p[0].bands.begin() + 1, orv::BandPrint{Name(report.BandNamed("continuedHeading")),
                                                                      orv::BandType::ColumnHeader, 700});
         },
         "repeated heading not on page 1"},
        {"a page footer inside the page",
         [&](auto& p) {
             p[0].bands.insert(p[0].bands.begin() + 2,
                               orv::BandPrint{Name(report.BandNamed("pageFooter")), orv::BandType::PageFooter, 1000});
         },
         "page footer only at the bottom"},
        {"a banner inside the page",
         [&](auto& p) {
             p[0].bands.insert(p[0].bands.begin() + 2,
                               orv::BandPrint{Name(report.BandNamed("pageHeader")), orv::BandType::PageHeader, 1000});
         },
         "banner only at the top"},
        {"a band of another type", [](auto& p) { p[1].bands[2].type = orv::BandType::SubDetail; },
         "has its band's type"},
        {"an unknown band", [](auto& p) { p[1].bands[2].band = "noSuchBand"; }, "is a band of the report"},
        // The same pages, told of other record counts.
        {"more holding rows than holdings", [](auto&) {}, "order of the body bands", 13, 3},
        {"fewer transaction rows than transactions", [](auto&) {}, "every body band printed", 14, 4},
        {"no transactions, yet the heading repeats", [](auto&) {}, "repeated heading there exactly when", 14, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<orv::Page> pages = good;
        c.breakIt(pages);
        const std::string failure = Recheck(pages, c.holdings, c.transactions);
        EXPECT_NE(failure.find(c.caught), std::string::npos) << failure;
    }
}

TEST(FuzzPdfCheck, CatchesDocumentsThatDoNotReadBackClean)
{
    statement_fuzz::FuzzRunResult result;
    FourteenHoldingsPages(result);
    ASSERT_EQ(result.failure, "");
    const QByteArray good = result.pdf;
    ASSERT_TRUE(good.startsWith("%PDF-")) << good.left(16).toStdString();
    EXPECT_EQ(statement_fuzz::PdfFailure(good, 2), "");

    QByteArray offsetsOff = good;
    offsetsOff.insert(offsetsOff.indexOf("obj") - 4, "\n"); // every later object one byte late
    struct Case {
        const char* name;
        QByteArray file;
        int pages;
        const char* caught;
    };
    const Case cases[] = {
        {"a page more laid out than written", good, 3, "has 2 pages, 3 were laid out"},
        {"the end cut off", good.left(good.size() * 2 / 3), 2, "does not read back"},
        {"objects not where the table says", offsetsOff, 2, "warnings"},
        {"no PDF at all", QByteArray("not a document"), 1, "does not read back"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string failure = statement_fuzz::PdfFailure(c.file, c.pages);
        EXPECT_NE(failure.find(c.caught), std::string::npos) << failure;
    }
}

} // namespace
