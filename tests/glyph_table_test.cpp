// A glyph table reads each glyph's advance from its face's metrics table
// instead of asking the font engine, which loads the glyph's outline: the
// advances must be the engine's to the last 1/64 pixel, for every face and
// size the statement draws with, bold or not, or the words move.
#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetricsF>
#include <QPointF>
#include <QRawFont>

#include <string>
#include <vector>

#include "platform/data/Gbk.h"
#include "platform/engine/FontTable.h"
#include "platform/engine/Fonts.h"
#include "platform/engine/GlyphTable.h"

namespace {

using orv::GlyphTable;

// Characters of every kind a statement shows and of every face: ASCII,
// punctuation, full-width forms, the main CJK block, Extension A (HanaMinA),
// Extension B (HanaMinB), Extension G (BabelStone Han), the replacement
// character.
std::vector<char32_t> Characters()
{
    std::vector<char32_t> all;
    for (char32_t c = 0x20; c < 0x7F; ++c)
        all.push_back(c);
    for (char32_t c = 0x3000; c < 0x3040; ++c)
        all.push_back(c);
    for (char32_t c = 0xFF01; c < 0xFF5F; ++c)
        all.push_back(c);
    for (char32_t c = 0x4E00; c < 0x9FFF; c += 37)
        all.push_back(c);
    for (char32_t c = 0x3400; c < 0x4DC0; c += 29)
        all.push_back(c);
    for (char32_t c = 0x20000; c < 0x2A6E0; c += 211)
        all.push_back(c);
    for (char32_t c = 0x30000; c < 0x3134B; c += 17)
        all.push_back(c);
    all.push_back(orv::kReplacementChar);
    return all;
}

TEST(GlyphTable, AdvancesAreTheEnginesForEveryFaceSizeAndWeight)
{
    orv::InstallFonts();
    const std::vector<char32_t> characters = Characters();
    for (const int height : {-9, -11, -12, -13, -16, -21}) {
        for (const bool bold : {false, true}) {
            for (const QFont& font : {orv::MakeFont(orv::kReportFontName, height, bold), orv::MeasureFont()}) {
                SCOPED_TRACE(font.families().join(',').toStdString() + " " + std::to_string(height) +
                             (bold ? " bold" : ""));
                GlyphTable table(font);
                int faces[4] = {0, 0, 0, 0};
                for (const char32_t c : characters) {
                    const GlyphTable::Glyph& g = table.Lookup(c);
                    if (g.index == 0)
                        continue; // shaped: measured by the engine itself
                    ++faces[g.face];
                    QPointF engine;
                    ASSERT_TRUE(table.Raw(g.face).advancesForGlyphIndexes(&g.index, &engine, 1));
                    EXPECT_EQ(g.advance, float(engine.x()))
                        << "U+" << std::hex << std::uint32_t(c) << " face " << int(g.face);
                }
                // Every face took part.
                for (int face = 0; face < 4; ++face)
                    EXPECT_GT(faces[face], 0) << "face " << face;
            }
        }
    }
}

// The layout measures with the font table: a character of the font's own
// face measures as the font's metrics measure it alone, whether the table
// has its glyph or it is shaped.
TEST(GlyphTable, FontTableMeasuresAsTheFontsMetrics)
{
    orv::InstallFonts();
    orv::FontTable fonts;
    for (const int height : {-9, -12, -16}) {
        for (const bool bold : {false, true}) {
            orv::FontSpec spec;
            spec.height = height;
            spec.bold = bold;
            const std::uint8_t font = fonts.Index(spec);
            const QFontMetricsF metrics(fonts.Font(font));
            SCOPED_TRACE(std::to_string(height) + (bold ? " bold" : ""));
            for (const char32_t c : Characters()) {
                if (c > 0xFFFF || fonts.Glyphs(font).Lookup(c).face != 0)
                    continue;
                EXPECT_EQ(fonts.Advance(font, c), metrics.horizontalAdvance(QChar(char16_t(c))))
                    << "U+" << std::hex << std::uint32_t(c);
            }
        }
    }
}

// Control and format characters take no ink; format characters (Unicode's
// default-ignorable ones) no room either. Their neighbours in the code
// charts are drawn as ever.
TEST(GlyphTable, ControlAndFormatCharactersDrawNothing)
{
    orv::InstallFonts();
    const QFont font = orv::MakeFont(orv::kReportFontName, -12, false);
    GlyphTable table(font);
    const float blank = float(QFontMetricsF(font).horizontalAdvance(QLatin1Char(' ')));
    struct Case {
        char32_t c;
        bool drawn;
        float advance; // for one not drawn
    };
    const Case cases[] = {
        {0x01, false, blank}, {0x1B, false, blank}, {0x7F, false, blank},
        {0x9F, false, blank}, {0x00AD, false, 0},   {0x200B, false, 0},
        {0x200D, false, 0},   {0x200E, false, 0},   {0x202A, false, 0},
        {0x202E, false, 0},   {0x2060, false, 0},   {0x2066, false, 0},
        {0xFE00, false, 0},   {0xFE0F, false, 0},   {0xFEFF, false, 0},
        {0x180E, false, 0},   {0xE0001, false, 0},  {0xE0041, false, 0},
        {0xE0100, false, 0},  {0xE01EF, false, 0},  {U'a', true, 0},
        {0x00AC, true, 0},    {0x2010, true, 0},    {0x2030, true, 0},
        {0x3000, true, 0},    {0x4E2D, true, 0},    {0xFE10, true, 0},
        {0xFF01, true, 0},    {0x20000, true, 0},   {orv::kReplacementChar, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("U+" + QString::number(std::uint32_t(c.c), 16).toUpper().toStdString());
        const GlyphTable::Glyph& g = table.Lookup(c.c);
        EXPECT_EQ(g.blank, !c.drawn);
        if (c.drawn)
            continue;
        EXPECT_EQ(g.advance, c.advance);
        // Set between two characters, it adds its advance and no glyph.
        std::u32string text = U"中";
        text += c.c;
        text += U"文";
        std::vector<orv::PlacedGlyph> placed;
        const double width = table.Append(QString::fromUcs4(text.data(), qsizetype(text.size())), {}, placed);
        ASSERT_EQ(placed.size(), 2u);
        EXPECT_EQ(placed[0].shown, U'中');
        EXPECT_EQ(placed[1].shown, U'文');
        EXPECT_FLOAT_EQ(float(width), table.Lookup(U'中').advance + c.advance + table.Lookup(U'文').advance);
    }
}

} // namespace
