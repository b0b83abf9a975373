// Micro-benchmarks of the hot paths of a statement run: loading the job file,
// splitting one record, filling the statement tables, measuring a long fund
// name, laying out the page plan, painting one page into a PDF, and decoding
// the pictures for the preview.
//
//   micro_bench [--job=FILE] [Google Benchmark flags]
//
// FILE should be a job with 50 holdings and 5000 transactions; without
// --job one is written by gen_job.py (seed 3) into a temporary folder.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QPainter>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "platform/pdf/PdfDocument.h"
#include "platform/data/Bytes.h"
#include "platform/engine/Fonts.h"
#include "platform/engine/Pictures.h"
#include "platform/system/ScreenPictures.h"
#include "platform/data/JobPath.h"
#include "platform/data/LineStore.h"
#include "report/LineFitting.h"
#include "report/StatementReport.h"
#include "statement/Records.h"
#include "statement/StatementRecords.h"

namespace {

using namespace orv;
using namespace orv::bench;

std::string gJobPath;

// The display lines of text in the measuring box, as the report measures.
std::vector<std::string> Measure(std::string_view text, int width)
{
    static MeasureBox box;
    return MeasureLines(box, text, width);
}

// The first transaction record of the job whose fund name needs two lines.
std::string LongTransactionLine(const LineStore& lines)
{
    std::string fallback;
    for (int i = 4; i < lines.Count(); ++i) {
        const std::string line = lines.Line(i);
        if (RecordType(line) != '3')
            continue;
        if (fallback.empty())
            fallback = line;
        const std::vector<std::string> fields = SplitFields(line, ',', '"');
        if (fields.size() > 10 && Measure(fields[10], 170).size() >= 2)
            return line;
    }
    if (fallback.empty())
        throw std::runtime_error("the job holds no transaction record");
    return fallback;
}

void BM_LoadJobFile(benchmark::State& state)
{
    LineStore memo;
    for (auto _ : state) {
        memo.LoadFromFile(JobFile(gJobPath));
        benchmark::DoNotOptimize(memo.Count());
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(std::filesystem::file_size(gJobPath)));
    state.counters["lines"] = memo.Count();
}
BENCHMARK(BM_LoadJobFile)->Unit(benchmark::kMillisecond);

void BM_SplitFields(benchmark::State& state)
{
    LineStore memo;
    memo.LoadFromFile(JobFile(gJobPath));
    const std::string line = LongTransactionLine(memo);
    for (auto _ : state) {
        std::vector<std::string> fields = SplitFields(line, ',', '"');
        benchmark::DoNotOptimize(fields.data());
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(line.size()));
}
BENCHMARK(BM_SplitFields);

void BM_ReadRecords(benchmark::State& state)
{
    LineStore memo;
    memo.LoadFromFile(JobFile(gJobPath));
    int rows = 0;
    for (auto _ : state) {
        const StatementRecords records = ReadStatementRecords(memo, 4, memo.Count() - 1, ',', '"');
        rows = int(records.holdings.Count() + records.transactions.Count());
        benchmark::DoNotOptimize(rows);
    }
    state.counters["rows"] = rows;
    state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_ReadRecords)->Unit(benchmark::kMillisecond);

void BM_MeasureLongFundName(benchmark::State& state)
{
    const std::string name = ToGbk(QString::fromUtf8("东方汇理先进制造三年持有期灵活配置混合型证券投资基金C"));
    std::size_t lines = 0;
    for (auto _ : state) {
        const std::vector<std::string> result = Measure(name, 170);
        lines = result.size();
        benchmark::DoNotOptimize(result.data());
    }
    state.counters["lines"] = double(lines);
}
BENCHMARK(BM_MeasureLongFundName);

// Preparation (customer block, tables, bindings) and page composition; the
// pages are dropped as they come.
void BM_PagePlan(benchmark::State& state)
{
    auto job = LoadJob(gJobPath);
    int pages = 0;
    for (auto _ : state) {
        pages = 0;
        job->report->Generate([&](Page&& page) {
            ++pages;
            benchmark::DoNotOptimize(page.prims.data());
        });
    }
    state.counters["pages"] = pages;
    state.counters["pages_per_s"] = benchmark::Counter(double(pages), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_PagePlan)->Unit(benchmark::kMillisecond);

// One full page of transactions (a continuation page) added to an open PDF
// document (written to its spool file, never finished).
void BM_PaintOnePage(benchmark::State& state)
{
    auto job = LoadJob(gJobPath);
    const orv::PagePlan document = BuildPlan(*job);
    const auto& pages = document.pages;
    const Page& page = pages.size() > 2 ? pages[pages.size() / 2] : pages.front();
    orv::PdfDocument pdf;
    pdf.Paint(page, *document.fonts); // the first page of a document carries one-off costs
    for (auto _ : state)
        pdf.Paint(page, *document.fonts);
    state.counters["prims"] = double(page.prims.size());
}
BENCHMARK(BM_PaintOnePage)->Unit(benchmark::kMicrosecond);

// The built-in pictures a statement's first page shows, decoded for the
// preview at 100% (a quarter of their stored size: the block the preview
// reduces by there is 4) and at twice that (block 2).
void BM_ScreenPictures(benchmark::State& state)
{
    const int block = int(state.range(0));
    std::vector<std::shared_ptr<const orv::Picture>> pictures;
    for (const char* name : {"banner", "logo", "notice-important", "notice-risk"})
        pictures.push_back(orv::ReportPicture(QString::fromLatin1(name), QString()));
    std::int64_t bytes = 0;
    for (auto _ : state) {
        for (const auto& picture : pictures) {
            const QImage reduced = orv::ReducedImage(*picture, block);
            benchmark::DoNotOptimize(reduced.constBits());
        }
    }
    for (const auto& picture : pictures)
        bytes += std::int64_t(picture->Width()) * picture->Height() * 3;
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_ScreenPictures)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);

// Writes the default job when none was named; returns its path.
std::string DefaultJob()
{
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "orvane-micro-bench";
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "job-50-5000.job").string();
    const std::string command = std::string("python3 '") + ORVANE_BENCH_DIR +
                                "/gen_job.py' --holdings 50 --transactions 5000 --seed 3 '" + path + "'";
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("could not write the job: " + command);
    return path;
}

} // namespace

int main(int argc, char** argv)
{
    // Our own flag first; the rest belongs to Google Benchmark.
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i > 0 && arg.rfind("--job=", 0) == 0)
            gJobPath = arg.substr(6);
        else
            rest.push_back(argv[i]);
    }
    if (qgetenv("QT_QPA_PLATFORM").isEmpty())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QGuiApplication app(qtArgc, qtArgv);
    orv::InstallFonts();

    try {
        if (gJobPath.empty())
            gJobPath = DefaultJob();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "micro_bench: %s\n", e.what());
        return 1;
    }

    int benchArgc = int(rest.size());
    benchmark::Initialize(&benchArgc, rest.data());
    if (benchmark::ReportUnrecognizedArguments(benchArgc, rest.data()))
        return 2;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
