// GBK byte text, one character at a time. A lead byte 0x81..0xFE and the byte
// after it are one double-byte character; every other byte, and a lead byte
// with nothing after it, is a character of its own. Splitting, measuring and
// drawing all walk text this way and decode it with GbkChar, so a byte
// sequence is one and the same character wherever it goes.
#pragma once

#include <QString>
#include <cstddef>
#include <string_view>

namespace orv {

// A GBK double-byte character is a lead byte 0x81..0xFE followed by one more byte.
inline bool IsGbkLead(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

// Bytes taken by the character that starts at `at` (1 or 2; `at` < text.size()).
inline std::size_t GbkCharSize(std::string_view text, std::size_t at)
{
    return IsGbkLead(static_cast<unsigned char>(text[at])) && at + 1 < text.size() ? 2 : 1;
}

// The characters of a text, for range-for: each step gives the character's
// bytes as a view into the text (their offset is bytes.data() - text.data()).
class TGbkChars {
public:
    explicit TGbkChars(std::string_view text) : FText(text) {}

    class iterator {
    public:
        iterator(std::string_view text, std::size_t at) : FText(text), FAt(at) {}
        std::string_view operator*() const { return FText.substr(FAt, GbkCharSize(FText, FAt)); }
        iterator& operator++()
        {
            FAt += GbkCharSize(FText, FAt);
            return *this;
        }
        bool operator==(const iterator& other) const { return FAt == other.FAt; }
        std::size_t Offset() const { return FAt; }

    private:
        std::string_view FText;
        std::size_t FAt;
    };

    iterator begin() const { return {FText, 0}; }
    iterator end() const { return {FText, FText.size()}; }

private:
    std::string_view FText;
};

// The UTF-16 code unit one character (1 or 2 bytes, as the walk gives them)
// stands for. ASCII is itself; 0x80 is the euro sign, as in the Chinese code
// page; a valid double-byte character is its Unicode character; anything else
// (0xFF, a lone lead byte, a pair that is no character) is U+FFFD.
char16_t GbkChar(std::string_view bytes);

// GBK bytes to Unicode, character by character as GbkChar decodes them; never fails.
QString FromGbk(std::string_view bytes);

} // namespace orv
