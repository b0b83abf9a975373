// Record lines of a job file: their type and their field values.
//
// A record is qualifier, text, qualifier, separator, qualifier, text, ... and
// the splitter does not parse quoting: it cuts at each separator and strips
// qualifiers by position. Walk over rest (the whole line at first), n = 1:
//
//   A. p = 1-based position of the first separator in rest, 0 when none.
//   B. p >= 1: value = the first p-2 bytes of rest (the closing qualifier
//      before the separator is dropped; empty when p is 1 or 2), trimmed of
//      bytes <= 0x20 at both ends, then every qualifier byte is removed from it
//      (an ASCII letter qualifier matches in either case; bytes of a GBK
//      double-byte character are never removed). Deliver it as field n; rest
//      loses its first p+1 bytes (text, closing qualifier, separator and the
//      next field's opening qualifier) and is not trimmed; n += 1; again.
//   C. p == 0: rest minus its last byte (the closing qualifier), trimmed, is
//      the last field, with no qualifier removal. The walk ends.
//
// The walk also ends when rest becomes empty, so a line ending in a separator
// gives no extra field. The separator is searched byte by byte, also inside
// double-byte characters.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data/Bytes.h"
#include "statement/RecordFields.h"

namespace orv {

// The record type is the second byte of the line (the first is the opening
// qualifier of field 1); a line shorter than two bytes has none ('\0').
char RecordType(std::string_view line);

// The field values of a record line, field 1 first.
std::vector<std::string> SplitFields(std::string_view line, char sep, char qual);

// The same walk, handing each value to deliver(fieldNumber, value) as it goes.
// The value view is valid only during the call.
void ForEachField(std::string_view line, char sep, char qual,
                  const std::function<void(int, std::string_view)>& deliver);

// The walk for the customer record, which only needs fields up to 17: step B
// for each field, ending right after field 17 has been delivered (later fields
// are never looked at). When no separator is left before field 17 (a short
// record, or an empty line) the walk still ends: the rest, if any, is taken as
// one last field exactly as step C takes it, so a record whose field 17 is not
// followed by a separator still shows field 17, and a short record shows the
// fields it has. An empty line delivers nothing.
void ForEachCustomerField(std::string_view line, char sep, char qual,
                          const std::function<void(int, std::string_view)>& deliver);

// The last field number the customer walk delivers: the last one shown.
inline constexpr int kLastCustomerField = CustomerField::Email;

namespace detail {

// The value without its qualifier bytes. Returns `value` itself when it
// holds no qualifier, otherwise the cleaned bytes in `scratch`.
std::string_view RemoveQualifier(std::string_view value, char qual, std::string& scratch);

// The walk itself. `limit` > 0 ends it right after field `limit` was delivered
// by step B; 0 walks to the end of the line.
template <typename Deliver>
void WalkFields(std::string_view line, char sep, char qual, int limit, Deliver&& deliver)
{
    std::string scratch;
    std::string_view rest = line;
    int n = 1;
    while (!rest.empty()) {
        const std::size_t at = rest.find(sep);
        if (at == std::string_view::npos) {
            // C: the last field keeps its opening qualifier, if any is left.
            deliver(n, TrimView(rest.substr(0, rest.size() - 1)));
            return;
        }
        const std::size_t p = at + 1;
        const std::string_view raw = p <= 2 ? std::string_view() : rest.substr(0, p - 2);
        deliver(n, RemoveQualifier(TrimView(raw), qual, scratch));
        if (limit > 0 && n == limit)
            return;
        rest.remove_prefix(p + 1 < rest.size() ? p + 1 : rest.size());
        ++n;
    }
}

} // namespace detail

} // namespace orv
