#include "statement/JobOptions.h"

#include <cstddef>

namespace orv {

namespace {

// The byte at 1-based position `pos`, or '\0' when the argument is shorter or
// the byte trims away.
char OptionByte(std::string_view arg, std::size_t pos)
{
    if (arg.size() < pos)
        return '\0';
    const char c = arg[pos - 1];
    return static_cast<unsigned char>(c) <= 0x20 ? '\0' : c;
}

} // namespace

JobOptions JobOptionsFrom(std::string_view separatorArg, std::string_view qualifierArg)
{
    JobOptions options;
    if (const char sep = OptionByte(separatorArg, 16))
        options.separator = sep;
    if (const char qual = OptionByte(qualifierArg, 15); qual && qual != '@')
        options.qualifier = qual;
    return options;
}

} // namespace orv
