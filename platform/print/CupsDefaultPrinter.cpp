// The default printer, chosen as lp chooses it (see CupsDefaultPrinter.h).
#include "platform/print/CupsDefaultPrinter.h"

#include <algorithm>

#include <cstdlib>
#include <cups/cups.h>
#include <optional>
#include <stdexcept>
#include <string>
#include <strings.h>
#include <vector>

#include "platform/print/LpOptions.h"
#include "platform/print/ServerLink.h"
#include "platform/data/Errors.h"

namespace orv {

namespace {

// The default destination a user or the system chose on this side: LPDEST
// or PRINTER (but "lp"), else the Default line of ~/.cups/lpoptions, else
// that of the system's lpoptions, as libcups itself looks for it; with what
// chose it. The name keeps its instance ("queue/instance").
struct DefaultChoice {
    std::string name;
    std::string source;
};

std::optional<DefaultChoice> ChosenDefault()
{
    if (const char* lpdest = std::getenv("LPDEST"); lpdest && *lpdest)
        return DefaultChoice{lpdest, "LPDEST"};
    if (const char* printer = std::getenv("PRINTER"); printer && *printer && std::string(printer) != "lp")
        return DefaultChoice{printer, "PRINTER"};
    // The user's file first: its Default wins.
    std::vector<std::string> files = LpOptionsFiles();
    std::reverse(files.begin(), files.end());
    for (const std::string& file : files) {
        for (const LpOptionsLine& line : ReadLpOptions(file)) {
            if (!line.isDefault)
                continue;
            // The first Default line of a file counts; an empty one leaves it to the next file.
            const std::string name = line.rest.substr(0, line.rest.find_first_of(" \t"));
            if (name.empty())
                break;
            return DefaultChoice{name, file};
        }
    }
    return std::nullopt;
}

} // namespace

void ForgetEmptyDefaultNames()
{
    // libcups takes an empty LPDEST or PRINTER for a printer called "" and
    // fails; an empty name chooses nothing, so the next rule chooses.
    for (const char* name : {"LPDEST", "PRINTER"}) {
        if (const char* value = std::getenv(name); value && !*value)
            ::unsetenv(name);
    }
}

std::string CupsDefaultPrinter(bool& foundSilent)
{
    ServerLink link(kConnectMs, kSilenceSeconds);
    // The user's default (PRINTER, LPDEST, lpoptions), else the server's;
    // an instance chosen so is part of the name, as lp prints to it with
    // its options.
    if (cups_dest_t* dest = link.Exchange([&] { return cupsGetNamedDest(link.Http(), nullptr, nullptr); })) {
        std::string name = dest->name;
        if (dest->instance && *dest->instance)
            name += std::string("/") + dest->instance;
        cupsFreeDests(1, dest);
        return name;
    }
    if (link.Ended()) {
        foundSilent = foundSilent || link.TimedOut();
        link.Fail("");
    }
    // A default chosen here that the server does not know is a failure:
    // the statement goes to the printer someone chose or nowhere.
    if (cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND && httpError(link.Http()) == 0) {
        if (const auto chosen = ChosenDefault())
            throw PrintError("The default printer " + chosen->name + " (chosen in " + chosen->source +
                             ") does not exist on the print server " + ServerName());
    }
    // Where printers exist but no default is set anywhere, the first one is taken.
    cups_dest_t* dests = nullptr;
    const int count = link.Exchange([&] { return cupsGetDests2(link.Http(), &dests); });
    std::string first = count > 0 ? dests[0].name : "";
    cupsFreeDests(count, dests);
    foundSilent = foundSilent || link.TimedOut();
    // Nothing found: a print server that cannot be reached is a failure,
    // not "no printer installed".
    if (count == 0 && link.Lost())
        link.Fail("");
    // A server with no printer says "not found"; any other refusal (a
    // server that wants a password, say) is not "no printer installed".
    if (count == 0 && cupsLastError() > IPP_STATUS_OK_CONFLICTING && cupsLastError() != IPP_STATUS_ERROR_NOT_FOUND)
        link.Fail("The print server " + ServerName() + " refused to list its printers");
    return first;
}

} // namespace orv
