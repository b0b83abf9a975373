#include "platform/engine/TextLayout.h"

#include "platform/data/Gbk.h"
#include "platform/engine/FontTable.h"

namespace orv {

namespace {

bool EndsWord(char32_t c) { return c == u' ' || c == u'-' || c == u'\n' || c == u'\r'; }

// One word: bytes [from, to) of the text, up to and including the space,
// hyphen or line break that ends it.
struct TWord {
    std::size_t from = 0, to = 0;
    double width = 0;
    bool lineBreak = false; // it ends with a line feed
};

class TLineBreaker {
public:
    TLineBreaker(std::string_view text, int width, std::uint8_t font, TFontTable& fonts)
        : FText(text), FLimit(width + 1e-6), FFont(font), FFonts(fonts)
    {}

    std::vector<std::string> Run()
    {
        for (std::size_t at = 0; at < FText.size();) {
            const TWord word = NextWord(at);
            if (FOpen && FLineWidth + word.width <= FLimit) {
                FLineTo = word.to;
                FLineWidth += word.width;
            } else {
                CloseLine();
                if (word.width <= FLimit) {
                    FLineFrom = word.from;
                    FLineTo = word.to;
                    FLineWidth = word.width;
                    FOpen = true;
                } else {
                    FLines.emplace_back(FText.substr(word.from, CutWord(word) - word.from));
                }
            }
            if (word.lineBreak)
                CloseLine();
            at = word.to;
        }
        CloseLine();
        return std::move(FLines);
    }

private:
    TWord NextWord(std::size_t from) const
    {
        TWord word{from, from, 0, false};
        while (word.to < FText.size()) {
            const std::string_view c = FText.substr(word.to, GbkCharSize(FText, word.to));
            const char32_t ch = GbkChar(c);
            word.width += FFonts.Advance(FFont, ch);
            word.to += c.size();
            if (EndsWord(ch)) {
                word.lineBreak = ch == u'\n';
                break;
            }
        }
        return word;
    }

    // Where a word wider than the whole line is cut: after the last byte that
    // still fits, and never inside a character: the bytes of a character cut
    // short would stand for no character, so they are left out with the rest.
    std::size_t CutWord(const TWord& word) const
    {
        double w = 0;
        std::size_t cut = word.from;
        for (std::size_t at = word.from; at < word.to;) {
            const std::string_view c = FText.substr(at, GbkCharSize(FText, at));
            const double a = FFonts.Advance(FFont, GbkChar(c));
            if (w + a > FLimit)
                break;
            w += a;
            at += c.size();
            cut = at;
        }
        return cut;
    }

    void CloseLine()
    {
        if (FOpen)
            FLines.emplace_back(FText.substr(FLineFrom, FLineTo - FLineFrom));
        FOpen = false;
    }

    std::string_view FText;
    double FLimit;
    std::uint8_t FFont;
    TFontTable& FFonts;
    std::vector<std::string> FLines;
    std::size_t FLineFrom = 0, FLineTo = 0; // the line being filled
    double FLineWidth = 0;
    bool FOpen = false;
};

} // namespace

double TextWidth(std::string_view text, std::uint8_t font, TFontTable& fonts)
{
    double w = 0;
    for (std::string_view c : TGbkChars(text))
        w += fonts.Advance(font, GbkChar(c));
    return w;
}

std::vector<std::string> BreakLines(std::string_view text, int width, std::uint8_t font, TFontTable& fonts)
{
    if (width <= 0 || text.empty())
        return {};
    return TLineBreaker(text, width, font, fonts).Run();
}

} // namespace orv
