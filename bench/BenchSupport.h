// What the benchmark programs share: loading a job the way the job run does,
// building its page plan (written with the program's own PDF writer,
// platform/pdf/PdfDocument.h), and clocks.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/data/LineStore.h"
#include "platform/engine/Plan.h"
#include "report/StatementReport.h"

namespace orv::bench {

// A statement job loaded and handed to a report, as the job run hands it over.
struct LoadedJob {
    LineStore lines;
    std::unique_ptr<StatementReport> report;
};

// Loads `path` and creates the report for it (separator ",", qualifier '"',
// records from line 4 to the last line). Throws when the file cannot be read.
std::unique_ptr<LoadedJob> LoadJob(const std::string& path);

// One generation run of the job's report, keeping every page with the fonts they use.
PagePlan BuildPlan(LoadedJob& job);

// Seconds of wall time and of this process's CPU time (user + system).
double WallSeconds();
double CpuSeconds();

} // namespace orv::bench
