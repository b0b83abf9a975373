// The report's runs on the desktop: to the printer, with the progress
// window, and into the preview window. The report object itself
// (platform/engine/Report.h) knows nothing of printers or windows; the
// default printer is looked up once before the run and handed in.
#pragma once

#include <QString>

#include "platform/engine/DocumentName.h"
#include "platform/print/Printing.h"
#include "platform/run/RunOutcome.h"

namespace orv {

class Report;

// The report's name (from its DocumentNameParts: the print job's name, the
// PDF's title and the proposed file name) and subject, as they stand after
// its latest preparation.
DocumentInfo DocumentInfoOf(const Report& report);

// A complete print run: preparation, pages, job end, release; returns when
// the job has been sent. It goes to `settings.printer`, or when that is empty
// to `printer`; with none installed it returns NoPrinter, and when the
// lookup failed that failure, in both cases without preparing. Stopped by the
// progress window's Cancel (Cancelled), a signal (Interrupted) or a failure;
// each cancels its print job.
RunOutcome Print(Report& report, PrintSystem& system, const DefaultPrinter& printer,
                 const PrintSettings& settings = {});
// Shows the preview window, generates into it and returns when it is closed.
// Closing the window or a signal while the pages are composed ends the run
// there (the window's events are let through meanwhile).
// Its print command is Print to `printer` (looked up again when that lookup
// failed); its Save proposes `saveFolder`.
RunOutcome Preview(Report& report, PrintSystem& system, const DefaultPrinter& printer, const QString& saveFolder);

} // namespace orv
