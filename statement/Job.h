// One job as the launcher reads it from the command line and the job file.
// The launcher builds it once and hands it down; nothing below the launcher
// reads the command line.
#pragma once

#include <QString>
#include <string>

#include "statement/JobOptions.h"

namespace orv {

class LineStore;

struct Job {
    // Argument 1 as given: the name the job file is deleted under.
    std::string path;
    // The same without surrounding blanks: the name the job file is read from.
    std::string file;
    JobOptions options;
    // Job lines 2 and 3, printed as written.
    std::string periodStart;
    std::string periodEnd;
    // The job's lines (the launcher's line store, which outlives the runs);
    // the records are line 4 to the last.
    const LineStore* lines = nullptr;

    // The folder of the job file, where a saved statement is proposed to go
    // (the current folder when the job names no file).
    QString Folder() const;
};

// The job of `lines` as read from `path` (argument 1 as given) with `options`.
Job JobOf(const LineStore& lines, const JobOptions& options, const std::string& path = {});

} // namespace orv
