// The options a user or the system gave a queue on this side, in lpoptions
// files (lpoptions -p QUEUE -o ..., an instance's own options), apart from
// the defaults the print server keeps for the queue: libcups hands both out
// merged, and the paper is chosen differently for each (PrintOptions.h).
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace orv {

// The lpoptions files as libcups reads them: the system's (CUPS_SERVERROOT,
// else /etc/cups), then the user's (~/.cups/lpoptions) when HOME is set.
std::vector<std::string> LpOptionsFiles();

// A "Dest" or "Default" line of an lpoptions file: its keyword and the rest
// (the queue's name, then its options).
struct LpOptionsLine {
    bool isDefault;
    std::string rest;
};
// The Dest and Default lines of the lpoptions file `path`, in order; none
// when it cannot be read.
std::vector<LpOptionsLine> ReadLpOptions(const std::string& path);

// The options of `queue` and of its `instance` (may be empty) in the
// system's lpoptions (CUPS_SERVERROOT, else /etc/cups) and the user's
// (~/.cups/lpoptions), as libcups reads them; a file that cannot be read
// gives nothing.
std::vector<std::pair<std::string, std::string>> LpOptions(const std::string& queue, const std::string& instance);

} // namespace orv
