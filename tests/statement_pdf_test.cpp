// The printed statement read back word by word: jobs written here go through
// the program and a private print server, and the captured PDF shows where
// each text landed.
//
// Coordinates: pdftotext gives points (1/72 inch) from the page's top-left
// corner; the layout is in pixels of 1/96 inch, bands stack in whole tenths
// of a millimetre. A text hangs from the top of its box, so the top of its
// word box lies at the box top or a little below it.
#include <gtest/gtest.h>

#include <QImage>
#include <QStringEncoder>
#include <QRectF>
#include <QString>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "platform/data/Bytes.h"
#include "platform/data/Gbk.h"
#include "support/E2e.h"
#include "support/PdfChecks.h"

namespace {

using namespace orv::e2e;

constexpr int kRunTimeoutMs = 60000;
constexpr int kPrintTimeoutMs = 60000;

// ---------------------------------------------------------------------------
// Page geometry

double PtToPx(double pt) { return pt * 96.0 / 72.0; }
double TenthsToPx(double tenths) { return tenths * 96.0 / 254.0; }

// Band heights as pages are composed: whole tenths of a millimetre.
constexpr int kPageHeader = 757;        // 286 px
constexpr int kColumnHeader = 119;      // 45 px, repeated transaction headings
constexpr int kCustomerBand = 648;      // 245 px
constexpr int kHoldingRow = 53;         // 20 px
constexpr int kHoldingsGap = 56;        // 21 px
constexpr int kTransactionsTitle = 183; // 69 px
constexpr int kTransactionRow = 71;     // 27 px

constexpr double kCustomerTop = kPageHeader; // in tenths, page 1

double Top(const Word& w) { return PtToPx(w.yMin); }
double Left(const Word& w) { return PtToPx(w.xMin); }
double Right(const Word& w) { return PtToPx(w.xMax); }
double Centre(const Word& w) { return (Left(w) + Right(w)) / 2; }

// The word's top sits on its box top, or up to 2 px below it.
::testing::AssertionResult HangsFrom(const Word& w, double boxTopPx)
{
    const double top = Top(w);
    if (top >= boxTopPx - 0.5 && top <= boxTopPx + 2.0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "\"" << w.text << "\" has its top at " << top << " px, its box top is "
                                         << boxTopPx << " px";
}

// ---------------------------------------------------------------------------
// Job files

struct Customer {
    std::string address;
    std::string name;
    std::string account;
    std::string agency;
    std::string phone;
    std::string email;
};

std::string CustomerRecord(const Customer& c)
{
    // Fields the statement does not show hold values too (2 and 18).
    return CustomerLine({{2, "C0001"},
                         {CustomerField::Address, c.address},
                         {CustomerField::Name, c.name},
                         {CustomerField::FundAccount, c.account},
                         {CustomerField::Agency, c.agency},
                         {CustomerField::Phone, c.phone},
                         {CustomerField::Email, c.email},
                         {18, "end"}});
}

struct Holding {
    std::string name;
    std::string code;
    std::string shares;
    std::string nav;
    std::string value;
    std::string method;
    std::string agency;
};

std::string HoldingRecord(const Holding& h)
{
    return HoldingLine({{HoldingField::FundCode, h.code},
                        {HoldingField::FundName, h.name},
                        {HoldingField::DividendMethod, h.method},
                        {HoldingField::Shares, h.shares},
                        {HoldingField::NetValue, h.nav},
                        {HoldingField::MarketValue, h.value},
                        {HoldingField::Agency, h.agency}});
}

struct Transaction {
    std::string name;
    std::string type;
    std::string date;
};

std::string TransactionRecord(const Transaction& t)
{
    return TransactionLine(
        {{TransactionField::Date, t.date}, {TransactionField::Kind, t.type}, {TransactionField::FundName, t.name}});
}

// A statement job that prints: job kind, output, the period lines as given,
// then the records.
std::string PrintJob(const std::string& start, const std::string& end, const std::vector<std::string>& records)
{
    std::string job = "1\r\n0\r\n" + start + "\r\n" + end + "\r\n";
    for (const auto& r : records)
        job += r + "\r\n";
    return job;
}

Customer PlainCustomer()
{
    return {Gbk("北京市西城区金融大街1号"), Gbk("张三"), "880012345678", Gbk("示例银行"), "010-12345678",
            "zhangsan@example.com"};
}

// ---------------------------------------------------------------------------
// Words

// Literals in this file are UTF-8, as pdftotext gives its words.
std::string Utf8(const char* s) { return s; }

// Drops the replacement marks a cut double-byte character prints as.
std::string WithoutCutMark(std::string text)
{
    static const std::string kMark = "\xEF\xBF\xBD"; // U+FFFD
    while (text.size() >= kMark.size() && text.compare(text.size() - kMark.size(), kMark.size(), kMark) == 0)
        text.erase(text.size() - kMark.size());
    return text;
}

bool StartsWith(const std::string& text, const std::string& prefix)
{
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

bool EndsWith(const std::string& text, const std::string& suffix)
{
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The words of one page whose top lies in [fromPx, toPx) and whose middle lies
// in [leftPx, rightPx), left to right.
std::vector<Word> WordsIn(const std::vector<Word>& words, int page, double fromPx, double toPx, double leftPx = 0,
                          double rightPx = 1e9)
{
    std::vector<Word> found;
    for (const auto& w : words) {
        if (w.page == page && Top(w) >= fromPx && Top(w) < toPx && Centre(w) >= leftPx && Centre(w) < rightPx)
            found.push_back(w);
    }
    std::sort(found.begin(), found.end(), [](const Word& a, const Word& b) {
        return std::abs(a.yMin - b.yMin) > 0.5 ? a.yMin < b.yMin : a.xMin < b.xMin;
    });
    return found;
}

// The words of the line whose box top is boxTopPx (tops within 0..3 px of it).
std::vector<Word> LineAt(const std::vector<Word>& words, int page, double boxTopPx, double leftPx = 0,
                         double rightPx = 1e9)
{
    return WordsIn(words, page, boxTopPx - 1, boxTopPx + 3, leftPx, rightPx);
}

std::string Texts(const std::vector<Word>& words)
{
    std::string all;
    for (const auto& w : words)
        all += "[" + w.text + "] at " + std::to_string(Left(w)) + "," + std::to_string(Top(w)) + " px\n";
    return all;
}

// The text of one line put back together: words that touch are joined, a
// wider gap counts as a blank (pdftotext also splits words where the font
// changes, as between Chinese and Latin letters).
std::string Joined(const std::vector<Word>& line)
{
    std::string text;
    for (size_t i = 0; i < line.size(); ++i) {
        if (i > 0 && Left(line[i]) - Right(line[i - 1]) > 2)
            text += ' ';
        text += line[i].text;
    }
    return text;
}

bool Contains(const std::vector<Word>& words, const std::string& piece)
{
    return std::any_of(words.begin(), words.end(),
                       [&](const Word& w) { return w.text.find(piece) != std::string::npos; });
}

// One page (counted from 0) rendered at 96 dpi, so one image pixel is one
// layout pixel; grey levels.
QImage RenderPage(const std::string& pdf, int page)
{
    const std::string prefix = MakeTempDir() + "/page";
    const std::string number = std::to_string(page + 1);
    const RunResult run = RunProgram(
        "pdftoppm", {"-r", "96", "-gray", "-png", "-singlefile", "-f", number, "-l", number, pdf, prefix}, {}, 60000);
    if (run.exitCode != 0)
        return {};
    return QImage(QString::fromStdString(prefix + ".png")).convertToFormat(QImage::Format_Grayscale8);
}

// Dark pixels inside a rectangle of layout pixels: text that shows, as
// opposed to text painted over by a white box.
int Ink(const QImage& image, const QRectF& area)
{
    const QRect r = area.toAlignedRect().intersected(image.rect());
    int dark = 0;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const uchar* line = image.constScanLine(y);
        for (int x = r.left(); x <= r.right(); ++x)
            dark += line[x] < 128 ? 1 : 0;
    }
    return dark;
}

// ---------------------------------------------------------------------------
// Printing through the private print server

struct Printed {
    std::string pdf;
    int pages = 0;
    std::vector<Word> words;
};

class StatementPdf : public PrintServerSuite<true> {
protected:
    // Prints the job; the program must succeed, delete the job file and leave
    // exactly one new captured document.
    void Print(const std::string& job, Printed& out)
    {
        const size_t before = cups_->CapturedPdfs().size();
        const std::string path = WriteTempFile(job);
        ASSERT_FALSE(path.empty());
        const RunResult run = RunOrvane({path}, cups_->Env(), kRunTimeoutMs);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_FALSE(FileExists(path)) << "the job file was not deleted";
        out.pdf = cups_->WaitForPdf(static_cast<int>(before) + 1, kPrintTimeoutMs);
        ASSERT_FALSE(out.pdf.empty()) << cups_->ErrorLog();
        ASSERT_TRUE(cups_->WaitUntilIdle(kPrintTimeoutMs)) << cups_->ErrorLog();
        ASSERT_EQ(cups_->CapturedPdfs().size(), before + 1);
        out.pages = PdfPages(out.pdf);
        ASSERT_GT(out.pages, 0) << out.pdf << " is not a readable PDF";
        out.words = PdfWords(out.pdf);
        ASSERT_FALSE(out.words.empty()) << out.pdf << " has no text";
    }
};

// ---------------------------------------------------------------------------
// Customer block

TEST_F(StatementPdf, CustomerBlockPlacesEveryValueBesideItsCaption)
{
    Customer c;
    // Each of these needs two lines at its measuring width.
    c.name = Gbk("示例智慧城市科技发展研究院有限公司第一分公司附属机构");
    c.address = Gbk("示例省示例市滨江新区望江东路一六八八号示例国际金融中心");
    c.agency = Gbk("示例基金销售股份有限公司");
    c.email = "zhang.san.finance@example.com";
    // Too long for any measuring width: shown whole on one line all the same.
    c.account = "8800123456789012345678901234";
    c.phone = "0571-888866667777999";
    Printed doc;
    ASSERT_NO_FATAL_FAILURE(Print(PrintJob("20240101", "20241231", {CustomerRecord(c)}), doc));

    const double band = TenthsToPx(kCustomerTop);
    const std::string name = orv::FromGbk(c.name).toStdString();

    // The greeting holds the whole name on one line.
    const auto greeting = LineAt(doc.words, 0, band + 24);
    ASSERT_EQ(greeting.size(), 1u) << Texts(greeting);
    EXPECT_EQ(greeting[0].text, Utf8("尊敬的") + name + Utf8("，您好！"));
    EXPECT_NEAR(Left(greeting[0]), 27, 1);

    struct TwoLineValue {
        const char* caption;
        double captionLeft;
        double valueLeft;
        double valueRight; // where the next column's caption starts
        double top;
        std::string value; // GBK
    };
    const std::vector<TwoLineValue> twoLine = {
        {"客户名称：", 27, 94, 347, 79, c.name},
        {"销售机构：", 598, 665, 794, 79, c.agency},
        {"联系地址：", 27, 94, 347, 118, c.address},
        {"电子邮箱：", 347, 414, 598, 118, c.email},
    };
    for (const auto& v : twoLine) {
        SCOPED_TRACE(v.caption);
        const auto caption = LineAt(doc.words, 0, band + v.top, v.captionLeft - 2, v.valueLeft);
        ASSERT_EQ(caption.size(), 1u) << Texts(caption);
        EXPECT_EQ(caption[0].text, v.caption);
        EXPECT_NEAR(Left(caption[0]), v.captionLeft, 1);

        const auto first = LineAt(doc.words, 0, band + v.top, v.valueLeft - 2, v.valueRight);
        const auto second = LineAt(doc.words, 0, band + v.top + 16, v.valueLeft - 2, v.valueRight);
        ASSERT_EQ(first.size(), 1u) << Texts(first);
        ASSERT_EQ(second.size(), 1u) << Texts(second);
        EXPECT_NEAR(Left(first[0]), v.valueLeft, 1);
        EXPECT_NEAR(Left(second[0]), v.valueLeft, 1);
        EXPECT_TRUE(HangsFrom(first[0], band + v.top));
        EXPECT_TRUE(HangsFrom(second[0], band + v.top + 16));
        EXPECT_NEAR(Top(second[0]) - Top(first[0]), 16, 0.5);
        EXPECT_EQ(first[0].text + second[0].text, orv::FromGbk(v.value).toStdString());
    }

    struct OneLineValue {
        const char* caption;
        double captionLeft;
        double valueLeft;
        double valueRight;
        double top;
        std::string value;
    };
    const std::vector<OneLineValue> oneLine = {
        {"基金账号：", 347, 414, 598, 79, c.account},
        {"联系方式：", 598, 665, 794, 118, c.phone},
    };
    for (const auto& v : oneLine) {
        SCOPED_TRACE(v.caption);
        const auto caption = LineAt(doc.words, 0, band + v.top, v.captionLeft - 2, v.valueLeft);
        ASSERT_EQ(caption.size(), 1u) << Texts(caption);
        EXPECT_EQ(caption[0].text, v.caption);
        const auto value = LineAt(doc.words, 0, band + v.top, v.valueLeft - 2, v.valueRight);
        ASSERT_EQ(value.size(), 1u) << Texts(value);
        EXPECT_EQ(value[0].text, v.value);
        EXPECT_NEAR(Left(value[0]), v.valueLeft, 1);
        EXPECT_TRUE(HangsFrom(value[0], band + v.top));
        const auto below = LineAt(doc.words, 0, band + v.top + 16, v.valueLeft - 2, v.valueRight);
        EXPECT_TRUE(below.empty()) << "split onto a second line:\n" << Texts(below);
    }
}

TEST_F(StatementPdf, PeriodTextsKeepTheirSpaces)
{
    // Two blanks before the start and one after it; one before the end, three after.
    Printed doc;
    ASSERT_NO_FATAL_FAILURE(Print(PrintJob("  2024-01-01 ", " 2024-12-31   ", {CustomerRecord(PlainCustomer())}), doc));
    const double band = TenthsToPx(kCustomerTop);

    struct Case {
        const char* name;
        double left;
        double top;
        std::vector<std::string> words;
        std::vector<int> blanks; // blanks between word i and word i+1
    };
    const std::vector<Case> cases = {
        {"period sentence",
         27,
         50,
         {Utf8("如下是您"), "2024-01-01", Utf8("到"), "2024-12-31", Utf8("的账单信息，请您查阅。")},
         {2, 1, 1, 3}},
        {"balance title", 68, 190, {Utf8("账户余额(截止至"), "2024-12-31", Utf8(")：")}, {1, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto line = LineAt(doc.words, 0, band + c.top, c.left - 2, 794);
        ASSERT_EQ(line.size(), c.words.size()) << Texts(line);
        for (size_t i = 0; i < line.size(); ++i)
            EXPECT_EQ(line[i].text, c.words[i]);
        EXPECT_NEAR(Left(line[0]), c.left, 1);
        // Every blank takes the same room: the gaps grow with the number of blanks.
        double blank = 0;
        for (size_t i = 0; i < c.blanks.size(); ++i) {
            if (c.blanks[i] == 1)
                blank = Left(line[i + 1]) - Right(line[i]);
        }
        ASSERT_GT(blank, 2.5) << "no room for a single blank";
        for (size_t i = 0; i < c.blanks.size(); ++i) {
            const double gap = Left(line[i + 1]) - Right(line[i]);
            EXPECT_NEAR(gap, c.blanks[i] * blank, 1.0)
                << "between \"" << line[i].text << "\" and \"" << line[i + 1].text << "\"";
        }
    }
}

TEST_F(StatementPdf, PercentSignsPrintAsThemselves)
{
    Customer c = PlainCustomer();
    c.name = Gbk("客户%s与%%和100%");
    Printed doc;
    const std::string transaction = TransactionRecord({Gbk("示例货币基金"), Gbk("申购"), ""});
    ASSERT_NO_FATAL_FAILURE(Print(PrintJob("50%", "%s", {CustomerRecord(c), transaction}), doc));
    const double band = TenthsToPx(kCustomerTop);

    struct Case {
        const char* name;
        double left;
        double top;
        double right;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"greeting", 27, 24, 794, Utf8("尊敬的客户%s与%%和100%，您好！")},
        {"period sentence", 27, 50, 794, Utf8("如下是您50%到%s的账单信息，请您查阅。")},
        {"customer name", 94, 79, 347, Utf8("客户%s与%%和100%")},
        {"balance title", 68, 190, 794, Utf8("账户余额(截止至%s)：")},
        // Below the empty holdings row and the gap.
        {"transactions title", 66, TenthsToPx(kCustomerBand + kHoldingRow + kHoldingsGap) + 17, 794,
         Utf8("交易明细(50%至%s)：")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto line = LineAt(doc.words, 0, band + c.top, c.left - 2, c.right);
        ASSERT_FALSE(line.empty());
        EXPECT_EQ(Joined(line), c.text) << Texts(line);
        EXPECT_NEAR(Left(line[0]), c.left, 1);
    }
}

TEST_F(StatementPdf, MissingOrShortCustomerRecordStillPrints)
{
    const std::string holding = HoldingRecord(
        {Gbk("示例货币基金"), "000303", "1591.43", "1.0261", "1632.97", Gbk("红利再投资"), Gbk("示例银行")});
    const std::string transaction = TransactionRecord({Gbk("示例成长基金"), Gbk("赎回"), "2024-03-01"});
    // Fields 1 to 11; field 11 ends the line, so only fields up to 10 surely count.
    const std::string shortCustomer = RecordLine(1, CustomerField::Agency,
                                                 {{CustomerField::Address, Gbk("北京市")},
                                                  {CustomerField::Name, Gbk("李四")},
                                                  {CustomerField::FundAccount, "880099990000"},
                                                  {CustomerField::Agency, Gbk("示例银行")}});

    struct Case {
        const char* name;
        std::vector<std::string> records;
        std::string greeting;  // UTF-8
        std::string nameValue; // "" when nothing shows
        std::string accountValue;
        std::vector<std::string> others; // further values that may show
    };
    const std::vector<Case> cases = {
        {"no customer record", {holding, transaction}, Utf8("尊敬的，您好！"), "", "", {}},
        {"customer record of 11 fields",
         {shortCustomer, holding, transaction},
         Utf8("尊敬的李四，您好！"),
         Utf8("李四"),
         "880099990000",
         {Utf8("北京市"), Utf8("示例银行")}},
        {"customer record of 3 fields",
         {Record({"1", "C1", "x"}), holding, transaction},
         Utf8("尊敬的，您好！"),
         "",
         "",
         {}},
        {"customer record of one field", {"\"1\"", holding, transaction}, Utf8("尊敬的，您好！"), "", "", {}},
    };
    const double band = TenthsToPx(kCustomerTop);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Printed doc;
        ASSERT_NO_FATAL_FAILURE(Print(PrintJob("20240101", "20241231", c.records), doc));
        EXPECT_EQ(doc.pages, 1);

        const auto greeting = LineAt(doc.words, 0, band + 24);
        ASSERT_EQ(greeting.size(), 1u) << Texts(greeting);
        EXPECT_EQ(greeting[0].text, c.greeting);

        const auto name = LineAt(doc.words, 0, band + 79, 92, 347);
        const auto account = LineAt(doc.words, 0, band + 79, 412, 598);
        EXPECT_EQ(name.empty() ? "" : name[0].text, c.nameValue) << Texts(name);
        EXPECT_EQ(account.empty() ? "" : account[0].text, c.accountValue) << Texts(account);
        EXPECT_LE(name.size(), 1u);
        EXPECT_LE(account.size(), 1u);

        // Nothing but the captions and the values the record gives.
        std::vector<std::string> allowed = {Utf8("客户名称："), Utf8("基金账号："), Utf8("销售机构："),
                                            Utf8("联系地址："), Utf8("电子邮箱："), Utf8("联系方式：")};
        allowed.insert(allowed.end(), c.others.begin(), c.others.end());
        if (!c.nameValue.empty())
            allowed.push_back(c.nameValue);
        if (!c.accountValue.empty())
            allowed.push_back(c.accountValue);
        for (const auto& w : WordsIn(doc.words, 0, band + 78, band + 150))
            EXPECT_NE(std::find(allowed.begin(), allowed.end(), w.text), allowed.end())
                << "unexpected text in the customer details: [" << w.text << "]";

        // The rest of the statement is there.
        EXPECT_TRUE(Contains(doc.words, "1632.97")) << Texts(doc.words);
        EXPECT_TRUE(Contains(doc.words, Utf8("示例成长基金"))) << Texts(doc.words);
    }
}

// ---------------------------------------------------------------------------
// Holdings

TEST_F(StatementPdf, HoldingValuesAreCentredInTheirColumns)
{
    const std::vector<Holding> holdings = {
        {Gbk("示例货币基金"), "000101", "1234.56", "1.0234", "1263.45", Gbk("红利再投资"), Gbk("示例银行")},
        {Gbk("示例全球配置QDII基金"), "7", "12345678.90", "0.9", "9", Gbk("现金分红"), Gbk("某证券")},
    };
    std::vector<std::string> records = {CustomerRecord(PlainCustomer())};
    for (const auto& h : holdings)
        records.push_back(HoldingRecord(h));
    Printed doc;
    ASSERT_NO_FATAL_FAILURE(Print(PrintJob("20240101", "20241231", records), doc));

    struct Column {
        const char* name;
        double left;
        double width;
        std::string Holding::*value;
    };
    const std::vector<Column> columns = {
        {"fund name", 23, 175, &Holding::name},      {"fund code", 199, 62, &Holding::code},
        {"shares", 262, 129, &Holding::shares},      {"net value", 392, 75, &Holding::nav},
        {"market value", 468, 132, &Holding::value}, {"dividend method", 601, 72, &Holding::method},
        {"sales agency", 674, 99, &Holding::agency},
    };
    for (size_t row = 0; row < holdings.size(); ++row) {
        const double rowTop = TenthsToPx(kCustomerTop + kCustomerBand + kHoldingRow * static_cast<int>(row));
        for (const auto& col : columns) {
            SCOPED_TRACE(std::string(col.name) + ", row " + std::to_string(row + 1));
            const auto cell = LineAt(doc.words, 0, rowTop + 3, col.left, col.left + col.width);
            ASSERT_EQ(cell.size(), 1u) << Texts(cell);
            EXPECT_EQ(cell[0].text, orv::FromGbk(holdings[row].*col.value).toStdString());
            EXPECT_TRUE(HangsFrom(cell[0], rowTop + 3));
            EXPECT_NEAR(Centre(cell[0]), col.left + col.width / 2, 2);
        }
    }
}

TEST_F(StatementPdf, LongHoldingFundNameIsCutInsideItsColumn)
{
    const std::string name = Gbk("示例智慧城市科技发展主题灵活配置混合型证券投资基金");
    Printed doc;
    ASSERT_NO_FATAL_FAILURE(
        Print(PrintJob("20240101", "20241231",
                       {CustomerRecord(PlainCustomer()),
                        HoldingRecord({name, "000101", "1.00", "1.0000", "1.00", Gbk("现金分红"), Gbk("示例银行")})}),
              doc));
    const double rowTop = TenthsToPx(kCustomerTop + kCustomerBand);
    const auto cell = LineAt(doc.words, 0, rowTop + 3, 0, 199);
    ASSERT_EQ(cell.size(), 1u) << Texts(cell);
    const std::string whole = orv::FromGbk(name).toStdString();
    const std::string shown = WithoutCutMark(cell[0].text);
    EXPECT_FALSE(shown.empty());
    EXPECT_LT(shown.size(), whole.size());
    EXPECT_TRUE(StartsWith(whole, shown)) << "[" << shown << "] is not the start of the name";
    // Centred in the 175 px column and cut where it ends: at most a cut
    // character's mark reaches past the edges.
    EXPECT_NEAR(Centre(cell[0]), 23 + 175 / 2.0, 2);
    EXPECT_GE(Left(cell[0]), 23 - 4);
    EXPECT_LE(Right(cell[0]), 23 + 175 + 4);
    // Nothing is given away: one more character would not have fitted.
    EXPECT_GT(Right(cell[0]) - Left(cell[0]), 175 - 12);
}

// ---------------------------------------------------------------------------
// GB 18030 text: rare characters read back as themselves

TEST_F(StatementPdf, RareCharactersOfCustomerValuesReadBackAsWritten)
{
    struct Case {
        const char* what;
        std::string bytes;    // as the job writes them
        std::string readBack; // UTF-8, as pdftotext gives it
    };
    const Case cases[] = {
        // Two characters beyond GBK in four bytes each (CJK Extension B).
        {"name", "\xCD\xF5\x95\x32\xB7\x30\x95\x36\x97\x38\xCC\xD5\x86\xB4", Utf8("王𠈌𡒄陶喆")},
        // Extension A in four bytes (U+3400) and in two (FE9F is U+4DAE).
        {"address", Gbk("北京市") + "\x81\x39\xEE\x39\xFE\x9F" + Gbk("路"), Utf8("北京市㐀䶮路")},
        // FE51: a private-use code once, the Extension B character U+20087 now.
        {"agency", Gbk("示例") + "\xFE\x51" + Gbk("银行"), Utf8("示例𠂇银行")},
        // Bytes that are no character show one replacement character each.
        {"e-mail",
         "ab\xFF"
         "cd\x81\x20"
         "ef",
         Utf8("ab\uFFFD"
              "cd\uFFFD"
              "ef")},
    };
    Customer c = PlainCustomer();
    c.name = cases[0].bytes;
    c.address = cases[1].bytes;
    c.agency = cases[2].bytes;
    c.email = cases[3].bytes;
    Printed doc;
    ASSERT_NO_FATAL_FAILURE(Print(PrintJob("20240101", "20241231", {CustomerRecord(c)}), doc));

    const double band = TenthsToPx(kCustomerTop);
    const struct {
        double left, right, top;
    } where[] = {{94, 347, 79}, {94, 347, 118}, {665, 794, 79}, {414, 598, 118}};
    // The fallback faces sit a little higher in their word boxes than the Song face.
    const auto lineAt = [&](double top, double left, double right) {
        auto line = WordsIn(doc.words, 0, top - 4, top + 4, left, right);
        std::sort(line.begin(), line.end(), [](const Word& a, const Word& b) { return a.xMin < b.xMin; });
        return line;
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        const auto line = lineAt(band + where[i].top, where[i].left - 2, where[i].right);
        EXPECT_EQ(Joined(line), cases[i].readBack) << Texts(line);
        // Each character takes the room of one: the line ends where it would in the Song face.
        ASSERT_FALSE(line.empty());
        EXPECT_NEAR(Left(line.front()), where[i].left, 1);
    }
    // The greeting holds the whole name.
    EXPECT_EQ(Joined(lineAt(band + 24, 0, 794)), Utf8("尊敬的王𠈌𡒄陶喆，您好！"));

    // Every face in the document is one the package ships.
    const RunResult fonts = RunProgram("pdffonts", {doc.pdf}, {}, 60000);
    ASSERT_EQ(fonts.exitCode, 0) << fonts.err;
    std::size_t listed = 0;
    for (const char* shipped : {"AR PL UMing", "ARPLUMing", "HanaMinA", "HanaMinB", "BabelStoneHan"})
        listed += fonts.out.find(shipped) != std::string::npos;
    EXPECT_GE(listed, 2u) << fonts.out;
    std::istringstream rows(fonts.out);
    std::string row;
    for (int n = 0; std::getline(rows, row); ++n) {
        if (n < 2)
            continue; // the heading and its rule
        const bool ours = row.find("UMing") != std::string::npos || row.find("HanaMin") != std::string::npos ||
                          row.find("BabelStoneHan") != std::string::npos;
        EXPECT_TRUE(ours) << "a face the package does not ship: " << row;
    }
}

// Control characters in the job's values (a damaged export) have no glyph:
// drawn, they would be the face's missing-glyph box, which a PDF/A file may
// not hold. Each keeps the room it is measured at (a blank's, in this face)
// and draws nothing, so every word lands where it would with a blank there.
TEST_F(StatementPdf, ControlCharactersTakeTheirRoomAndDrawNothing)
{
    const std::vector<std::string> controls = {"\x01", "\x0B", "\x1B", "\x1F", "\x7F"};
    // The same job twice: the control characters, then blanks in their place.
    const auto job = [&](bool asBlanks) {
        const auto with = [&](const std::string& before, std::size_t which, const std::string& after) {
            return before + (asBlanks ? std::string(" ") : controls[which % controls.size()]) + after;
        };
        Customer c = PlainCustomer();
        c.account = with("8800", 0, "12345678");
        c.name = with(Gbk("张"), 1, Gbk("三"));
        c.agency = with(Gbk("示例"), 2, Gbk("银行"));
        // Short enough to stay on one line: the measuring box's sans face
        // measures a control character as its missing glyph, whose width
        // differs between releases of the face, while a blank's does not.
        c.email = with("zh", 3, "san@example.com");
        std::vector<std::string> records = {CustomerRecord(c)};
        for (std::size_t i = 0; i < controls.size(); ++i) {
            records.push_back(HoldingRecord({with(Gbk("示例成长"), i, Gbk("混合")), with("0000", i + 1, "1"), "1000.00",
                                             "1.2345", "1234.50", Gbk("红利再投资"), Gbk("示例银行")}));
        }
        records.push_back(TransactionRecord({with(Gbk("示例"), 4, Gbk("债券")), Gbk("申购"), "20240315"}));
        return PrintJob(with("2024", 0, "0101"), with("2024-12", 1, "-31"), records);
    };
    Printed controlled;
    ASSERT_NO_FATAL_FAILURE(Print(job(false), controlled));
    Printed blanked;
    ASSERT_NO_FATAL_FAILURE(Print(job(true), blanked));

    ASSERT_TRUE(ValidPdfA1b(controlled.pdf));
    ASSERT_EQ(controlled.pages, blanked.pages);
    // Whether pdftotext splits a word at a gap with no glyph in it, or at a
    // blank, depends on poppler's version; joined across such gaps (less
    // than two blanks' room), the two documents' words must be the same
    // texts in the same boxes.
    const auto joined = [](const std::vector<Word>& words) {
        std::vector<Word> out;
        for (Word w : words) {
            w.text.erase(std::remove(w.text.begin(), w.text.end(), ' '), w.text.end());
            if (!out.empty() && out.back().page == w.page && std::abs(out.back().yMin - w.yMin) < 0.01 &&
                w.xMin >= out.back().xMax && w.xMin - out.back().xMax < 9.0) {
                out.back().text += w.text;
                out.back().xMax = w.xMax;
                continue;
            }
            out.push_back(w);
        }
        return out;
    };
    const std::vector<Word> controlledWords = joined(controlled.words);
    const std::vector<Word> blankedWords = joined(blanked.words);
    ASSERT_EQ(controlledWords.size(), blankedWords.size()) << Texts(controlledWords) << "---\n" << Texts(blankedWords);
    for (std::size_t i = 0; i < controlledWords.size(); ++i) {
        const Word& a = controlledWords[i];
        const Word& b = blankedWords[i];
        SCOPED_TRACE(b.text);
        EXPECT_EQ(a.text, b.text);
        EXPECT_EQ(a.page, b.page);
        EXPECT_NEAR(a.xMin, b.xMin, 0.01);
        EXPECT_NEAR(a.xMax, b.xMax, 0.01);
        EXPECT_NEAR(a.yMin, b.yMin, 0.01);
    }
    // The words are the values' pieces, in their places.
    for (const std::string piece : {"8800", "12345678", "zh", "san@example.com", "0101"})
        EXPECT_TRUE(Contains(controlled.words, piece)) << piece;
}

// Format characters (bidi marks and overrides, joiners, the word joiner,
// variation selectors, tags) only steer how others show: in any value they
// take no room and draw nothing, so the statement is the one printed without
// them, to the pixel, and its words read back the same.
TEST_F(StatementPdf, FormatCharactersTakeNoRoomAndDrawNothing)
{
    const std::vector<std::u32string> formats = {U"\u200E",     U"\u202E", U"\u2060",     U"\uFE00",
                                                 U"\U000E0100", U"\u200D", U"\U000E0041", U"\u00AD"};
    // GB 18030's four-byte codes carry every one of them.
    const auto gb18030 = [](const std::u32string& text) {
        QStringEncoder encoder("GB18030");
        const QByteArray bytes = encoder.encode(QString::fromUcs4(text.data(), qsizetype(text.size())));
        return std::string(bytes.constData(), std::size_t(bytes.size()));
    };
    const auto job = [&](bool withFormats) {
        const auto with = [&](const char* before, std::size_t which, const char* after) {
            const QString b = QString::fromUtf8(before);
            const QString a = QString::fromUtf8(after);
            return gb18030(b.toStdU32String() + (withFormats ? formats[which % formats.size()] : U"") +
                           a.toStdU32String());
        };
        Customer c = PlainCustomer();
        c.account = with("8800", 0, "12345678");
        c.name = with("张", 1, "三");
        c.agency = with("示例", 2, "银行");
        c.email = with("zh", 3, "san@example.com");
        std::vector<std::string> records = {CustomerRecord(c)};
        for (std::size_t i = 0; i < formats.size(); ++i)
            records.push_back(HoldingRecord({with("示例成长", i, "混合"), with("0000", i + 1, "1"), "1000.00", "1.2345",
                                             "1234.50", Gbk("红利再投资"), Gbk("示例银行")}));
        records.push_back(TransactionRecord({with("示例", 4, "债券"), Gbk("申购"), "20240315"}));
        return PrintJob(with("2024", 5, "0101"), with("2024-12", 6, "-31"), records);
    };
    Printed formatted;
    ASSERT_NO_FATAL_FAILURE(Print(job(true), formatted));
    Printed plain;
    ASSERT_NO_FATAL_FAILURE(Print(job(false), plain));

    ASSERT_TRUE(ValidPdfA1b(formatted.pdf));
    ASSERT_EQ(formatted.pages, plain.pages);
    ASSERT_EQ(formatted.words.size(), plain.words.size()) << Texts(formatted.words) << "---\n" << Texts(plain.words);
    for (std::size_t i = 0; i < plain.words.size(); ++i) {
        const Word& a = formatted.words[i];
        const Word& b = plain.words[i];
        SCOPED_TRACE(b.text);
        EXPECT_EQ(a.text, b.text);
        EXPECT_NEAR(a.xMin, b.xMin, 0.01);
        EXPECT_NEAR(a.xMax, b.xMax, 0.01);
        EXPECT_NEAR(a.yMin, b.yMin, 0.01);
    }
    for (int page = 0; page < plain.pages; ++page) {
        SCOPED_TRACE("page " + std::to_string(page + 1));
        const QImage a = RenderPage(formatted.pdf, page);
        const QImage b = RenderPage(plain.pdf, page);
        ASSERT_FALSE(b.isNull());
        EXPECT_TRUE(a == b) << "a format character drew something";
    }
}

// ---------------------------------------------------------------------------
// Transactions

TEST_F(StatementPdf, TransactionCellsShowOneOrTwoLines)
{
    // A fund name is measured at 170 px, a transaction type at 87 px.
    const std::vector<Transaction> rows = {
        {Gbk("示例货币基金"), Gbk("申购"), ""},
        {Gbk("示例成长精选混合型 ABCDEFGHIJKLMN"), Gbk("基金转换转出确认"), ""},
        {Gbk("示例成长精选混合型 ABCDEFGHIJKLMNOP QRSTUVWXYZABCDEF"), Gbk("赎回"), ""},
        {Gbk("示例稳健收益债券型证券投资基金乙类"), Gbk("分红"), ""},
    };
    std::vector<std::string> records = {CustomerRecord(PlainCustomer())};
    for (const auto& t : rows)
        records.push_back(TransactionRecord(t));
    Printed doc;
    ASSERT_NO_FATAL_FAILURE(Print(PrintJob("20240101", "20241231", records), doc));
    ASSERT_EQ(doc.pages, 1);

    // No holdings: one empty holdings row, the gap, the transactions title.
    const int firstRow = kCustomerTop + kCustomerBand + kHoldingRow + kHoldingsGap + kTransactionsTitle;
    auto rowTop = [&](int row) { return TenthsToPx(firstRow + kTransactionRow * row); };
    auto cell = [&](int row, double left, double width) {
        return WordsIn(doc.words, 0, rowTop(row) - 1, rowTop(row) + 26, left, left + width);
    };
    constexpr double kNameLeft = 81, kNameWidth = 152, kTypeLeft = 615, kTypeWidth = 69;
    constexpr double kBlank = 6; // a blank is half of a 12 px character cell

    struct Case {
        const char* name;
        int row;
        double left;
        double width;
        // UTF-8; one line shows at the middle, two at the top and bottom. A
        // line keeps the blank it broke after, and centring counts it.
        std::vector<std::string> lines;
    };
    // The three controls of a cell overlap; only the one that shows may draw
    // its box, or it would paint over the text of another.
    const QImage page = RenderPage(doc.pdf, 0);
    ASSERT_FALSE(page.isNull());
    const std::vector<Case> cases = {
        {"fund name that fits", 0, kNameLeft, kNameWidth, {Utf8("示例货币基金")}},
        {"fund name on two lines", 1, kNameLeft, kNameWidth, {Utf8("示例成长精选混合型 "), "ABCDEFGHIJKLMN"}},
        {"fund name of three lines", 2, kNameLeft, kNameWidth, {Utf8("示例成长精选混合型 "), "ABCDEFGHIJKLMNOP "}},
        // Each measured line of Chinese prints whole: no character is lost
        // between the two lines.
        {"Chinese fund name on two lines",
         3,
         kNameLeft,
         kNameWidth,
         {Utf8("示例稳健收益债券型证券投"), Utf8("资基金乙类")}},
        {"type that fits", 0, kTypeLeft, kTypeWidth, {Utf8("申购")}},
        {"type on two lines", 1, kTypeLeft, kTypeWidth, {Utf8("基金转换转"), Utf8("出确认")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto words = cell(c.row, c.left, c.width);
        ASSERT_EQ(words.size(), c.lines.size()) << Texts(words);
        const std::vector<double> tops = c.lines.size() == 1 ? std::vector<double>{7} : std::vector<double>{1, 13};
        for (size_t i = 0; i < words.size(); ++i) {
            const std::string& line = c.lines[i];
            const size_t blanks = line.size() - line.find_last_not_of(' ') - 1;
            EXPECT_EQ(words[i].text, line.substr(0, line.size() - blanks));
            EXPECT_TRUE(HangsFrom(words[i], rowTop(c.row) + tops[i]));
            EXPECT_NEAR(Centre(words[i]), c.left + c.width / 2 - kBlank / 2 * double(blanks), 2);
            const double top = rowTop(c.row) + tops[i];
            EXPECT_GT(Ink(page, QRectF(Left(words[i]), top + 1, Right(words[i]) - Left(words[i]), 10)), 20)
                << "\"" << words[i].text << "\" is painted over";
        }
    }
    // The third line of a name is printed nowhere.
    EXPECT_FALSE(Contains(doc.words, "QRSTUVWXYZ")) << Texts(doc.words);

    // A name without blanks breaks between characters; its first line is cut
    // to the 152 px the control has.
    const std::string name = orv::FromGbk(rows[3].name).toStdString();
    const auto words = cell(3, kNameLeft, kNameWidth);
    ASSERT_EQ(words.size(), 2u) << Texts(words);
    EXPECT_TRUE(HangsFrom(words[0], rowTop(3) + 1));
    EXPECT_TRUE(HangsFrom(words[1], rowTop(3) + 13));
    const std::string upper = WithoutCutMark(words[0].text);
    EXPECT_FALSE(upper.empty());
    EXPECT_TRUE(StartsWith(name, upper)) << upper;
    EXPECT_FALSE(words[1].text.empty());
    EXPECT_TRUE(EndsWith(name, words[1].text)) << words[1].text;
    EXPECT_LE(upper.size() + words[1].text.size(), name.size());
    EXPECT_LE(Right(words[0]), kNameLeft + kNameWidth + 4);
}

// ---------------------------------------------------------------------------
// Repeated transaction headings

TEST_F(StatementPdf, HeadingRepeatsOnlyWhenHoldingsAreDoneAndTransactionsRemain)
{
    struct Case {
        const char* name;
        int holdings;
        int transactions;
        std::vector<bool> repeated; // per page
        int titlePage;              // page of the transactions title when it follows the repeated heading, else -1
    };
    // Page 1 takes 14 holding rows; after a page header a page body takes
    // 1430 tenths of a millimetre.
    const std::vector<Case> cases = {
        {"holdings run onto page 2, transactions onto page 3", 20, 20, {false, false, true}, -1},
        {"the gap after 14 holdings opens page 2", 14, 3, {false, true}, 1},
        {"the gap opens page 2, no transactions", 14, 0, {false, false}, -1},
        {"transactions run onto page 2", 1, 10, {false, true}, -1},
    };
    const double header = TenthsToPx(kPageHeader);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> records = {CustomerRecord(PlainCustomer())};
        for (int i = 0; i < c.holdings; ++i) {
            const std::string n = std::to_string(i + 1);
            records.push_back(HoldingRecord({Gbk("持有基金") + n, "H" + n, "1.00", "1.0000", "1.00", "", ""}));
        }
        for (int i = 0; i < c.transactions; ++i)
            records.push_back(TransactionRecord({Gbk("交易基金") + std::to_string(i + 1), Gbk("申购"), ""}));
        Printed doc;
        ASSERT_NO_FATAL_FAILURE(Print(PrintJob("20240101", "20241231", records), doc));
        ASSERT_EQ(doc.pages, static_cast<int>(c.repeated.size()));

        for (int page = 0; page < doc.pages; ++page) {
            SCOPED_TRACE("page " + std::to_string(page + 1));
            // The band under the page header, where the repeated heading goes.
            const auto top = WordsIn(doc.words, page, header, header + 45);
            if (!c.repeated[static_cast<size_t>(page)]) {
                EXPECT_FALSE(Contains(top, Utf8("申请日期"))) << Texts(top);
                continue;
            }
            struct Label {
                const char* text;
                double left;
                double width;
                double top;
            };
            const std::vector<Label> labels = {
                {"申请日期", 23, 54, 23}, {"基金名称", 84, 156, 23}, {"确认份额", 247, 103, 18}, {"(份)", 247, 103, 31},
                {"手续费", 532, 78, 23},  {"交易类型", 617, 64, 23}, {"销售机构", 688, 82, 23},
            };
            for (const auto& l : labels) {
                const auto found = LineAt(top, page, header + l.top, l.left, l.left + l.width);
                ASSERT_EQ(found.size(), 1u) << l.text << "\n" << Texts(top);
                EXPECT_EQ(found[0].text, l.text);
                EXPECT_NEAR(Centre(found[0]), l.left + l.width / 2, 2);
            }
            // The next row printed starts right below the repeated heading.
            if (page == c.titlePage) {
                const double title = TenthsToPx(kPageHeader + kColumnHeader + kHoldingsGap) + 17;
                const auto line = LineAt(doc.words, page, title);
                ASSERT_EQ(line.size(), 1u) << Texts(WordsIn(doc.words, page, header, header + 200));
                EXPECT_TRUE(StartsWith(line[0].text, Utf8("交易明细("))) << line[0].text;
            } else {
                const auto row = LineAt(doc.words, page, TenthsToPx(kPageHeader + kColumnHeader) + 7, 81, 233);
                ASSERT_EQ(row.size(), 1u) << Texts(WordsIn(doc.words, page, header, header + 200));
                EXPECT_TRUE(StartsWith(row[0].text, Utf8("交易基金"))) << row[0].text;
            }
        }
    }
}

} // namespace
