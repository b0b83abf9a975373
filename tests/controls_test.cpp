// Printable controls: line breaking, label and data-bound text boxes and
// texts, print handlers, shapes, images and the order in which overlapping
// controls are painted.
//
// The report font ("宋体" -12, AR PL UMing here) gives 6 pixels for an ASCII
// character and 12 for a Chinese one; widths below are derived from the
// font's own advances, so the cases hold for any face with those proportions.
#include <gtest/gtest.h>

#include <QColor>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/data/Bytes.h"
#include "platform/data/Gbk.h"
#include "platform/engine/Bands.h"
#include "platform/engine/Canvas.h"
#include "platform/engine/FontTable.h"
#include "platform/engine/PageBuilder.h"
#include "platform/engine/Plan.h"
#include "platform/engine/Printables.h"
#include "platform/engine/Report.h"
#include "platform/engine/TextLayout.h"

// Readable failure messages.
inline void PrintTo(const QRectF& r, std::ostream* os)
{
    *os << "QRectF(" << r.x() << ", " << r.y() << ", " << r.width() << ", " << r.height() << ")";
}
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QColor& c, std::ostream* os)
{
    *os << "QColor(" << c.red() << ", " << c.green() << ", " << c.blue() << ")";
}

namespace {

using orv::Alignment;
using orv::Page;
using orv::PageBuilder;
using orv::Primitive;

// The fonts of the controls printed on their own (a report has its own table).
orv::FontTable& TestFonts()
{
    static orv::FontTable fonts;
    return fonts;
}

// GBK bytes of a UTF-8 literal.
std::string G(const char* utf8) { return orv::ToGbk(QString::fromUtf8(utf8)); }

std::uint8_t ReportFont(bool bold = false)
{
    orv::FontSpec wanted;
    wanted.bold = bold;
    return TestFonts().Index(wanted);
}

// Width of GBK text as the sum of its characters' advances in `font`.
double W(const std::string& gbk, std::uint8_t font = ReportFont())
{
    const QFontMetricsF fm(TestFonts().Font(font));
    double w = 0;
    for (QChar c : orv::FromGbk(gbk))
        w += fm.horizontalAdvance(c);
    return w;
}

int Fit(const std::string& gbk) { return int(std::ceil(W(gbk) - 1e-9)); }

std::vector<const Primitive*> Prims(const Page& page, Primitive::Kind kind)
{
    std::vector<const Primitive*> out;
    for (const Primitive& p : page.prims) {
        if (p.kind == kind)
            out.push_back(&p);
    }
    return out;
}

// Lines without a trailing line break (a break never draws).
std::vector<std::string> Stripped(std::vector<std::string> lines)
{
    for (std::string& l : lines) {
        while (!l.empty() && (l.back() == '\n' || l.back() == '\r'))
            l.pop_back();
    }
    return lines;
}

// ------------------------------------------------------------ line breaking

struct BreakCase {
    const char* name;
    std::string text;
    int width;
    std::vector<std::string> lines;
};

TEST(BreakLines, Table)
{
    const std::vector<BreakCase> cases = {
        {"fits whole", "abc def", Fit("abc def"), {"abc def"}},
        {"breaks after a space", "aaa bbb ccc", Fit("aaa bbb "), {"aaa bbb ", "ccc"}},
        {"one word per line", "aa bb cc", Fit("aa "), {"aa ", "bb ", "cc"}},
        {"breaks after a hyphen", "ab-cd-ef", Fit("ab-cd-"), {"ab-cd-", "ef"}},
        {"hyphen and space", "one-two three", Fit("one-two "), {"one-two ", "three"}},
        {"a word one pixel too wide moves on", "abc defg", Fit("abc defg") - 1, {"abc ", "defg"}},
        {"no spaces: cut where the width ends, rest dropped", "abcdefghij", Fit("abcd"), {"abcd"}},
        {"cut needs no full character", "abcdefghij", Fit("abcd") + 5, {"abcd"}},
        {"long word after a short one starts the next line", "ab abcdefgh", Fit("abcde"), {"ab ", "abcde"}},
        {"long word cut, later words go on", "abcdefgh ij", Fit("abcd"), {"abcd", "ij"}},
        {"Chinese without spaces is cut", G("中文字符测试"), Fit(G("中文字")), {G("中文字")}},
        {"Chinese with spaces", G("中文 字符 测试"), Fit(G("中文 字符 ")), {G("中文 字符 "), G("测试")}},
        {"cut on a character boundary", G("中文字"), Fit(G("中文")), {G("中文")}},
        {"ASCII then Chinese in one word", "ab" + G("中文"), Fit("ab" + G("中")), {"ab" + G("中")}},
        {"line break", "ab\ncd", 200, {"ab", "cd"}},
        {"CR LF line break", "ab\r\ncd", 200, {"ab", "cd"}},
        {"width 0", "abc", 0, {}},
        {"negative width", "abc", -5, {}},
        {"empty text", "", 100, {}},
    };
    const std::uint8_t font = ReportFont();
    for (const BreakCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Stripped(orv::BreakLines(c.text, c.width, font, TestFonts())), c.lines) << "width " << c.width;
    }
}

// A word too long for an empty line is cut after the last whole character
// that still fits: with room for one Chinese character and most of a second,
// the line ends after the first (the second one's bytes are no character alone).
TEST(BreakLines, CutInsideACharacterEndsBeforeIt)
{
    const std::string text = G("中文字");
    const int width = Fit(G("中文")) - 1;
    EXPECT_EQ(orv::BreakLines(text, width, ReportFont(), TestFonts()), std::vector<std::string>({G("中")}));
}

TEST(BreakLines, InvalidBytesDoNotCrash)
{
    const std::string texts[] = {"\x81", "ab\x81", "\xFF\xFF\xFF", "\x81\x20\x81\x20", std::string("a\0b", 3), "\xA1"};
    for (const std::string& t : texts) {
        for (int width : {1, 6, 12, 100}) {
            const auto lines = orv::BreakLines(t, width, ReportFont(), TestFonts());
            // Every line is a piece of the text.
            for (const std::string& l : lines)
                EXPECT_NE(t.find(l), std::string::npos);
        }
    }
}

// ------------------------------------------------------------ labels

struct Printed {
    Page page;
    std::vector<const Primitive*> fills, texts;
};

Printed PrintControl(orv::Printable& c, double bandTop = 100, const orv::PrintedRow& row = {})
{
    Printed r;
    PageBuilder out(r.page, TestFonts());
    c.Print(out, bandTop, row);
    r.fills = Prims(r.page, Primitive::Fill);
    r.texts = Prims(r.page, Primitive::Text);
    return r;
}

std::unique_ptr<orv::Label> Label(const std::string& caption, bool autoSize, Alignment align)
{
    auto l = std::make_unique<orv::Label>("lbl");
    l->caption = caption;
    l->autoSize = autoSize;
    l->alignment = align;
    l->left = 10;
    l->top = 5;
    l->width = 200;
    l->height = 16;
    return l;
}

TEST(Label, FixedWidthAlignment)
{
    struct Case {
        Alignment align;
        std::string caption;
    };
    const Case cases[] = {
        {Alignment::Left, "abc"},
        {Alignment::Center, "abc"},
        {Alignment::Left, G("客户名称：")},
        {Alignment::Center, G("基金名称")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        auto l = Label(c.caption, false, c.align);
        const Printed p = PrintControl(*l);
        ASSERT_EQ(p.fills.size(), 1u);
        EXPECT_EQ(p.fills[0]->rect, QRectF(10, 105, 200, 16));
        ASSERT_EQ(p.texts.size(), 1u);
        EXPECT_EQ(p.texts[0]->text, orv::FromGbk(c.caption));
        const double expectX = c.align == Alignment::Left ? 10 : 10 + (200 - W(c.caption)) / 2;
        EXPECT_NEAR(p.texts[0]->rect.x(), expectX, 0.01);
        // The line hangs from the box top: its baseline lies inside the first 12 pixels.
        EXPECT_GT(p.texts[0]->rect.y(), 105);
        EXPECT_LE(p.texts[0]->rect.y(), 105 + 12);
    }
}

TEST(Label, AutoWidthBoxIsTheCaptionWidth)
{
    const std::string captions[] = {"a", "abc def", G("账户余额(截止至20240331)："), G("联系地址：") + "x"};
    for (const std::string& caption : captions) {
        for (bool bold : {false, true}) {
            SCOPED_TRACE(caption);
            auto l = Label(caption, true, Alignment::Left);
            l->font.bold = bold;
            l->width = 5; // the designed width does not matter
            const Printed p = PrintControl(*l);
            ASSERT_EQ(p.fills.size(), 1u);
            EXPECT_DOUBLE_EQ(p.fills[0]->rect.left(), 10);
            EXPECT_DOUBLE_EQ(p.fills[0]->rect.top(), 105);
            EXPECT_NEAR(p.fills[0]->rect.width(), W(caption, ReportFont(bold)), 0.01);
            EXPECT_DOUBLE_EQ(p.fills[0]->rect.height(), 16);
            // Never wraps: the whole caption is one line.
            ASSERT_EQ(p.texts.size(), 1u);
            EXPECT_EQ(p.texts[0]->text, orv::FromGbk(caption));
            EXPECT_DOUBLE_EQ(p.texts[0]->rect.x(), 10);
        }
    }
}

TEST(Label, AutoWidthLongCaptionIsNotCut)
{
    // Wider than any column: the box runs on to the caption's end.
    const std::string caption = G("北京市朝阳区某某路某某号某某大厦二十三层二三零一室");
    auto l = Label(caption, true, Alignment::Left);
    const Printed p = PrintControl(*l);
    ASSERT_EQ(p.fills.size(), 1u);
    EXPECT_NEAR(p.fills[0]->rect.width(), W(caption), 0.01);
    ASSERT_EQ(p.texts.size(), 1u);
    EXPECT_EQ(p.texts[0]->text, orv::FromGbk(caption));
}

TEST(Label, FixedWidthBoxKeepsItsWidthAndPrintsTheFirstLine)
{
    // A caption longer than the box: the box stays as designed, the first line prints.
    auto l = Label("aaaa bbbb cccc dddd", false, Alignment::Left);
    l->width = Fit("aaaa bbbb ");
    const Printed p = PrintControl(*l);
    ASSERT_EQ(p.fills.size(), 1u);
    EXPECT_EQ(p.fills[0]->rect, QRectF(10, 105, l->width, 16));
    ASSERT_EQ(p.texts.size(), 1u);
    EXPECT_EQ(p.texts[0]->text.trimmed(), QString("aaaa bbbb"));
}

TEST(Label, BoxAndTextColours)
{
    const QColor olive(128, 128, 0);
    auto l = Label(G("基金名称"), false, Alignment::Center);
    l->color = olive;
    l->font.color = Qt::white;
    const Printed p = PrintControl(*l);
    ASSERT_EQ(p.fills.size(), 1u);
    EXPECT_EQ(p.fills[0]->color, olive.rgb());
    ASSERT_EQ(p.texts.size(), 1u);
    EXPECT_EQ(p.texts[0]->color, QColor(Qt::white).rgb());
}

// Lines print only while they fit the box height; 12-pixel lines.
TEST(Label, LinesThatFitTheBoxHeight)
{
    struct Case {
        int height;
        size_t lines;
    };
    const Case cases[] = {{11, 0}, {12, 1}, {13, 1}, {16, 1}, {23, 1}, {24, 2}, {35, 2}, {36, 3}, {100, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        auto l = Label("aaaa bbbb cccc", false, Alignment::Left);
        l->width = Fit("aaaa "); // three lines
        l->height = c.height;
        const Printed p = PrintControl(*l);
        ASSERT_EQ(p.fills.size(), 1u);
        EXPECT_DOUBLE_EQ(p.fills[0]->rect.height(), c.height);
        ASSERT_EQ(p.texts.size(), c.lines);
        const char* words[] = {"aaaa", "bbbb", "cccc"};
        for (size_t i = 0; i < p.texts.size(); ++i) {
            EXPECT_EQ(p.texts[i]->text.trimmed(), QString(words[i]));
            EXPECT_DOUBLE_EQ(p.texts[i]->rect.y() - p.texts[0]->rect.y(), 12.0 * double(i));
        }
    }
}

TEST(Label, InvalidGbkDrawsReplacementCharacter)
{
    // Bytes that are no character show as the replacement character; a
    // character the text's end cuts short (a lone lead byte, the first bytes
    // of a four-byte character) shows as nothing.
    struct Case {
        std::string caption;
        bool autoSize;
        QString shown;
    };
    const QString r(QChar(0xFFFD));
    const Case cases[] = {
        {"\x81\x20"
         "ab",
         true, r + "ab"},
        {"\xFF"
         "ab",
         true, r + "ab"},
        {"ab\x81", true, "ab"},
        {"ab\x81", false, "ab"},
        {"\xFF\xFF", false, r + r},
        {G("中") + "\xFF", false, QString::fromUtf8("中") + r},
        {"a\x95\x32"
         "b",
         false, "a" + r + "b"},
        {"a\x95\x32", false, "a"},
        {"a\x95\x32\xB7", true, "a"},
        {"a\x95\x32\xB7\x30", true, QString::fromUtf8("a𠈌")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.caption));
        auto l = Label(c.caption, c.autoSize, Alignment::Center);
        const Printed p = PrintControl(*l);
        ASSERT_EQ(p.texts.size(), 1u);
        EXPECT_EQ(p.texts[0]->text, c.shown) << p.texts[0]->text.toStdString();

        // It paints without trouble too.
        QImage img(400, 200, QImage::Format_RGB32);
        img.fill(Qt::white);
        QPainter painter(&img);
        orv::PaintPage(painter, p.page, TestFonts());
        painter.end();
    }
    // A lone lead byte is a cut character, and nothing is drawn for it.
    EXPECT_TRUE(PrintControl(*Label("\x81", true, Alignment::Center)).texts.empty());
}

// A fixed-width label whose width ends inside a character draws the whole
// characters before it.
TEST(Label, CutInsideACharacterDrawsTheWholeCharactersBeforeIt)
{
    struct Case {
        std::string text;
        std::string fits; // as wide as the part that fits the width
        const char* shown;
    };
    const Case cases[] = {
        {G("中文字"), G("中文"), "中"},
        // A four-byte character is as wide as any other Chinese character.
        {G("中") + "\x95\x32\xB7\x30" + G("字"), G("中文"), "中"},
    };
    for (const Case& c : cases) {
        auto l = Label(c.text, false, Alignment::Left);
        l->width = Fit(c.fits) - 1;
        const Printed p = PrintControl(*l);
        ASSERT_EQ(p.texts.size(), 1u);
        EXPECT_EQ(p.texts[0]->text, QString::fromUtf8(c.shown));
    }
}

// ------------------------------------------------------------ data-bound texts

// Rows whose field 2 holds the values given (field 1 holds "row"), standing
// on the first one.
struct Table : orv::RowSource {
    std::vector<std::string> values;
    std::size_t row = 0;
    explicit Table(std::vector<std::string> rowValues) : values(std::move(rowValues)) {}
    std::size_t RowCount() const override { return values.size(); }
    std::string_view Value(std::size_t row, int field) const override
    {
        return field == 1 ? std::string_view("row") : field == 2 ? std::string_view(values[row]) : std::string_view();
    }
    void Next() { ++row; }
    // The row a band prints standing here.
    orv::PrintedRow Printed() const { return {this, row}; }
};

std::unique_ptr<orv::FieldText> DBText()
{
    auto t = std::make_unique<orv::FieldText>("fieldText");
    t->field = 2;
    t->left = 81;
    t->top = 7;
    t->width = 162;
    t->height = 13;
    return t;
}

TEST(DBText, PrintsTheCurrentRowCentred)
{
    Table table({"abc", G("基金"), "x"});
    auto t = DBText();
    const std::vector<std::string> values = {"abc", G("基金"), "x"};
    for (const std::string& v : values) {
        const Printed p = PrintControl(*t, 50, table.Printed());
        ASSERT_EQ(p.fills.size(), 1u);
        EXPECT_EQ(p.fills[0]->rect, QRectF(81, 57, 162, 13));
        EXPECT_EQ(p.fills[0]->color, QColor(Qt::white).rgb());
        ASSERT_EQ(p.texts.size(), 1u);
        EXPECT_EQ(p.texts[0]->text, orv::FromGbk(v));
        EXPECT_NEAR(p.texts[0]->rect.x(), 81 + (162 - W(v)) / 2, 0.01);
        table.Next();
    }
}

TEST(DBText, LongValueWithoutSpacesIsCutNotWrapped)
{
    const std::string v = G("某某某某某某某某某某某某某某某某某某某某混合型证券投资基金");
    Table table({v});
    auto t = DBText();
    t->width = 13 * 12; // room for exactly 13 characters
    t->height = 30;     // and for two lines: still only the cut first part prints
    const Printed p = PrintControl(*t, 100, table.Printed());
    ASSERT_EQ(p.texts.size(), 1u);
    EXPECT_EQ(p.texts[0]->text, orv::FromGbk(v).left(13));
}

TEST(DBText, HandlerSeesTheTextAndMayReplaceIt)
{
    Table table({"original"});
    auto t = DBText();
    std::vector<std::string> seen;
    t->shows = [&](std::string_view value) {
        seen.emplace_back(value);
        return std::optional<std::string>("new");
    };
    const Printed p = PrintControl(*t, 100, table.Printed());
    EXPECT_EQ(seen, std::vector<std::string>({"original"}));
    ASSERT_EQ(p.texts.size(), 1u);
    EXPECT_EQ(p.texts[0]->text, QString("new"));
    EXPECT_NEAR(p.texts[0]->rect.x(), 81 + (162 - W("new")) / 2, 0.01);
}

TEST(DBText, HandlerShowingNothingDrawsNothing)
{
    Table table({"abc"});
    auto t = DBText();
    t->shows = [](std::string_view) { return std::optional<std::string>(); };
    const Printed p = PrintControl(*t, 100, table.Printed());
    EXPECT_TRUE(p.page.prims.empty());
}

// The text the handler gives prints in the control's box at its width.
TEST(DBText, HandlerTextPrintsAtTheControlsWidth)
{
    struct Case {
        int width;
        std::string value;
    };
    const Case cases[] = {{152, "abc"}, {69, G("申购")}, {50, "x"}, {300, "wide"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        Table table({c.value});
        auto t = DBText();
        t->width = c.width;
        t->shows = [](std::string_view value) { return std::optional<std::string>(value); };
        const Printed p = PrintControl(*t, 100, table.Printed());
        ASSERT_EQ(p.fills.size(), 1u);
        EXPECT_EQ(p.fills[0]->rect, QRectF(81, 107, c.width, 13));
        ASSERT_EQ(p.texts.size(), 1u);
        EXPECT_NEAR(p.texts[0]->rect.x(), 81 + (c.width - W(c.value)) / 2, 0.01);
    }
}

// The handler's text is cut at the control's width.
TEST(DBText, ControlWidthAlsoCutsTheHandlersText)
{
    Table table({"abcdefghijklmnop"});
    auto t = DBText();
    t->width = 30;
    t->shows = [](std::string_view value) { return std::optional<std::string>(value); };
    const Printed p = PrintControl(*t, 100, table.Printed());
    ASSERT_EQ(p.texts.size(), 1u);
    EXPECT_EQ(p.texts[0]->text, QString("abcde"));
}

TEST(DBText, EmptyValueCallsNoHandler)
{
    Table table({""});
    struct Case {
        const char* name;
        Table* table;
        int field;
        bool pastTheRows = false;
    };
    const Case cases[] = {
        {"empty value", &table, 2},
        {"no row", nullptr, 2},
        {"no field", &table, 0},
        {"every row printed", &table, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        table.values = {c.pastTheRows ? "abc" : ""};
        table.row = c.pastTheRows ? 1 : 0;
        auto t = DBText();
        t->field = c.field;
        int calls = 0;
        t->shows = [&](std::string_view) {
            ++calls;
            return std::optional<std::string>();
        };
        const Printed p = PrintControl(*t, 100, c.table ? c.table->Printed() : orv::PrintedRow{});
        EXPECT_EQ(calls, 0);
        // An empty white box at the control's own width, no text.
        ASSERT_EQ(p.fills.size(), 1u);
        EXPECT_EQ(p.fills[0]->rect, QRectF(81, 107, 162, 13));
        EXPECT_TRUE(p.texts.empty());
    }
}

TEST(DBText, InvalidGbkValueDrawsReplacementCharacter)
{
    Table table({"\xFF", "12\xFF"
                         "34"});
    auto t = DBText();
    for (int row = 0; row < 2; ++row) {
        const Printed p = PrintControl(*t, 100, table.Printed());
        ASSERT_EQ(p.texts.size(), 1u);
        EXPECT_TRUE(p.texts[0]->text.contains(QChar(0xFFFD)));
        table.Next();
    }
}

// ------------------------------------------------------------ painting

// A report of one band (a sub-detail without a table, so it prints once) at
// the top of the page, holding the given controls in their drawing order.
class OneBandReport : public orv::Report {
public:
    explicit OneBandReport(int height = 200)
    {
        band_ = std::make_unique<orv::DetailBand>("band", height);
        Report::AddBand(*band_);
    }
    template <class T>
    T& Add(std::unique_ptr<T> c, orv::DetailBand* band = nullptr)
    {
        T& ref = *c;
        (band ? band : band_.get())->controls.push_back(c.get());
        controls_.push_back(std::move(c));
        return ref;
    }
    orv::DetailBand* AddBand(int height)
    {
        more_.push_back(std::make_unique<orv::DetailBand>("band" + std::to_string(more_.size() + 2), height));
        Report::AddBand(*more_.back());
        return more_.back().get();
    }
    // The page at 96 dpi: one image pixel per layout pixel.
    QImage Render()
    {
        std::vector<Page> pages;
        Compose([&](Page&& p) { pages.push_back(std::move(p)); });
        EXPECT_EQ(pages.size(), 1u);
        QImage img(orv::kPageWidthPx, 1123, QImage::Format_RGB32);
        img.fill(QColor(200, 200, 200)); // not white: the band fill shows
        QPainter painter(&img);
        if (!pages.empty())
            orv::PaintPage(painter, pages.front(), *Fonts());
        painter.end();
        return img;
    }

private:
    std::unique_ptr<orv::DetailBand> band_;
    std::vector<std::unique_ptr<orv::DetailBand>> more_;
    std::vector<std::unique_ptr<orv::Printable>> controls_;
};

std::unique_ptr<orv::Shape> Shape(int left, int top, int width, int height, QColor fill, bool penCleared)
{
    auto s = std::make_unique<orv::Shape>("shape");
    s->left = left;
    s->top = top;
    s->width = width;
    s->height = height;
    s->brushColor = fill;
    s->penCleared = penCleared;
    return s;
}

QColor At(const QImage& img, int x, int y) { return img.pixelColor(x, y); }
bool Dark(const QColor& c) { return c.lightness() < 80; }

const QColor kRed(220, 0, 0), kBlue(0, 0, 220), kOlive(128, 128, 0);

TEST(Painting, LaterControlCoversEarlier)
{
    struct Case {
        const char* name;
        bool labelFirst;  // a label box, else a red shape
        bool labelSecond; // a label box, else a blue shape
    };
    const Case cases[] = {
        {"shape over shape", false, false},
        {"label over shape", false, true},
        {"shape over label", true, false},
    };
    for (const Case& c : cases) {
        for (bool swap : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (swap ? " (swapped)" : ""));
            // Two controls overlapping in the square 40..60 x 40..60.
            auto make = [](bool label, QColor colour, int at) -> std::unique_ptr<orv::Printable> {
                if (label) {
                    auto l = std::make_unique<orv::Label>("label");
                    l->autoSize = false;
                    l->caption = "";
                    l->left = at;
                    l->top = at;
                    l->width = 40;
                    l->height = 40;
                    l->color = colour;
                    return l;
                }
                return Shape(at, at, 40, 40, colour, true);
            };
            std::unique_ptr<orv::Printable> a = make(c.labelFirst, kRed, 20);
            std::unique_ptr<orv::Printable> b = make(c.labelSecond, kBlue, 40);
            if (swap)
                std::swap(a, b);
            const QColor aColour = swap ? kBlue : kRed;
            const QColor bColour = swap ? kRed : kBlue;
            OneBandReport r;
            r.Add(std::move(a));
            r.Add(std::move(b));
            const QImage img = r.Render();
            EXPECT_EQ(At(img, 50, 50), bColour); // overlap: the later one
            EXPECT_EQ(At(img, (swap ? 65 : 25), (swap ? 65 : 25)), aColour);
            EXPECT_EQ(At(img, (swap ? 25 : 65), (swap ? 25 : 65)), bColour);
            EXPECT_EQ(At(img, 150, 150), QColor(Qt::white)); // the band's own fill
        }
    }
}

TEST(Painting, ShapeOutline)
{
    OneBandReport r;
    // Pen cleared: olive to the edge.
    r.Add(Shape(100, 20, 30, 20, kOlive, true));
    // Default pen: black outline around the olive fill.
    r.Add(Shape(200, 20, 30, 20, kOlive, false));
    const QImage img = r.Render();

    EXPECT_EQ(At(img, 100, 30), kOlive); // left edge
    EXPECT_EQ(At(img, 115, 20), kOlive); // top edge
    EXPECT_EQ(At(img, 129, 30), kOlive); // right edge
    EXPECT_EQ(At(img, 115, 39), kOlive); // bottom edge
    EXPECT_EQ(At(img, 115, 30), kOlive);

    EXPECT_TRUE(Dark(At(img, 200, 30)));
    EXPECT_TRUE(Dark(At(img, 215, 20)));
    EXPECT_TRUE(Dark(At(img, 229, 30)));
    EXPECT_TRUE(Dark(At(img, 215, 39)));
    EXPECT_EQ(At(img, 215, 30), kOlive);
    // The outline stays inside the box.
    EXPECT_EQ(At(img, 230, 30), QColor(Qt::white));
    EXPECT_EQ(At(img, 215, 40), QColor(Qt::white));
}

TEST(Painting, OnePixelHighShapeIsAThinRule)
{
    OneBandReport r;
    r.Add(Shape(23, 50, 749, 1, Qt::white, false));
    r.Add(Shape(23, 80, 749, 1, Qt::white, true)); // pen cleared: invisible on white
    const QImage img = r.Render();
    for (int x : {23, 100, 400, 771}) {
        SCOPED_TRACE(x);
        EXPECT_TRUE(Dark(At(img, x, 50)));
        EXPECT_EQ(At(img, x, 49), QColor(Qt::white));
        EXPECT_EQ(At(img, x, 51), QColor(Qt::white));
        EXPECT_EQ(At(img, x, 80), QColor(Qt::white));
    }
    EXPECT_EQ(At(img, 10, 50), QColor(Qt::white));
}

TEST(Painting, ImageStretchedToItsBox)
{
    // A 2 x 2 picture with a colour per quadrant, drawn into an 80 x 40 box.
    QImage picture(2, 2, QImage::Format_RGB32);
    picture.setPixelColor(0, 0, kRed);
    picture.setPixelColor(1, 0, kBlue);
    picture.setPixelColor(0, 1, kOlive);
    picture.setPixelColor(1, 1, QColor(0, 160, 0));
    auto image = std::make_unique<orv::PictureBox>("img");
    image->picture = orv::Picture::FromImage(picture);
    image->left = 100;
    image->top = 30;
    image->width = 80;
    image->height = 40;
    OneBandReport r;
    r.Add(std::move(image));
    const QImage img = r.Render();
    EXPECT_EQ(At(img, 105, 33), kRed);
    EXPECT_EQ(At(img, 175, 33), kBlue);
    EXPECT_EQ(At(img, 105, 67), kOlive);
    EXPECT_EQ(At(img, 175, 67), QColor(0, 160, 0));
    // Nothing beyond the box.
    EXPECT_EQ(At(img, 185, 50), QColor(Qt::white));
    EXPECT_EQ(At(img, 140, 73), QColor(Qt::white));
    EXPECT_EQ(At(img, 95, 50), QColor(Qt::white));
}

TEST(Painting, PictureOfOtherHeightFillsTheBoxExactly)
{
    // 794 x 76 drawn into a 75-pixel box: the last row lands in the box's last row.
    QImage picture(794, 76, QImage::Format_RGB32);
    picture.fill(kBlue);
    for (int x = 0; x < 794; ++x) {
        picture.setPixelColor(x, 0, kRed);
        picture.setPixelColor(x, 75, kRed);
    }
    auto image = std::make_unique<orv::PictureBox>("img");
    image->picture = orv::Picture::FromImage(picture);
    image->left = 0;
    image->top = 50;
    image->width = 794;
    image->height = 75;
    OneBandReport r;
    r.Add(std::move(image));
    const QImage img = r.Render();
    // Pictures are drawn smoothed on screen: the first and last rows are red
    // with a trace of their neighbours at most.
    auto nearlyRed = [](QColor c) { return c.red() >= kRed.red() - 4 && c.green() <= 4 && c.blue() <= 4; };
    EXPECT_TRUE(nearlyRed(At(img, 400, 50))) << testing::PrintToString(At(img, 400, 50));
    EXPECT_EQ(At(img, 400, 90), kBlue);
    EXPECT_TRUE(nearlyRed(At(img, 400, 124))) << testing::PrintToString(At(img, 400, 124));
    EXPECT_EQ(At(img, 400, 125), QColor(Qt::white));
}

// Nothing is clipped to its band; the next band's white fill covers what reached into it.
TEST(Painting, BandFillCoversControlOfTheBandAbove)
{
    OneBandReport r(20);
    r.Add(Shape(10, 0, 50, 60, kRed, true)); // 60 pixels in a 20-pixel band
    r.AddBand(20);
    const QImage img = r.Render();
    EXPECT_EQ(At(img, 30, 10), kRed);
    EXPECT_EQ(At(img, 30, 30), QColor(Qt::white)); // under the second band
    EXPECT_EQ(At(img, 30, 50), kRed);              // below both bands: drawn, not clipped
    EXPECT_EQ(At(img, 100, 10), QColor(Qt::white));
    EXPECT_EQ(At(img, 100, 50), QColor(200, 200, 200)); // no band there
}

TEST(Painting, LabelTextIsDrawnInsideItsBox)
{
    OneBandReport r;
    auto l = std::make_unique<orv::Label>("lbl");
    l->caption = G("基金名称");
    l->autoSize = false;
    l->alignment = Alignment::Center;
    l->left = 100;
    l->top = 40;
    l->width = 120;
    l->height = 13;
    l->color = kOlive;
    l->font.color = Qt::white;
    l->font.bold = true;
    r.Add(std::move(l));
    const QImage img = r.Render();
    // Some white text pixels inside the centred 48-pixel run, none in the box's margins.
    int textPixels = 0, marginText = 0;
    for (int y = 40; y < 53; ++y) {
        for (int x = 100; x < 220; ++x) {
            const bool light = At(img, x, y).lightness() > 200;
            if (x >= 136 && x < 184)
                textPixels += light;
            else if (x < 130 || x >= 190)
                marginText += light;
        }
    }
    EXPECT_GT(textPixels, 20);
    EXPECT_EQ(marginText, 0);
    EXPECT_EQ(At(img, 102, 42), kOlive);
}

} // namespace
