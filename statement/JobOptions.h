// The separator and qualifier bytes a job's records are split with, picked
// from the program's arguments 2 and 3 in one place.
#pragma once

#include <string_view>

namespace orv {

struct JobOptions {
    char separator = ',';
    char qualifier = '"';
};

// The separator is the 16th byte of `separatorArg`, the qualifier the 15th
// byte of `qualifierArg`. A byte that is missing (the argument is too short)
// or of code 0x20 or less counts as absent: the separator is then ",", the
// qualifier the double quote, which the qualifier "@" also stands for.
JobOptions JobOptionsFrom(std::string_view separatorArg, std::string_view qualifierArg);

} // namespace orv
