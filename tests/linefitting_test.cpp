// The measuring box and MeasureLines: where texts wrap at the widths the
// statement uses, and that the display lines are the text's own bytes.
#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QString>

#include <cmath>
#include <string>
#include <vector>

#include "platform/data/Bytes.h"
#include "platform/data/Gbk.h"
#include "platform/engine/Fonts.h"
#include "platform/engine/FontTable.h"
#include "platform/engine/TextLayout.h"
#include "platform/engine/MeasureBox.h"
#include "report/LineFitting.h"
#include "report/StatementReport.h"

namespace {

using orv::FromGbk;
using orv::IsGbkLead;
using orv::MeasureBox;
using orv::MeasureLines;

// GBK bytes of a UTF-8 literal.
std::string G(const char* utf8) { return orv::ToGbk(QString::fromUtf8(utf8)); }

// What a Windows-style edit box with a vertical scroll bar keeps for text: a
// 2-pixel 3D frame on each side, a 17-pixel scroll bar and 2 pixels of margin
// on each side.
constexpr int kDecoration = 2 + 2 + 17 + 2 + 2;

// The widths the statement measures at.
const int kStatementWidths[] = {230, 120, 155, 170, 87};

// Characters of a GBK text, each one or two bytes.
std::vector<std::string> Chars(const std::string& s)
{
    std::vector<std::string> out;
    for (size_t i = 0; i < s.size();) {
        size_t n = IsGbkLead(static_cast<unsigned char>(s[i])) && i + 1 < s.size() ? 2 : 1;
        out.push_back(s.substr(i, n));
        i += n;
    }
    return out;
}

bool IsBlank(const std::string& ch) { return ch == " " || ch == "\t"; }
bool IsDouble(const std::string& ch) { return ch.size() == 2; }

std::string TrimRightBlanks(std::string s)
{
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.pop_back();
    return s;
}

std::string Join(const std::vector<std::string>& lines)
{
    std::string out;
    for (const auto& l : lines)
        out += l;
    return out;
}

class LineFitting : public ::testing::Test {
protected:
    QFontMetricsF fm{orv::MeasureFont()};
    QFontMetricsF chinese{orv::MeasureChineseFont()};
    // The replacement character, which neither measuring face has, measures
    // in the first fallback face at the Song face's size.
    QFontMetricsF replacement{orv::MakeFallbackFont(orv::kFallbackFamilies.front(), orv::MeasureChineseFont())};
    MeasureBox box;

    // Width in the measuring box: single-byte characters in the sans face,
    // double-byte ones in the Song face at 12 pixels, bytes that are no
    // character as the replacement character.
    double Px(const std::string& gbk) const
    {
        double px = 0.0;
        std::string run;
        const auto flush = [&] {
            px += fm.horizontalAdvance(FromGbk(run));
            run.clear();
        };
        for (const auto& ch : Chars(gbk)) {
            if (FromGbk(ch) == QString(QChar(0xFFFD))) {
                flush();
                px += replacement.horizontalAdvance(QChar(0xFFFD));
            } else if (IsDouble(ch)) {
                flush();
                px += chinese.horizontalAdvance(FromGbk(ch));
            } else {
                run += ch;
            }
        }
        flush();
        return px;
    }
    static double Area(int width) { return width - kDecoration; }
    // Rounding room between summing characters and measuring a whole line.
    static constexpr double kEps = 0.01;

    // Checks the wrapping rules on lines measured from text at width:
    // - the lines put together give the text back byte for byte;
    // - no line is empty (unless the text is) and no double-byte character is
    //   cut in two;
    // - each line, less its trailing blanks, fits the text area unless it is a
    //   single character that fits nowhere;
    // - each line is as long as it can be: it ends after a blank, next to a
    //   double-byte character, or (only when it holds no such place at all)
    //   between two characters of one long word, and the next line's first
    //   word (or character, for a broken word) would not have fitted on it.
    void CheckWrap(const std::string& text, int width, const std::vector<std::string>& lines)
    {
        SCOPED_TRACE("text \"" + FromGbk(text).toStdString() + "\" at width " + std::to_string(width));
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(Join(lines), text);
        if (text.empty()) {
            EXPECT_EQ(lines, std::vector<std::string>{""});
            return;
        }
        // Splitting the whole text into characters and each line into
        // characters gives the same sequence only if no line starts inside
        // a double-byte character.
        std::vector<std::string> fromLines;
        for (const auto& l : lines) {
            ASSERT_FALSE(l.empty());
            for (auto& c : Chars(l))
                fromLines.push_back(c);
        }
        EXPECT_EQ(fromLines, Chars(text));

        const double area = Area(width);
        for (size_t i = 0; i < lines.size(); ++i) {
            SCOPED_TRACE("line " + std::to_string(i) + " \"" + FromGbk(lines[i]).toStdString() + "\"");
            const std::string body = TrimRightBlanks(lines[i]);
            const auto bodyChars = Chars(body);
            if (bodyChars.size() > 1) {
                EXPECT_LE(Px(body), area + kEps);
            }
            if (i + 1 == lines.size())
                break;
            const auto here = Chars(lines[i]);
            const auto next = Chars(lines[i + 1]);
            ASSERT_FALSE(IsBlank(next.front())) << "a line after a break starts with a blank";
            const bool atBreak = IsBlank(here.back()) || IsDouble(here.back()) || IsDouble(next.front());
            if (atBreak) {
                std::string word = next.front();
                if (!IsDouble(word))
                    for (size_t k = 1; k < next.size() && !IsBlank(next[k]) && !IsDouble(next[k]); ++k)
                        word += next[k];
                EXPECT_GT(Px(lines[i] + word), area - kEps)
                    << "\"" << FromGbk(word).toStdString() << "\" would have fitted";
            } else {
                for (const auto& c : here)
                    EXPECT_TRUE(!IsBlank(c) && !IsDouble(c))
                        << "a word was broken although the line had a place to break";
                EXPECT_GT(Px(lines[i] + next.front()), area - kEps);
            }
        }
    }
};

TEST_F(LineFitting, TextAreaAndChineseCharacterWidth)
{
    for (int w : kStatementWidths)
        EXPECT_EQ(MeasureBox::TextAreaWidth(w), w - kDecoration) << w;
    // Chinese characters are measured in the Song face at 12 pixels, as wide
    // as they print; Latin letters come from the sans face and are narrower.
    for (const char* ch : {"基", "金", "（", "，"})
        EXPECT_NEAR(Px(G(ch)), 12.0, 0.01) << ch;
    for (const char* ch : {"a", "W", "1", " "}) {
        EXPECT_GT(Px(ch), 0.0) << ch;
        EXPECT_LT(Px(ch), 12.0) << ch;
    }
}

// Chinese text without spaces breaks between any two characters, so at 12
// pixels a character, a line holds floor(area / 12) of them.
TEST_F(LineFitting, ChineseTextFillsLinesCharacterByCharacter)
{
    const std::vector<std::string> hanzi =
        Chars(G("嘉实沪深三百交易型开放式指数证券投资基金联接基金类份额北京上海广州深圳天津重庆成都武汉"));
    ASSERT_GE(hanzi.size(), 37u);
    for (const auto& h : hanzi)
        ASSERT_EQ(Px(h), 12.0) << FromGbk(h).toStdString();
    struct Case {
        int chars;
        int width;
    };
    const Case cases[] = {
        {1, 87},   {5, 87},  {6, 87},  {11, 87},  {6, 170},  {12, 170}, {13, 170}, {24, 170}, {25, 170},
        {30, 170}, {7, 120}, {8, 120}, {10, 155}, {11, 155}, {17, 230}, {18, 230}, {35, 230},
    };
    for (const auto& c : cases) {
        std::string text;
        for (int i = 0; i < c.chars; ++i)
            text += hanzi[static_cast<size_t>(i)];
        const auto lines = MeasureLines(box, text, c.width);
        SCOPED_TRACE(std::to_string(c.chars) + " characters at " + std::to_string(c.width));
        const int perLine = static_cast<int>(std::floor(Area(c.width) / 12.0));
        ASSERT_EQ(static_cast<int>(lines.size()), (c.chars + perLine - 1) / perLine);
        for (size_t i = 0; i < lines.size(); ++i) {
            std::string expected;
            for (int k = static_cast<int>(i) * perLine; k < std::min(c.chars, static_cast<int>(i + 1) * perLine); ++k)
                expected += hanzi[static_cast<size_t>(k)];
            EXPECT_EQ(lines[i], expected) << "line " << i;
            EXPECT_FALSE(FromGbk(lines[i]).contains(QChar(0xFFFD))) << "line " << i;
        }
        CheckWrap(text, c.width, lines);
    }
}

TEST_F(LineFitting, RealisticNamesAtStatementWidths)
{
    struct Case {
        const char* text;
        int width;
        size_t lines;
    };
    const Case cases[] = {
        {"嘉实沪深三百交易型开放式指数", 170, 2}, // 14 characters: 168 px, room for 145
        {"华夏成长混合", 170, 1},
        {"南方中证五百交易型开放式指数证券投资基金联接基金", 170, 2},
        {"基金转换转入", 87, 2}, // room for 62 px: five characters
        {"分红再投资", 87, 1},
        {"申购", 87, 1},
        {"中国工商银行股份有限公司", 120, 2},
        {"招商银行", 120, 1},
        {"北京市朝阳区建国门外大街甲十二号新华保险大厦八层", 230, 2},
        {"北京市朝阳区建国门外大街甲十二号新华保险大厦八层东侧办公区一二零八室至一二一零室", 230, 3},
        {"上海市浦东新区", 230, 1},
        {"欧阳明", 230, 1},
        {"zhangsan@example.com", 155, 1},
        {"zhang.wei.fund.investor.account@example-mail.com.cn", 155, 3},
    };
    for (const auto& c : cases) {
        const std::string text = G(c.text);
        const auto lines = MeasureLines(box, text, c.width);
        EXPECT_EQ(lines.size(), c.lines) << c.text << " at " << c.width;
        CheckWrap(text, c.width, lines);
        if (lines.size() == 1) {
            EXPECT_EQ(lines[0], text) << c.text;
        }
    }
}

TEST_F(LineFitting, WordsBreakAfterSpaces)
{
    struct Case {
        const char* text;
        int width;
    };
    const Case cases[] = {
        {"Room 1208 Block B Century Avenue Pudong New District Shanghai", 230},
        {"Room 1208 Block B Century Avenue Pudong New District Shanghai", 120},
        {"Industrial and Commercial Bank of China", 120},
        {"Money Market Fund Class A", 87},
        {"to be or not to be that is the question", 87},
    };
    for (const auto& c : cases) {
        const auto lines = MeasureLines(box, c.text, c.width);
        ASSERT_GE(lines.size(), 2u) << c.text << " at " << c.width;
        CheckWrap(c.text, c.width, lines);
        // Every word here fits a line, so no word is ever cut: each line but
        // the last ends with the space after its last word.
        for (size_t i = 0; i + 1 < lines.size(); ++i)
            EXPECT_EQ(lines[i].back(), ' ') << c.text << " line " << i;
    }
}

TEST_F(LineFitting, TwoAndThreeLinesAtOneWidth)
{
    // At 170 there is room for 145 px: 12 Chinese characters.
    const std::string a = G("华夏回报证券投资基金联接基金");   // 14
    const std::string b = G("易方达消费行业股票型证券投资基"); // 15
    const auto two = MeasureLines(box, a, 170);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0], G("华夏回报证券投资基金联接"));
    EXPECT_EQ(two[1], G("基金"));

    const auto three = MeasureLines(box, a + b, 170);
    ASSERT_EQ(three.size(), 3u);
    EXPECT_EQ(three[0], G("华夏回报证券投资基金联接"));
    EXPECT_EQ(three[1], G("基金易方达消费行业股票型"));
    EXPECT_EQ(three[2], G("证券投资基"));
}

// A transaction row prints the first two measured lines of its fund name and
// transaction type in one-line cells of the report's 9-point Song face, which
// are narrower than the measuring box. Every measured line must print whole
// in its cell: a line that overflows would be cut there and lose characters.
TEST_F(LineFitting, MeasuredLinesPrintWholeInTheirCells)
{
    struct Cell {
        int box;
        int control;
    };
    const Cell cells[] = {{170, 152}, {87, 69}};
    const char* const texts[] = {
        "示例成长精选混合型证券投资基金",
        "南方中证全指证券公司交易型开放式指数证券投资基金联接基金A类",
        "嘉实沪深三百交易型开放式指数",
        "华夏沪深300ETF联接A",
        "易方达Wind全A指数（LOF）基金",
        "示例全球配置QDII基金（人民币份额）",
        "ＡＢＣＤ全角字母１２３４５６７８９０",
        "基金转换转入",
        "分红再投资",
        "定期定额申购确认",
    };
    orv::FontTable fonts;
    const std::uint8_t font = fonts.Index(orv::FontSpec{});
    for (const auto& cell : cells)
        for (const char* text : texts) {
            const auto lines = MeasureLines(box, G(text), cell.box);
            for (size_t i = 0; i < lines.size() && i < 2; ++i) {
                SCOPED_TRACE(std::string(text) + " at " + std::to_string(cell.box) + ", line " + std::to_string(i));
                const std::string line = TrimRightBlanks(lines[i]);
                const auto printed = orv::BreakLines(line, cell.control, font, fonts);
                ASSERT_EQ(printed.size(), 1u);
                EXPECT_EQ(TrimRightBlanks(printed[0]), line)
                    << "printed as \"" << FromGbk(printed[0]).toStdString() << "\"";
            }
        }
}

TEST_F(LineFitting, LongWordBreaksBetweenCharacters)
{
    struct Case {
        std::string text;
        int width;
    };
    const Case cases[] = {
        {std::string(60, 'x'), 87},
        {"a " + std::string(80, 'W') + " b", 120},
        {"zhang.wei.fund.investor.account@example-mail.com.cn", 155},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ", 170},
    };
    for (const auto& c : cases) {
        const auto lines = MeasureLines(box, c.text, c.width);
        ASSERT_GE(lines.size(), 2u) << c.text;
        CheckWrap(c.text, c.width, lines);
    }
    // The word after a short one starts a new line before it is cut.
    const auto lines = MeasureLines(box, "a " + std::string(80, 'W'), 120);
    EXPECT_EQ(lines[0], "a ");
}

TEST_F(LineFitting, EmptyTextGivesOneEmptyLine)
{
    for (int w : {230, 87, 0, -5})
        EXPECT_EQ(MeasureLines(box, "", w), std::vector<std::string>{""}) << w;
}

TEST_F(LineFitting, TrailingBlanksStayOnTheLineTheyEnd)
{
    // Blanks at the end of a line take no room: a text that fits but for
    // its trailing spaces is still one line.
    const std::string padded = "Shanghai" + std::string(60, ' ');
    EXPECT_EQ(MeasureLines(box, padded, 87), std::vector<std::string>{padded});

    const std::string text = "Century   Avenue   Pudong   District";
    const auto lines = MeasureLines(box, text, 87);
    CheckWrap(text, 87, lines);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0].substr(lines[0].size() - 3), "   ");
    EXPECT_NE(lines[1][0], ' ');
}

TEST_F(LineFitting, MixedTextsRoundTripUnchanged)
{
    const std::string texts[] = {
        G("华夏沪深300ETF联接A"),
        G("易方达Wind全A指数（LOF）基金 份额"),
        G("工商银行 ICBC 北京分行营业部"),
        G("李小龙 Bruce Lee，电话：010-12345678"),
        G("100%保本 · 第3期"),
        "plain ascii with  double  spaces ",
        "  leading blanks",
        "tab\tinside\tand\tmore\ttabs",
        G("全角　空格　之后"),
        G("ＡＢＣＤ全角字母１２３４５６７８９０"),
        G("a基b金c会d计e师f事g务h所i"),
        "\x81",                                        // a lone lead byte at the end
        std::string("ab\x81") + "A" + "cd\xFE\x40xyz", // pairs with single-byte trails
        std::string("ab\x81 cd\x81\x30 ef\xA1"),       // a lead byte before a space or a digit
        std::string("\x80\xFF\x7F\x01 x"),
    };
    std::vector<int> widths(std::begin(kStatementWidths), std::end(kStatementWidths));
    for (int w : {-10, 0, 20, 26, 30, 40, 60})
        widths.push_back(w);
    for (const auto& t : texts)
        for (int w : widths)
            CheckWrap(t, w, MeasureLines(box, t, w));
}

TEST_F(LineFitting, ValidTextGivesValidLines)
{
    const std::string texts[] = {
        G("南方中证全指证券公司交易型开放式指数证券投资基金联接基金A类"),
        G("易方达Wind全A指数（LOF）基金 份额"),
        G("ＡＢＣＤ全角字母１２３４５６７８９０"),
    };
    for (const auto& t : texts)
        for (int w : {230, 120, 155, 170, 87, 30, 0}) {
            const auto lines = MeasureLines(box, t, w);
            for (const auto& l : lines)
                EXPECT_FALSE(FromGbk(l).contains(QChar(0xFFFD)))
                    << FromGbk(t).toStdString() << " at " << w << ": \"" << FromGbk(l).toStdString() << "\"";
        }
}

TEST_F(LineFitting, TinyBoxesTakeOneCharacterPerLine)
{
    const std::string texts[] = {
        G("基金abc 份额"),
        std::string("x\x81") + "Ay", // a lead byte and the byte after it stay together
    };
    for (int w : {-100, -1, 0, 1, kDecoration, kDecoration + 1}) {
        for (const auto& t : texts) {
            const auto lines = MeasureLines(box, t, w);
            EXPECT_EQ(Join(lines), t);
            for (const auto& l : lines)
                EXPECT_EQ(Chars(TrimRightBlanks(l)).size(), 1u)
                    << "width " << w << ": \"" << FromGbk(l).toStdString() << "\"";
        }
    }
    EXPECT_EQ(MeasureLines(box, std::string("x\x81") + "Ay", 0),
              (std::vector<std::string>{"x", std::string("\x81") + "A", "y"}));
}

// The box itself: counting, reading and rewrapping.
TEST_F(LineFitting, BoxCountsAndReadsDisplayLines)
{
    EXPECT_EQ(box.Count(), 0) << "an empty box has no lines but the empty last one";
    EXPECT_EQ(box.Line(0), "");

    box.SetWidth(170);
    EXPECT_EQ(box.Width(), 170);
    box.Add("");
    EXPECT_EQ(box.Count(), 1);
    EXPECT_EQ(box.Line(0), "");

    const std::string fund = G("嘉实沪深三百交易型开放式指数"); // 14 characters: 12 + 2 at 170
    box.Add(fund);
    box.Add("abc");
    ASSERT_EQ(box.Count(), 4);
    EXPECT_EQ(box.Line(0), "");
    EXPECT_EQ(box.Line(1), G("嘉实沪深三百交易型开放式"));
    EXPECT_EQ(box.Line(2), G("指数"));
    EXPECT_EQ(box.Line(3), "abc");
    for (int bad : {-1, 4, 100})
        EXPECT_EQ(box.Line(bad), "") << bad;

    // A line added after reading is wrapped too.
    box.Add(fund);
    ASSERT_EQ(box.Count(), 6);
    EXPECT_EQ(box.Line(4), G("嘉实沪深三百交易型开放式"));

    // A new width rewraps what is there.
    box.SetWidth(230);
    ASSERT_EQ(box.Count(), 4);
    EXPECT_EQ(box.Line(1), fund);
    EXPECT_EQ(box.Line(3), fund);
    box.SetWidth(87); // five characters a line
    ASSERT_EQ(box.Count(), 1 + 3 + 1 + 3);
    EXPECT_EQ(box.Line(1), G("嘉实沪深三"));
    EXPECT_EQ(box.Line(7), G("放式指数"));

    box.Clear();
    EXPECT_EQ(box.Count(), 0);
    EXPECT_EQ(box.Line(0), "");
}

TEST_F(LineFitting, MeasureUsesAndKeepsTheBox)
{
    const std::string longName = G("北京市朝阳区建国门外大街甲十二号新华保险大厦八层东侧办公区一二零八室至一二一零室");
    MeasureLines(box, longName, 230);
    // Whatever was in the box before does not leak into the next measurement.
    const auto lines = MeasureLines(box, G("招商银行"), 120);
    EXPECT_EQ(lines, std::vector<std::string>{G("招商银行")});
    EXPECT_EQ(box.Width(), 120);
    EXPECT_EQ(box.Count(), 1);
    EXPECT_EQ(box.Line(0), G("招商银行"));

    // Text already in the box, at another width, is cleared first.
    box.SetWidth(87);
    box.Add(longName);
    box.Add(longName);
    EXPECT_EQ(MeasureLines(box, G("申购"), 87), std::vector<std::string>{G("申购")});
}

// The report gives a repeated measurement (same text, same width) the lines
// it measured before; any change of text or width is measured afresh.
TEST_F(LineFitting, ReportMeasuresAgainOnlyWhatChanged)
{
    orv::StatementReport report;
    MeasureBox reportBox;
    report.SetMeasureBox(reportBox);
    const std::string name = G("东方汇理沪深300交易型开放式指数联接混合型证券投资基金A");
    const std::string kind = G("定期定额申购");
    const std::pair<std::string, int> sequence[] = {
        {name, 170}, {name, 170}, {name, 87}, {name, 170}, {kind, 87},  {kind, 87},
        {kind, 170}, {"", 170},   {"", 170},  {name, 230}, {name, 230}, {name + "B", 230},
    };
    for (const auto& [text, width] : sequence) {
        SCOPED_TRACE(FromGbk(text).toStdString() + " at " + std::to_string(width));
        EXPECT_EQ(report.Measure(text, width), MeasureLines(box, text, width));
    }
}

} // namespace
