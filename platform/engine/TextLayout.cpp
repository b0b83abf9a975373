#include "platform/engine/TextLayout.h"

#include "platform/data/Gbk.h"
#include "platform/engine/FontTable.h"

namespace orv {

namespace {

bool EndsWord(char32_t c) { return c == u' ' || c == u'-' || c == u'\n' || c == u'\r'; }

// One word: bytes [from, to) of the text, up to and including the space,
// hyphen or line break that ends it.
struct Word {
    std::size_t from = 0, to = 0;
    double width = 0;
    bool lineBreak = false; // it ends with a line feed
};

class LineBreaker {
public:
    LineBreaker(std::string_view text, int width, std::uint8_t font, FontTable& fonts)
        : text_(text), limit_(width + 1e-6), font_(font), fonts_(fonts)
    {}

    std::vector<std::string> Run()
    {
        for (std::size_t at = 0; at < text_.size();) {
            const Word word = NextWord(at);
            if (open_ && lineWidth_ + word.width <= limit_) {
                lineTo_ = word.to;
                lineWidth_ += word.width;
            } else {
                CloseLine();
                if (word.width <= limit_) {
                    lineFrom_ = word.from;
                    lineTo_ = word.to;
                    lineWidth_ = word.width;
                    open_ = true;
                } else {
                    lines_.emplace_back(text_.substr(word.from, CutWord(word) - word.from));
                }
            }
            if (word.lineBreak)
                CloseLine();
            at = word.to;
        }
        CloseLine();
        return std::move(lines_);
    }

private:
    Word NextWord(std::size_t from) const
    {
        Word word{from, from, 0, false};
        while (word.to < text_.size()) {
            const std::string_view c = text_.substr(word.to, GbkCharSize(text_, word.to));
            const char32_t ch = GbkChar(c);
            word.width += fonts_.Advance(font_, ch);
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
    std::size_t CutWord(const Word& word) const
    {
        double w = 0;
        std::size_t cut = word.from;
        for (std::size_t at = word.from; at < word.to;) {
            const std::string_view c = text_.substr(at, GbkCharSize(text_, at));
            const double a = fonts_.Advance(font_, GbkChar(c));
            if (w + a > limit_)
                break;
            w += a;
            at += c.size();
            cut = at;
        }
        return cut;
    }

    void CloseLine()
    {
        if (open_)
            lines_.emplace_back(text_.substr(lineFrom_, lineTo_ - lineFrom_));
        open_ = false;
    }

    std::string_view text_;
    double limit_;
    std::uint8_t font_;
    FontTable& fonts_;
    std::vector<std::string> lines_;
    std::size_t lineFrom_ = 0, lineTo_ = 0; // the line being filled
    double lineWidth_ = 0;
    bool open_ = false;
};

} // namespace

double TextWidth(std::string_view text, std::uint8_t font, FontTable& fonts)
{
    double w = 0;
    for (std::string_view c : GbkChars(text))
        w += fonts.Advance(font, GbkChar(c));
    return w;
}

std::vector<std::string> BreakLines(std::string_view text, int width, std::uint8_t font, FontTable& fonts)
{
    if (width <= 0 || text.empty())
        return {};
    return LineBreaker(text, width, font, fonts).Run();
}

} // namespace orv
