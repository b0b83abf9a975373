#include "platform/print/Printing.h"

#include <stdexcept>

#include "platform/run/RunOutcome.h"

namespace orv {

DefaultPrinter LookUpDefaultPrinter(PrintSystem& system)
{
    try {
        return {system.DefaultPrinter(), {}};
    } catch (const std::exception& e) {
        // Reported by the run, and only if it prints.
        return {{}, FailureText(e)};
    }
}

} // namespace orv
