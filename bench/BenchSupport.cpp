#include "BenchSupport.h"

#include <chrono>
#include <ctime>

#include "platform/data/JobPath.h"

namespace orv::bench {

std::unique_ptr<LoadedJob> LoadJob(const std::string& path)
{
    auto job = std::make_unique<LoadedJob>();
    job->lines.LoadFromFile(JobFile(path));
    job->report = std::make_unique<StatementReport>();
    job->report->SetJob(JobOf(job->lines, {}));
    return job;
}

PagePlan BuildPlan(LoadedJob& job)
{
    PagePlan document{job.report->Fonts(), {}};
    job.report->Generate([&](Page&& page) { document.pages.push_back(std::move(page)); });
    return document;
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
