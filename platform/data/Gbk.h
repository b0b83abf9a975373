// GB 18030 byte text (GBK and its four-byte extension), one character at a
// time. Four bytes lead, digit, lead, digit (81-FE, 30-39, 81-FE, 30-39) are
// one character; otherwise a lead byte 0x81..0xFE and the byte after it are
// one double-byte character; every other byte, and a lead byte with nothing
// after it, is a character of its own. Every GBK text walks as it always did:
// a GBK pair never has a digit second, so the four-byte rule only joins two
// pairs that were each no character before. Splitting, measuring and drawing
// all walk text this way and decode it with GbkChar, so a byte sequence is one
// and the same character wherever it goes.
#pragma once

#include <QString>
#include <cstddef>
#include <string_view>

namespace orv {

// A GBK double-byte character is a lead byte 0x81..0xFE followed by one more byte.
inline bool IsGbkLead(unsigned char c) { return c >= 0x81 && c <= 0xFE; }
// The second and fourth byte of a four-byte character.
inline bool IsGbkDigit(unsigned char c) { return c >= 0x30 && c <= 0x39; }

// Bytes taken by the character that starts at `at` (1, 2 or 4; `at` < text.size()).
inline std::size_t GbkCharSize(std::string_view text, std::size_t at)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    if (!IsGbkLead(byte(at)) || at + 1 >= text.size())
        return 1;
    if (IsGbkDigit(byte(at + 1)) && at + 3 < text.size() && IsGbkLead(byte(at + 2)) && IsGbkDigit(byte(at + 3)))
        return 4;
    return 2;
}

// The characters of a text, for range-for: each step gives the character's
// bytes as a view into the text (their offset is bytes.data() - text.data()).
class GbkChars {
public:
    explicit GbkChars(std::string_view text) : text_(text) {}

    class iterator {
    public:
        iterator(std::string_view text, std::size_t at) : text_(text), at_(at) {}
        std::string_view operator*() const { return text_.substr(at_, GbkCharSize(text_, at_)); }
        iterator& operator++()
        {
            at_ += GbkCharSize(text_, at_);
            return *this;
        }
        bool operator==(const iterator& other) const { return at_ == other.at_; }
        std::size_t Offset() const { return at_; }

    private:
        std::string_view text_;
        std::size_t at_;
    };

    iterator begin() const { return {text_, 0}; }
    iterator end() const { return {text_, text_.size()}; }

private:
    std::string_view text_;
};

inline constexpr char32_t kReplacementChar = 0xFFFD;

// The Unicode character one character (1, 2 or 4 bytes, as the walk gives
// them) stands for. ASCII is itself; 0x80 is the euro sign, as in the Chinese
// code page; a valid double-byte or four-byte character is its character
// (CJK extensions beyond U+FFFF included); anything else (0xFF, a lone lead
// byte, a pair or four bytes that are no character) is U+FFFD.
char32_t GbkChar(std::string_view bytes);

// The length of `text` without the character its end cuts short: a lone lead
// byte, or the first two or three bytes of a four-byte character. A byte cut
// (a column's length, the line length, a word cut at a width) leaves such
// bytes at the end of a text; they stand for no character and are not shown.
// The same bytes anywhere else are shown as the replacement character.
std::size_t WholeCharsSize(std::string_view text);

// GB 18030 bytes to Unicode, character by character as GbkChar decodes them; never fails.
QString FromGbk(std::string_view bytes);

} // namespace orv
