// GB 18030 characters: the walk that splits byte text into characters, and
// the one decoder that splitting, measuring and drawing share.
#include <gtest/gtest.h>

#include <QList>
#include <QStringDecoder>

#include <map>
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
    for (std::string_view c : orv::GbkChars(text))
        out.emplace_back(c);
    return out;
}

TEST(Gbk, TheWalkTakesALeadByteWithTheByteAfterItOrFourBytes)
{
    struct Case {
        std::string text;
        std::vector<std::string> chars;
    };
    const Case cases[] = {
        {"", {}},
        {"ab", {"a", "b"}},
        {"\xB0\xA1"
         "a",
         {"\xB0\xA1", "a"}},
        {"a\x81", {"a", "\x81"}},   // a lead byte at the end stands alone
        {"\x81\x30", {"\x81\x30"}}, // any byte after a lead byte is its partner
        // Lead, digit, lead, digit: one four-byte character.
        {"a\x95\x32\xB7\x30"
         "b",
         {"a", "\x95\x32\xB7\x30", "b"}},
        {"\x81\x30\x81\x30\x81", {"\x81\x30\x81\x30", "\x81"}},
        // Cut short, or not a four-byte pattern: pairs and single bytes as before.
        {"\x95\x32\xB7", {"\x95\x32", "\xB7"}},
        {"\x95\x32\xB7"
         "a",
         {"\x95\x32", "\xB7"
                      "a"}},
        {"\x95\x32\x30\x30", {"\x95\x32", "\x30", "\x30"}},
        {"\x95\x32\xFF\x30", {"\x95\x32", "\xFF", "\x30"}},
        {"\xB0\xA1\x95\x32", {"\xB0\xA1", "\x95\x32"}},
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
        EXPECT_EQ(orv::GbkChar(std::string(1, char(b))), char32_t(b));
    EXPECT_EQ(orv::GbkChar("\x80"), U'\u20AC') << "the euro sign of the Chinese code page";
    EXPECT_EQ(orv::GbkChar("\xFF"), U'\uFFFD');
    for (int lead = 0x81; lead <= 0xFE; ++lead)
        EXPECT_EQ(orv::GbkChar(std::string(1, char(lead))), U'\uFFFD') << "lone lead byte " << lead;

    // Pairs whose private-use code of GB 18030-2005 is a standard character now.
    const std::map<std::string, char32_t> standard = {
        {"\xA6\xD9", 0xFE10},  {"\xA6\xDA", 0xFE12},  {"\xA6\xDB", 0xFE11},  {"\xA6\xDC", 0xFE13},
        {"\xA6\xDD", 0xFE14},  {"\xA6\xDE", 0xFE15},  {"\xA6\xDF", 0xFE16},  {"\xA6\xEC", 0xFE17},
        {"\xA6\xED", 0xFE18},  {"\xA6\xF3", 0xFE19},  {"\xFE\x59", 0x9FB4},  {"\xFE\x61", 0x9FB5},
        {"\xFE\x66", 0x9FB6},  {"\xFE\x67", 0x9FB7},  {"\xFE\x6D", 0x9FB8},  {"\xFE\x7E", 0x9FB9},
        {"\xFE\x90", 0x9FBA},  {"\xFE\xA0", 0x9FBB},  {"\xFE\x51", 0x20087}, {"\xFE\x52", 0x20089},
        {"\xFE\x53", 0x200CC}, {"\xFE\x6C", 0x215D7}, {"\xFE\x76", 0x2298F}, {"\xFE\x91", 0x241FE},
    };

    // Every pair: one character when the codec decodes it to exactly one, else the replacement.
    int valid = 0, sameAsGbk = 0, gbkCharacters = 0;
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
        for (int trail = 0; trail <= 0xFF; ++trail) {
            const char pair[2] = {char(lead), char(trail)};
            const std::string_view bytes(pair, 2);
            QStringDecoder codec("GB18030", QStringDecoder::Flag::Stateless);
            const QString expected = codec.decode(QByteArrayView(pair, 2));
            const bool one = expected.size() == 1 && expected.at(0) != QChar(0xFFFD) && trail >= 0x40;
            valid += one;
            const auto remapped = standard.find(std::string(bytes));
            const char32_t want = remapped != standard.end() ? remapped->second
                                  : one                      ? char32_t(expected.at(0).unicode())
                                                             : U'\uFFFD';
            ASSERT_EQ(orv::GbkChar(bytes), want) << std::hex << lead << " " << trail;

            // GBK text keeps every character it had (only private-use codes became characters).
            QStringDecoder gbk("GBK", QStringDecoder::Flag::Stateless);
            const QString old = gbk.decode(QByteArrayView(pair, 2));
            if (old.size() == 1 && old.at(0) != QChar(0xFFFD) && !old.at(0).isNonCharacter() && trail >= 0x40 &&
                old.at(0).category() != QChar::Other_PrivateUse) {
                ++gbkCharacters;
                sameAsGbk += orv::GbkChar(bytes) == char32_t(old.at(0).unicode());
            }
        }
    }
    EXPECT_GT(valid, 23000) << "GB 18030 has 23,940 double-byte codes";
    EXPECT_EQ(sameAsGbk, gbkCharacters);
    EXPECT_EQ(orv::GbkChar("\xB0\xA1"), U'\u554A'); // 啊
}

TEST(Gbk, FourByteCharactersDecodeByTheirNumber)
{
    struct Case {
        std::string bytes;
        char32_t c;
    };
    const Case cases[] = {
        {"\x81\x30\x81\x30", 0x0080}, // the first four-byte code
        {"\x81\x30\x84\x36", 0x00A5}, // yen sign
        {"\x81\x39\xEE\x39", 0x3400}, // CJK Extension A
        {"\x84\x31\xA4\x39", 0xFFFF}, // the last of the plane
        {"\x84\x31\xA5\x30", 0xFFFD}, // unassigned up to 8F39FE39
        {"\x8F\x39\xFE\x39", 0xFFFD},   {"\x90\x30\x81\x30", 0x10000}, {"\x95\x32\x82\x36", 0x20000}, // Extension B
        {"\x95\x32\xB7\x30", 0x2020C},  {"\x98\x39\xB5\x39", 0x2B81D},                                // Extension D
        {"\x9A\x37\x86\x38", 0x30EDE},                                                                // Extension G
        {"\xE3\x32\x9A\x35", 0x10FFFF}, // the last code point
        {"\xE3\x32\x9A\x36", 0xFFFD},   // beyond Unicode
        {"\xFE\x39\xFE\x39", 0xFFFD},
    };
    for (const Case& c : cases)
        EXPECT_EQ(orv::GbkChar(c.bytes), c.c) << testing::PrintToString(c.bytes);

    // The plane's codes agree with the platform's codec one by one, where it gives a character.
    for (std::string bytes : {"\x81\x30\x81\x30", "\x82\x35\x90\x37", "\x84\x31\x82\x36", "\x83\x36\xC8\x30"}) {
        QStringDecoder codec("GB18030", QStringDecoder::Flag::Stateless);
        const QString expected = codec.decode(QByteArrayView(bytes.data(), 4));
        ASSERT_EQ(expected.size(), 1);
        EXPECT_EQ(orv::GbkChar(bytes), char32_t(expected.at(0).unicode()));
    }
}

TEST(Gbk, ATextsEndCutInsideACharacterIsLeftOut)
{
    struct Case {
        std::string text;
        std::size_t whole;
    };
    const Case cases[] = {
        {"", 0},
        {"ab", 2},
        {"a\x81", 1}, // a lead byte cut from its partner
        {"\xB0\xA1\xB0", 2},
        {"a\x95", 1},             // a four-byte character cut after its first byte,
        {"a\x95\x32", 1},         // its second,
        {"a\x95\x32\xB7", 1},     // its third
        {"a\x95\x32\xB7\x30", 5}, // and whole
        {"a\xFF", 2},             // no character at all: shown as one
        {"a\x81\x20", 3},         // an invalid pair is no cut
        {"\x95\x32\xB7\x30\x95\x32", 4},
    };
    for (const Case& c : cases)
        EXPECT_EQ(orv::WholeCharsSize(c.text), c.whole) << testing::PrintToString(c.text);
}

TEST(Gbk, DrawingAndMeasuringSeeTheSameCharacters)
{
    // Valid text, a lone lead byte, 0x80, 0xFF, an invalid pair and a
    // four-byte character, in one line.
    const std::string text = "A\xB0\xA1\x80\xFF\x81\x30\xD6\xD0\x95\x32\xB7\x30\x81";
    QString expected;
    for (std::string_view c : orv::GbkChars(text)) {
        const char32_t u = orv::GbkChar(c);
        expected.append(QString::fromUcs4(&u, 1));
    }
    EXPECT_EQ(expected, QString::fromUtf8("A啊€\uFFFD\uFFFD中𠈌\uFFFD"));
    EXPECT_EQ(orv::FromGbk(text), expected);

    // Drawn: the text primitive holds these characters.
    orv::FontTable fonts;
    const std::uint8_t font = fonts.Index(orv::FontSpec{});
    orv::Page page;
    orv::PageBuilder(page, fonts).Text(0, 0, text, font, Qt::black);
    ASSERT_EQ(page.prims.size(), 1u);
    EXPECT_EQ(page.prims[0].text, expected);

    // Measured: the width is the sum of the same characters' advances.
    double width = 0;
    for (char32_t c : expected.toUcs4())
        width += fonts.Advance(font, c);
    EXPECT_DOUBLE_EQ(orv::TextWidth(text, font, fonts), width);
}

} // namespace
