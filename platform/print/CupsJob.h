// A print job on a CUPS queue (see Printing.h, PrintJob).
#pragma once

#include <memory>
#include <string>

#include "platform/print/Printing.h"

namespace orv {

// Creates the job on `printer` and starts its document; throws when the
// server cannot be reached or refuses the job.
std::unique_ptr<PrintJob> StartCupsJob(const std::string& printer, const std::string& title,
                                       const PrintSettings& settings, StopRequest& stop);

} // namespace orv
