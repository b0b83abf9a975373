#include "BenchSupport.h"

#include <QCoreApplication>
#include <QPainter>
#include <chrono>
#include <ctime>

namespace orv::bench {

std::unique_ptr<TLoadedJob> LoadJob(const std::string& path)
{
    auto job = std::make_unique<TLoadedJob>();
    job->lines.LoadFromFile(path);
    job->report = std::make_unique<TfrmBillPrintJJJYDZD>(QCoreApplication::instance());
    job->report->SetJob(job->lines, ",", "\"");
    return job;
}

std::vector<TPage> BuildPlan(TLoadedJob& job)
{
    std::vector<TPage> pages;
    job.report->Generate([&](TPage&& page) { pages.push_back(std::move(page)); });
    return pages;
}

bool PaintDocument(QPdfWriter& writer, const std::vector<TPage>& pages)
{
    QPainter painter;
    if (!BeginLayoutPainter(painter, writer))
        return false;
    bool first = true;
    for (const TPage& page : pages) {
        if (!first)
            writer.newPage();
        first = false;
        PaintPage(painter, page);
    }
    return painter.end();
}

double WallSeconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

double CpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

} // namespace orv::bench
