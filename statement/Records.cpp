#include "statement/Records.h"

#include "platform/Bytes.h"

namespace orv {

namespace detail {

std::string_view TrimView(std::string_view s)
{
    std::size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= 0x20)
        ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= 0x20)
        --e;
    return s.substr(b, e - b);
}

namespace {

unsigned char AsciiLower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c; }

bool IsAsciiLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

} // namespace

std::string_view RemoveQualifier(std::string_view value, char qual, std::string& scratch)
{
    const unsigned char q = static_cast<unsigned char>(qual);
    const bool letter = IsAsciiLetter(q);
    const unsigned char ql = AsciiLower(q);
    auto matches = [&](unsigned char c) { return c == q || (letter && AsciiLower(c) == ql); };

    // Walk characters from the start of the value: a lead byte 0x81..0xFE and
    // the byte after it form one double-byte character and are kept whole. A
    // lead byte at the very end has no partner and counts as a single byte.
    const std::size_t size = value.size();
    std::size_t i = 0;
    while (i < size) {
        const unsigned char c = static_cast<unsigned char>(value[i]);
        if (IsGbkLead(c) && i + 1 < size) {
            i += 2;
            continue;
        }
        if (matches(c))
            break;
        ++i;
    }
    if (i == size)
        return value; // nothing to remove

    scratch.assign(value.data(), i);
    while (i < size) {
        const unsigned char c = static_cast<unsigned char>(value[i]);
        if (IsGbkLead(c) && i + 1 < size) {
            scratch.append(value.data() + i, 2);
            i += 2;
            continue;
        }
        if (!matches(c))
            scratch.push_back(static_cast<char>(c));
        ++i;
    }
    return scratch;
}

} // namespace detail

char RecordType(std::string_view line) { return line.size() < 2 ? '\0' : line[1]; }

std::vector<std::string> SplitFields(std::string_view line, char sep, char qual)
{
    std::vector<std::string> fields;
    detail::WalkFields(line, sep, qual, 0, [&](int, std::string_view value) { fields.emplace_back(value); });
    return fields;
}

void ForEachField(std::string_view line, char sep, char qual,
                  const std::function<void(int, std::string_view)>& deliver)
{
    detail::WalkFields(line, sep, qual, 0, deliver);
}

void ForEachCustomerField(std::string_view line, char sep, char qual,
                          const std::function<void(int, std::string_view)>& deliver)
{
    detail::WalkFields(line, sep, qual, kLastCustomerField, deliver);
}

} // namespace orv
