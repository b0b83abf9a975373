#include "platform/print/Printing.h"

#include <stdexcept>

namespace orv {

TDefaultPrinter LookUpDefaultPrinter(TPrintSystem& system)
{
    try {
        return {system.DefaultPrinter(), {}};
    } catch (const std::exception& e) {
        // Reported by the run, and only if it prints.
        return {{}, e.what()};
    }
}

} // namespace orv
