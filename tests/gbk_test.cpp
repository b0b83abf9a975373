// GBK characters: the walk that splits byte text into characters, and the one
// decoder that splitting, measuring and drawing share.
#include <gtest/gtest.h>

#include <QStringDecoder>

#include <string>
#include <vector>

#include "platform/data/Gbk.h"
#include "platform/engine/FontTable.h"
#include "platform/engine/PageBuilder.h"
#include "platform/engine/TextLayout.h"

namespace {

std::vector<std::string> Chars(std::string_view text)
{
    std::vector<std::string> out;
    for (std::string_view c : orv::TGbkChars(text))
        out.emplace_back(c);
    return out;
}

TEST(Gbk, TheWalkTakesALeadByteWithTheByteAfterIt)
{
    struct Case {
        std::string text;
        std::vector<std::string> chars;
    };
    const Case cases[] = {
        {"", {}},
        {"ab", {"a", "b"}},
        {"\xB0\xA1" "a", {"\xB0\xA1", "a"}},
        {"a\x81", {"a", "\x81"}},                     // a lead byte at the end stands alone
        {"\x81\x30", {"\x81\x30"}},                   // any byte after a lead byte is its partner
        {"\x80\xFF\x81\x81\x81", {"\x80", "\xFF", "\x81\x81", "\x81"}},
        {"\xFE\xFE\xFE", {"\xFE\xFE", "\xFE"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Chars(c.text), c.chars) << testing::PrintToString(c.text);
}

TEST(Gbk, EveryCharacterDecodesAsThePlatformsCodecSaysOrAsTheReplacement)
{
    // Single bytes.
    for (int b = 0; b < 0x80; ++b)
        EXPECT_EQ(orv::GbkChar(std::string(1, char(b))), char16_t(b));
    EXPECT_EQ(orv::GbkChar("\x80"), u'\u20AC') << "the euro sign of the Chinese code page";
    EXPECT_EQ(orv::GbkChar("\xFF"), u'\uFFFD');
    for (int lead = 0x81; lead <= 0xFE; ++lead)
        EXPECT_EQ(orv::GbkChar(std::string(1, char(lead))), u'\uFFFD') << "lone lead byte " << lead;

    // Every pair: one character when the codec decodes it to exactly one, else the replacement.
    int valid = 0;
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
        for (int trail = 0; trail <= 0xFF; ++trail) {
            const char pair[2] = {char(lead), char(trail)};
            QStringDecoder codec("GBK", QStringDecoder::Flag::Stateless);
            const QString expected = codec.decode(QByteArrayView(pair, 2));
            const bool one = expected.size() == 1 && expected.at(0) != QChar(0xFFFD) && trail >= 0x40;
            valid += one;
            ASSERT_EQ(orv::GbkChar(std::string_view(pair, 2)), one ? expected.at(0).unicode() : u'\uFFFD')
                << std::hex << lead << " " << trail;
        }
    }
    EXPECT_GT(valid, 21000) << "GBK has some 21,886 double-byte characters";
    EXPECT_EQ(orv::GbkChar("\xB0\xA1"), u'\u554A');  // 啊
}

TEST(Gbk, DrawingAndMeasuringSeeTheSameCharacters)
{
    // Valid text, a lone lead byte, 0x80, 0xFF and an invalid pair, in one line.
    const std::string text = "A\xB0\xA1\x80\xFF\x81\x30\xD6\xD0\x81";
    QString expected;
    for (std::string_view c : orv::TGbkChars(text))
        expected.append(QChar(orv::GbkChar(c)));
    EXPECT_EQ(expected, QString::fromUtf8("A啊€\uFFFD\uFFFD中\uFFFD"));
    EXPECT_EQ(orv::FromGbk(text), expected);

    // Drawn: the text primitive holds these characters.
    orv::TFontTable fonts;
    const std::uint8_t font = fonts.Index(orv::TFontSpec{});
    orv::TPage page;
    orv::TPageBuilder(page, fonts).Text(0, 0, text, font, Qt::black);
    ASSERT_EQ(page.prims.size(), 1u);
    EXPECT_EQ(page.prims[0].text, expected);

    // Measured: the width is the sum of the same characters' advances.
    double width = 0;
    for (QChar c : expected)
        width += fonts.Advance(font, c.unicode());
    EXPECT_DOUBLE_EQ(orv::TextWidth(text, font, fonts), width);
}

} // namespace
