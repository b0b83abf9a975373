// Month-end load, end to end: 32 runs at once through one print server, all
// started without XDG_RUNTIME_DIR and sharing one TMPDIR. Each statement is
// printed exactly once with its own customer and page count, every job file
// is deleted, and every temporary name made in the shared folder is made by
// one run only (each run's private runtime folder among them) and is gone
// afterwards.
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/E2e.h"
#include "support/StatementJobs.h"

namespace {

using namespace orv::e2e;
namespace fs = std::filesystem;

constexpr int kRuns = 32;
constexpr int kRunTimeoutMs = 300000; // 32 runs share two cores, with the sanitizers too
const int kSizes[] = {5, 30, 60};     // transactions: one, two and three or more pages

std::string Customer(int run) { return "客户" + std::string(run < 10 ? "0" : "") + std::to_string(run); }

// Every name created in a folder, in the order created, while this watches it.
class CreatedNames {
public:
    explicit CreatedNames(const std::string& dir)
    {
        fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ >= 0 && ::inotify_add_watch(fd_, dir.c_str(), IN_CREATE | IN_MOVED_TO) < 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~CreatedNames()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool Watching() const { return fd_ >= 0; }

    // Reads the events so far; false if some were lost.
    bool Collect(std::vector<std::string>& names)
    {
        alignas(inotify_event) char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0)
                return true;
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->mask & IN_Q_OVERFLOW)
                    return false;
                if (event->len > 0)
                    names.emplace_back(event->name);
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    int fd_ = -1;
};

class Load : public PrintServerSuite<true> {};

TEST_F(Load, ThirtyTwoRunsAtOnceEachPrintOnceWithTheirOwnCustomerAndPages)
{
    // The page count of each size, from one run of each on its own.
    std::map<int, int> pagesOf;
    for (const int size : kSizes) {
        const std::string job = WriteTempFile(StatementJobFor("参照", size));
        ASSERT_FALSE(job.empty());
        const size_t before = cups_->CapturedPdfs().size();
        const RunResult run = RunOrvane({job}, cups_->Env(), kRunTimeoutMs);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const std::string pdf = cups_->WaitForPdf(int(before) + 1, kRunTimeoutMs);
        ASSERT_FALSE(pdf.empty()) << cups_->ErrorLog();
        pagesOf[size] = PdfPages(pdf);
    }
    ASSERT_LT(pagesOf[kSizes[0]], pagesOf[kSizes[1]]);
    ASSERT_LT(pagesOf[kSizes[1]], pagesOf[kSizes[2]]);
    ASSERT_TRUE(cups_->WaitUntilIdle(kRunTimeoutMs));

    const std::string tmp = MakeTempDir();
    ASSERT_FALSE(tmp.empty());
    CreatedNames created(tmp);
    ASSERT_TRUE(created.Watching());
    std::vector<std::string> jobs;
    for (int i = 0; i < kRuns; ++i) {
        jobs.push_back(WriteTempFile(StatementJobFor(Customer(i), kSizes[i % 3])));
        ASSERT_FALSE(jobs.back().empty());
    }
    const std::vector<std::string> pdfsBefore = cups_->CapturedPdfs();

    std::vector<RunResult> runs(kRuns);
    std::vector<std::thread> threads;
    for (int i = 0; i < kRuns; ++i) {
        threads.emplace_back([&, i] {
            runs[size_t(i)] =
                RunProgram("env", {"-u", "XDG_RUNTIME_DIR", "TMPDIR=" + tmp, ORVANE_BINARY, jobs[size_t(i)]},
                           cups_->Env(), kRunTimeoutMs);
        });
    }
    for (auto& thread : threads)
        thread.join();

    for (int i = 0; i < kRuns; ++i) {
        SCOPED_TRACE(Customer(i));
        EXPECT_EQ(runs[size_t(i)].exitCode, 0) << runs[size_t(i)].err;
        EXPECT_EQ(runs[size_t(i)].err, "");
        EXPECT_FALSE(FileExists(jobs[size_t(i)])) << "the job file was not deleted";
    }
    ASSERT_TRUE(cups_->WaitUntilIdle(kRunTimeoutMs)) << cups_->ErrorLog();

    // Each customer once, with the pages of its size.
    std::vector<std::string> pdfs = cups_->CapturedPdfs();
    ASSERT_EQ(pdfs.size(), pdfsBefore.size() + kRuns);
    std::map<int, int> printed;
    for (size_t k = pdfsBefore.size(); k < pdfs.size(); ++k) {
        const std::string text = PdfText(pdfs[k]);
        const int pages = PdfPages(pdfs[k]);
        int found = 0;
        for (int i = 0; i < kRuns; ++i) {
            if (text.find("尊敬的" + Customer(i) + "，") == std::string::npos)
                continue;
            ++found;
            ++printed[i];
            EXPECT_EQ(pages, pagesOf[kSizes[i % 3]]) << Customer(i) << " in " << pdfs[k];
        }
        EXPECT_EQ(found, 1) << pdfs[k] << " is not the statement of exactly one customer";
    }
    for (int i = 0; i < kRuns; ++i)
        EXPECT_EQ(printed[i], 1) << Customer(i) << " printed " << printed[i] << " times";

    // Every temporary name was made once, by one run: one private runtime
    // folder per run, and all of it gone.
    std::vector<std::string> names;
    ASSERT_TRUE(created.Collect(names)) << "events were lost";
    const std::set<std::string> distinct(names.begin(), names.end());
    EXPECT_EQ(distinct.size(), names.size()) << "a temporary name was made twice";
    int runtimeFolders = 0;
    for (const auto& name : names)
        runtimeFolders += name.rfind("orvane-runtime-", 0) == 0 ? 1 : 0;
    EXPECT_EQ(runtimeFolders, kRuns);
    std::error_code ec;
    EXPECT_TRUE(fs::is_empty(tmp, ec)) << "left behind in " << tmp;
}

} // namespace
