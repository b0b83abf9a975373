// The report's runs on the desktop: to the printer, with the progress
// window, and into the preview window. The report object itself
// (platform/engine/QuickRep.h) knows nothing of printers or windows.
#pragma once

#include <string>

#include "platform/print/RunOutcome.h"

namespace orv {

class TPrintSystem;
class TQuickRep;
struct TPrintSettings;

// Generates once to the default printer; returns when the job has been sent.
// With no printer installed it returns NoPrinter at once, without generating.
TRunOutcome Print(TQuickRep& report, TPrintSystem& system);
// The same to `printer`, the default printer looked up beforehand (empty: none installed).
TRunOutcome Print(TQuickRep& report, TPrintSystem& system, const std::string& printer);
// A complete print run to `settings`' printer (the default one when empty):
// preparation, pages, job end, release. Used by Print and the preview's print command.
TRunOutcome PrintRun(TQuickRep& report, TPrintSystem& system, const TPrintSettings& settings);
// Shows the preview window, generates into it and returns when it is closed.
TRunOutcome Preview(TQuickRep& report, TPrintSystem& system);

} // namespace orv
