// What the benchmark programs share: loading a job the way the job run does,
// building its page plan (painted with the program's own document painter,
// platform/engine/DocumentPainter.h), a device that swallows output, and clocks.
#pragma once

#include <QIODevice>
#include <QPdfWriter>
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

// A write-only device that keeps nothing and counts the bytes.
class Sink final : public QIODevice {
public:
    Sink() { open(QIODevice::WriteOnly); }
    bool isSequential() const override { return true; }
    qint64 Bytes() const { return bytes_; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char*, qint64 len) override
    {
        bytes_ += len;
        return len;
    }

private:
    qint64 bytes_ = 0;
};

// Seconds of wall time and of this process's CPU time (user + system).
double WallSeconds();
double CpuSeconds();

} // namespace orv::bench
