// What the benchmark programs share: loading a job the way the job run does,
// building its page plan, painting it as the print run does (its PDF writer
// set-up comes from platform/Page.h), a device that swallows output, and
// clocks.
#pragma once

#include <QIODevice>
#include <QPdfWriter>
#include <memory>
#include <string>
#include <vector>

#include "platform/Memo.h"
#include "platform/Page.h"
#include "report/untBillPrintJJJYDZD.h"

namespace orv::bench {

// A statement job loaded and handed to a report, as the job run hands it over.
struct TLoadedJob {
    TMemo lines{"MemoContent"};
    std::unique_ptr<TfrmBillPrintJJJYDZD> report;
};

// Loads `path` and creates the report for it (separator ",", qualifier '"',
// records from line 4 to the last line). Throws when the file cannot be read.
std::unique_ptr<TLoadedJob> LoadJob(const std::string& path);

// One generation run of the job's report, keeping every page. The pages point
// into the report (band names, pictures): keep the job alive while they are used.
std::vector<TPage> BuildPlan(TLoadedJob& job);

// Paints the pages, one PDF page each, and ends the document.
// Returns false when the painter could not begin or end.
bool PaintDocument(QPdfWriter& writer, const std::vector<TPage>& pages);

// A write-only device that keeps nothing and counts the bytes.
class TSink final : public QIODevice {
public:
    TSink() { open(QIODevice::WriteOnly); }
    bool isSequential() const override { return true; }
    qint64 Bytes() const { return FBytes; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char*, qint64 len) override
    {
        FBytes += len;
        return len;
    }

private:
    qint64 FBytes = 0;
};

// Seconds of wall time and of this process's CPU time (user + system).
double WallSeconds();
double CpuSeconds();

} // namespace orv::bench
