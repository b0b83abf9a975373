// `orvane --help` and `orvane --version`: answered before anything else is
// set up, and only when argument 1 is exactly one of them and names no file,
// so a job file that happens to be called "--help" is still printed.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace orv {

// The usage text `--help` prints.
std::string UsageText();

// When argv asks for the usage or the version, writes it to out and returns
// the exit status (0, or 1 when the text could not be written); otherwise
// returns nothing and the command line is a job's.
std::optional<int> AnswerInfoRequest(int argc, const char* const* argv, std::string_view version, std::FILE* out);

} // namespace orv
