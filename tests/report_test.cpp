// The statement report's preparation: period captions, the customer block,
// line fitting into labels, the two-line cells and the repeated heading rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <tuple>
#include <utility>

#include "platform/data/Bytes.h"
#include "platform/data/LineStore.h"
#include "platform/engine/MeasureBox.h"
#include "report/LineFitting.h"
#include "report/StatementLayout.h"
#include "report/StatementReport.h"
#include "support/E2e.h"

using namespace orv;

namespace {

std::string G(const char* utf8) { return ToGbk(QString::fromUtf8(utf8)); }

// A customer record of `count` fields in all with the given values; the
// fields it has no value for hold "x<n>", so a value taken from the wrong
// field shows.
std::string Customer(const std::string& address, const std::string& name, const std::string& account,
                     const std::string& agency, const std::string& phone, const std::string& mail, int count = 18)
{
    e2e::FieldValues values;
    for (int n = 2; n <= count; ++n)
        values.emplace_back(n, "x" + std::to_string(n));
    const e2e::FieldValues given = {{CustomerField::Address, address},     {CustomerField::Name, name},
                                    {CustomerField::FundAccount, account}, {CustomerField::Agency, agency},
                                    {CustomerField::Phone, phone},         {CustomerField::Email, mail}};
    for (const auto& value : given)
        if (value.first <= count)
            values.push_back(value);
    return e2e::RecordLine(1, count, values);
}

// The display lines of text in a measuring box of the test's own.
std::vector<std::string> Measure(std::string_view text, int width)
{
    static orv::MeasureBox box;
    return orv::MeasureLines(box, text, width);
}

// The report's controls and bands, reached by the names it gives them.
const std::string& Caption(const StatementReport& report, const char* label)
{
    return dynamic_cast<const Label&>(*report.ControlNamed(label)).caption;
}
FieldText& Text(const StatementReport& report, const char* name)
{
    return dynamic_cast<FieldText&>(*report.ControlNamed(name));
}
DetailBand& Rows(const StatementReport& report, const char* band)
{
    return dynamic_cast<DetailBand&>(*report.BandNamed(band));
}
// A two-line cell control's print handler on `value`, as a print gives it:
// the text the control shows, or nothing when it is left out.
std::optional<std::string> PrintCell(const StatementReport& report, const char* name, const std::string& value)
{
    return Text(report, name).shows(value);
}

struct Prepared {
    LineStore lines;
    StatementReport report;

    explicit Prepared(const std::string& start, const std::string& end, const std::vector<std::string>& records)
    {
        std::string text = "1\r\n0\r\n" + start + "\r\n" + end + "\r\n";
        for (const auto& r : records)
            text += r + "\r\n";
        lines.SetText(text);
        report.SetJob(JobOf(lines, {}));
    }

    void Prepare() { EXPECT_TRUE(report.BeforePrint()) << "the preparation never cancels the run"; }
};

TEST(Preparation, PeriodCaptionsKeepTheTextsAsWrittenAndSurviveASecondPreparation)
{
    struct Case {
        std::string start, end;
    };
    const Case cases[] = {
        {"2026-01-01", "2026-06-30"},
        {" 2026-01-01 ", "\t2026-06-30  "}, // the period lines are not trimmed
        {"50%", "%s%d%%"},                  // percent signs print as themselves
        {"", ""},
    };
    for (const Case& c : cases) {
        Prepared p(c.start, c.end, {Customer("a", "%s" + G("先生"), "1", "b", "2", "m")});
        for (int run = 0; run < 2; ++run) { // a print from the preview prepares again
            p.Prepare();
            EXPECT_EQ(Caption(p.report, "periodLine"),
                      G("如下是您") + c.start + G("到") + c.end + G("的账单信息，请您查阅。"));
            EXPECT_EQ(Caption(p.report, "balanceTitle"), G("账户余额(截止至") + c.end + G(")："));
            EXPECT_EQ(Caption(p.report, "transactionsTitle"), G("交易明细(") + c.start + G("至") + c.end + G(")："));
            EXPECT_EQ(Caption(p.report, "greeting"), G("尊敬的%s先生，您好！"));
        }
    }
}

TEST(Preparation, CustomerBlockTakesItsFieldsFromTheFirstCustomerRecord)
{
    const std::string longName = G("示例智慧城市科技发展研究院有限公司第一分公司"); // more than one line at 230
    const std::string account(40, '8');                                             // never split, however long
    Prepared p("s", "e",
               {"\"2\",\"h\"", Customer(G("示例路1号"), longName, account, G("示例银行"), "0571-1", "a@b.c"),
                Customer("later", "later", "later", "later", "later", "later")});
    p.Prepare();
    EXPECT_EQ(Caption(p.report, "greeting"), G("尊敬的") + longName + G("，您好！"))
        << "the greeting has the whole name";
    EXPECT_EQ(Caption(p.report, "customerNameValue") + Caption(p.report, "customerNameLowerLine"), longName);
    EXPECT_FALSE(Caption(p.report, "customerNameLowerLine").empty());
    EXPECT_EQ(Caption(p.report, "customerNameValue"), Measure(longName, 230)[0]);
    EXPECT_EQ(Caption(p.report, "fundAccountValue"), account);
    EXPECT_EQ(Caption(p.report, "phoneValue"), "0571-1");
    EXPECT_EQ(Caption(p.report, "addressValue"), G("示例路1号"));
    EXPECT_EQ(Caption(p.report, "addressLowerLine"), "");
    EXPECT_EQ(Caption(p.report, "agencyValue"), G("示例银行"));
    EXPECT_EQ(Caption(p.report, "emailValue"), "a@b.c");
}

TEST(Preparation, MissingOrShortCustomerRecordsLeaveTheBlockEmptyOrPartial)
{
    {
        // No customer record: nothing of line 0 ("1") is read as one.
        Prepared p("s", "e", {"\"2\",\"h\"", "\"3\",\"t\""});
        p.Prepare();
        for (const char* label : {"customerNameValue", "fundAccountValue", "phoneValue", "addressValue", "emailValue"})
            EXPECT_EQ(Caption(p.report, label), "") << label;
        EXPECT_EQ(Caption(p.report, "greeting"), G("尊敬的，您好！"));
    }
    {
        // Twelve fields: the name, address, account and agency show; the rest stay empty.
        Prepared p("s", "e", {Customer("addr", "name", "acct", "agency", "phone", "mail", 12)});
        p.Prepare();
        EXPECT_EQ(Caption(p.report, "customerNameValue"), "name");
        EXPECT_EQ(Caption(p.report, "addressValue"), "addr");
        EXPECT_EQ(Caption(p.report, "fundAccountValue"), "acct");
        EXPECT_EQ(Caption(p.report, "agencyValue"), "agency");
        EXPECT_EQ(Caption(p.report, "phoneValue"), "");
        EXPECT_EQ(Caption(p.report, "emailValue"), "");
    }
    {
        // A second preparation clears what the first placed.
        Prepared p("s", "e", {Customer("addr", "name", "acct", "agency", "phone", "mail")});
        p.Prepare();
        p.lines.SetText("1\r\n0\r\ns\r\ne\r\n");
        p.report.SetJob(JobOf(p.lines, {}));
        p.Prepare();
        EXPECT_EQ(Caption(p.report, "customerNameValue"), "");
        EXPECT_EQ(Caption(p.report, "phoneValue"), "");
    }
}

TEST(LineFitting, FitToLabelsGivesLinesToFirstThenSecondLabel)
{
    StatementReport report;
    Label first("first"), second("second");
    const std::string shortText = G("张三");
    const std::string threeLines =
        G("示例市示例区示例街道示例社区示例小区示例楼示例单元示例室示例市示例区示例街道示例社区示例小"
          "区示例楼示例单元示例室");
    ASSERT_GE(Measure(threeLines, 120).size(), 3u);

    first.caption = "old";
    second.caption = "";
    report.FitToLabels(shortText, 230, &first, &second);
    EXPECT_EQ(first.caption, shortText);
    EXPECT_EQ(second.caption, "") << "a label that gets no line keeps its caption";

    second.caption = "kept";
    report.FitToLabels("", 230, &first, &second);
    EXPECT_EQ(first.caption, "") << "an empty text gives one empty line";
    EXPECT_EQ(second.caption, "kept");

    report.FitToLabels(threeLines, 120, &first, &second);
    const auto lines = Measure(threeLines, 120);
    EXPECT_EQ(first.caption, lines[0]);
    EXPECT_EQ(second.caption, lines[1]);
    EXPECT_NE(first.caption + second.caption, threeLines) << "the third line is dropped";

    // The report measures in the box it is lent (the launcher's measureBox), which keeps the latest text.
    orv::MeasureBox lent;
    report.SetMeasureBox(lent);
    report.FitToLabels(shortText, 230, &first, &second);
    EXPECT_EQ(lent.Width(), 230);
    ASSERT_EQ(lent.Count(), 1);
    EXPECT_EQ(lent.Line(0), shortText);
}

// The launcher warms its measuring box up before the job runs by measuring a
// digit and a Chinese character at a width of its own, which loads the faces
// the box measures in. The width it does that at must change nothing the
// report fits into lines afterwards: the statement prints the same texts in
// the same places as with a box never used, whatever width (with room for
// both characters) the warm-up took.
TEST(LineFitting, WarmUpAtAnyWidthFitsTheSameLines)
{
    const std::string warmUpText = G("0中");
    const std::string longAddress = G("示例市示例区示例街道示例社区示例小区示例楼示例单元示例室");
    const std::string longName = G("示例智慧城市科技发展研究院有限公司第一分公司");
    const std::string longAgency = G("示例证券股份有限公司示例分公司");
    const std::string longMail = "someone.with.a.long.address@example-mail-server.example.com";
    const std::string fundName = G("示例稳健收益债券型证券投资基金A类");
    const std::string kind = G("基金转换转出确认");
    const std::vector<std::string> records = {
        Customer(longAddress, longName, "1234567890", longAgency, "010-12345678", longMail),
        e2e::HoldingLine({{HoldingField::FundName, fundName}}),
        e2e::TransactionLine({{TransactionField::FundName, fundName}, {TransactionField::Kind, kind}}),
    };
    // Every text printed, with where it starts.
    const auto printed = [&](orv::MeasureBox& box) {
        Prepared p("2026-01-01", "2026-06-30", records);
        p.report.SetMeasureBox(box);
        std::vector<std::tuple<double, double, QString>> texts;
        EXPECT_TRUE(p.report.Generate([&](Page&& page) {
            for (const Primitive& prim : page.prims)
                if (prim.kind == Primitive::Text)
                    texts.emplace_back(prim.rect.x(), prim.rect.y(), prim.text);
        }));
        return texts;
    };
    orv::MeasureBox unused;
    const auto expected = printed(unused);
    // The values take more than a line: a warm-up that left its mark would show.
    for (const auto& [text, width] : {std::pair{longAddress, kAddressLines.width},
                                      {longName, kCustomerNameLines.width},
                                      {longAgency, kAgencyLines.width},
                                      {longMail, kEmailLines.width}})
        ASSERT_GE(Measure(text, width).size(), 2u) << text;

    // From the narrowest width that holds both characters on a line to far
    // wider than the page.
    int narrowest = 0;
    for (int width = 1; width < 200 && !narrowest; ++width)
        narrowest = Measure(warmUpText, width).size() == 1 ? width : 0;
    ASSERT_GT(narrowest, 0);
    for (const int width : {narrowest, narrowest + 1, 120, 232, 500, 2000}) {
        SCOPED_TRACE(width);
        orv::MeasureBox box; // keeps the warm-up's width and even its text
        EXPECT_EQ(MeasureLines(box, warmUpText, width), std::vector<std::string>{warmUpText});
        EXPECT_EQ(printed(box), expected);
    }
}

TEST(TwoLineCells, ShowTheTextOnceOrOnTwoLines)
{
    Prepared p("s", "e", {});
    auto& r = p.report;
    struct Case {
        std::string text;
        size_t lines; // display lines at the measuring width
    };
    const std::string one = G("示例货币基金");
    const std::string two = G("示例稳健收益债券型证券投资基金A类");
    const std::string three = G("示例稳健收益债券型证券投资基金示例稳健收益债券型证券投资基金示例");
    for (const Case& c : {Case{one, 1}, Case{two, 2}, Case{three, 3}}) {
        const auto measured = Measure(c.text, 170);
        ASSERT_EQ(measured.size(), c.lines) << c.text;
        const auto single = PrintCell(r, "fundNameLine", c.text);
        const auto upper = PrintCell(r, "fundNameUpperLine", c.text);
        const auto lower = PrintCell(r, "fundNameLowerLine", c.text);
        if (c.lines == 1) {
            EXPECT_EQ(single, c.text);
            EXPECT_EQ(upper, std::nullopt);
            EXPECT_EQ(lower, std::nullopt);
        } else {
            EXPECT_EQ(single, std::nullopt);
            EXPECT_EQ(upper, measured[0]);
            EXPECT_EQ(lower, measured[1]);
        }
    }
    // The fund-name cell prints 152 wide.
    for (const char* name : {"fundNameLine", "fundNameUpperLine", "fundNameLowerLine"})
        EXPECT_EQ(Text(r, name).width, 152) << name;
    // The transaction type measures at 87 and prints 69 wide.
    const std::string kind = G("基金转换转出确认");
    const auto measured = Measure(kind, 87);
    ASSERT_EQ(measured.size(), 2u);
    EXPECT_EQ(PrintCell(r, "kindLine", kind), std::nullopt);
    EXPECT_EQ(PrintCell(r, "kindUpperLine", kind), measured[0]);
    EXPECT_EQ(PrintCell(r, "kindLowerLine", kind), measured[1]);
    EXPECT_EQ(Text(r, "kindUpperLine").width, 69);
}

TEST(RepeatedHeading, PrintsOnlyWhenHoldingsAreDoneAndTransactionsRemain)
{
    struct Case {
        int holdings, transactions;
        int holdingMoves, transactionMoves; // rows walked past before the page starts
        bool prints;
    };
    const Case cases[] = {
        {2, 2, 0, 0, false},                      // holdings remain
        {2, 2, 2, 0, true},                       // holdings done, transactions remain
        {2, 2, 2, 1, true},  {2, 2, 2, 2, false}, // both done
        {0, 2, 0, 0, true},                       // no holdings at all
        {2, 0, 2, 0, false},                      // no transactions at all
    };
    for (const Case& c : cases) {
        std::vector<std::string> records;
        for (int i = 0; i < c.holdings; ++i)
            records.push_back("\"2\",\"h\"");
        for (int i = 0; i < c.transactions; ++i)
            records.push_back("\"3\",\"t\"");
        Prepared p("s", "e", records);
        p.Prepare();
        orv::RowsPrinted printed;
        printed.Set(Rows(p.report, "holdingRows"), std::size_t(c.holdingMoves));
        printed.Set(Rows(p.report, "transactionRows"), std::size_t(c.transactionMoves));
        const bool print = p.report.BandNamed("continuedHeading")->printsHere(printed);
        EXPECT_EQ(print, c.prints) << c.holdings << " " << c.transactions << " " << c.holdingMoves << " "
                                   << c.transactionMoves;
    }
}

TEST(Release, FreesTheTablesAndUnbindsTheirControls)
{
    Prepared p("s", "e", {"\"2\",\"h\"", "\"3\",\"t\""});
    p.Prepare();
    ASSERT_NE(Rows(p.report, "holdingRows").Rows(), nullptr);
    ASSERT_NE(Rows(p.report, "transactionRows").Rows(), nullptr);
    EXPECT_EQ(Rows(p.report, "holdingRows").Rows()->RowCount(), 1u);
    EXPECT_EQ(Rows(p.report, "transactionRows").Rows()->RowCount(), 1u);
    const auto& rowControls = Rows(p.report, "transactionRows").controls;
    EXPECT_NE(std::find(rowControls.begin(), rowControls.end(), &Text(p.report, "transactionAgency")),
              rowControls.end());
    EXPECT_EQ(Text(p.report, "transactionAgency").field, TransactionField::Agency);
    p.report.AfterPrint();
    EXPECT_EQ(Rows(p.report, "holdingRows").Rows(), nullptr);
    EXPECT_EQ(Rows(p.report, "transactionRows").Rows(), nullptr);
}

} // namespace
