// The CUPS options a print job carries.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/print/Printing.h"

namespace orv {

// The options a job on a queue gets: the queue's defaults (`queueDefaults`,
// as cupsGetNamedDest gives them) with `settings`' choices on top. Names and
// values as lp's -o takes them; libcups leaves out those that describe the
// printer rather than the job.
std::vector<std::pair<std::string, std::string>>
PrintOptions(const std::vector<std::pair<std::string, std::string>>& queueDefaults, const PrintSettings& settings);

} // namespace orv
