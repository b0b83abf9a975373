/*
 * Cuts record lines into field values. The splitting functions share detail::WalkFields and differ
 * in where the values go and whether the walk stops early; the walk calls RemoveQualifier for each
 * value that ends at a separator.
 */
#include "statement/Records.h"

#include "platform/data/Bytes.h"
#include "platform/data/Gbk.h"

namespace orv {

namespace detail {

namespace {

bool IsAsciiLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

} // namespace

std::string_view RemoveQualifier(std::string_view value, char qual, std::string& scratch)
{
    const unsigned char q = static_cast<unsigned char>(qual);
    const bool letter = IsAsciiLetter(q);
    const unsigned char ql = AsciiLower(q);
    auto matches = [&](unsigned char c) { return c == q || (letter && AsciiLower(c) == ql); };

    // Multi-byte characters are kept whole; a lead byte at the very end has
    // no partner and counts as a single byte.
    const GbkChars chars(value);
    auto it = chars.begin();
    for (; it != chars.end(); ++it) {
        const std::string_view c = *it;
        if (c.size() == 1 && matches(static_cast<unsigned char>(c[0])))
            break;
    }
    // Handing back the view itself spares a copy; RecordValues::Split tells by the address whether
    // a value still lies in the line.
    if (it == chars.end())
        return value; // nothing to remove

    // The next value cleaned overwrites scratch, and with it the view returned here.
    scratch.assign(value.data(), it.Offset());
    for (; it != chars.end(); ++it) {
        const std::string_view c = *it;
        if (c.size() > 1 || !matches(static_cast<unsigned char>(c[0])))
            scratch.append(c);
    }
    return scratch;
}

} // namespace detail

char RecordType(std::string_view line) { return line.size() < 2 ? '\0' : line[1]; }

std::vector<std::string> SplitFields(std::string_view line, char sep, char qual)
{
    // With comma and double quote, "2","A" first gives p = 4 and the raw value "2, whose opening
    // quote RemoveQualifier takes off; dropping 5 bytes leaves A", which loses its last byte.
    std::vector<std::string> fields;
    detail::WalkFields(line, sep, qual, 0, [&](int, std::string_view value) { fields.emplace_back(value); });
    return fields;
}

void ForEachField(std::string_view line, char sep, char qual, const std::function<void(int, std::string_view)>& deliver)
{
    detail::WalkFields(line, sep, qual, 0, deliver);
}

void ForEachCustomerField(std::string_view line, char sep, char qual,
                          const std::function<void(int, std::string_view)>& deliver)
{
    detail::WalkFields(line, sep, qual, kLastCustomerField, deliver);
}

} // namespace orv
