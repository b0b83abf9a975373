// The CUPS options a print job carries.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/print/Printing.h"

namespace orv {

// The paper every statement is laid out for.
inline constexpr const char* kStatementMedia = "iso_a4_210x297mm";

// Whether options name a paper (media, media-col, or a driver's PageSize or
// PageRegion), whatever the case of their names.
bool NamesPaper(const std::vector<std::pair<std::string, std::string>>& options);

// The options a job on a queue gets: the queue's defaults (`queueDefaults`,
// as cupsGetNamedDest gives them) with `settings`' choices on top. Names and
// values as lp's -o takes them; libcups leaves out those that describe the
// printer rather than the job. The job asks for A4 paper, over the paper the
// print server keeps for the queue (a Letter queue would shrink the statement
// onto Letter), unless `userNamedPaper`: the user's own options (lpoptions,
// an instance) chose a paper, which then goes as lp sends it.
std::vector<std::pair<std::string, std::string>>
PrintOptions(const std::vector<std::pair<std::string, std::string>>& queueDefaults, const PrintSettings& settings,
             bool userNamedPaper);

} // namespace orv
