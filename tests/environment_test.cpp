// A bad environment, end to end: no usable font, a display that is not
// there, too little memory. No run may report a false success or end by a
// crash: either the statement prints (and the job file goes) or one line
// says why not (and the job file stays, nothing printed or left pending).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "support/E2e.h"
#include "support/StatementJobs.h"

namespace {

using namespace orv::e2e;
namespace fs = std::filesystem;

constexpr int kRunTimeoutMs = 120000;

class Environments : public PrintServerSuite<true> {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(PrintServerSuite::SetUp());
        jobsBefore_ = cups_->JobIds().size();
        pdfsBefore_ = cups_->CapturedPdfs().size();
    }

    // The run failed as it should: status 1, the one line, the job file
    // kept, and no job made at the print server.
    void ExpectFailedWith(const RunResult& run, const std::string& job, const std::string& bytes,
                          const std::string& line)
    {
        EXPECT_EQ(run.exitCode, 1) << "(-1: did not end, 128 + N: signal N)\n" << run.err;
        EXPECT_TRUE(OnlyFailureLine(run.err, line));
        EXPECT_EQ(ReadFile(job), bytes) << "the job file was not kept";
        EXPECT_TRUE(cups_->WaitUntilIdle(kRunTimeoutMs));
        EXPECT_EQ(cups_->JobIds().size(), jobsBefore_) << "a job was made";
    }

    size_t jobsBefore_ = 0;
    size_t pdfsBefore_ = 0;
};

// A fontconfig configuration of its own: no folder at all, or only Latin faces.
std::string FontConfig(const std::string& dir, const std::string& folders)
{
    const std::string path = dir + "/fonts.conf";
    std::ofstream(path) << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>"
                        << folders << "<cachedir>" << dir << "/cache</cachedir></fontconfig>\n";
    return path;
}

TEST_F(Environments, WithoutTheReportsFaceNothingPrints)
{
    const std::string dir = MakeTempDir();
    ASSERT_FALSE(dir.empty());
    struct Case {
        const char* name;
        std::string folders;
    };
    const std::vector<Case> cases = {
        {"no fonts at all", ""},
        {"Latin faces only", "<dir>/usr/share/fonts/truetype/liberation</dir>"},
    };
    const std::string bytes = StatementJobFor("冯二", 5);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string config = FontConfig(MakeTempDir(), c.folders);
        const std::string job = WriteTempFile(bytes);
        ASSERT_FALSE(job.empty());
        EnvList env = cups_->Env();
        env.emplace_back("FONTCONFIG_FILE", config);
        const RunResult run = RunOrvane({job}, env, kRunTimeoutMs);
        ExpectFailedWith(run, job, bytes, "no font for AR PL UMing CN.");
    }
}

TEST_F(Environments, DisplayThatCannotBeOpened)
{
    // A display number nobody serves: no socket of that number exists.
    int number = 77;
    while (fs::exists("/tmp/.X11-unix/X" + std::to_string(number)))
        ++number;
    const std::string display = ":" + std::to_string(number);
    struct Case {
        const char* name;
        EnvList env;
        std::string named; // how the failure line names it
    };
    const std::vector<Case> cases = {
        {"a stale DISPLAY", {{"DISPLAY", display}}, "DISPLAY=" + display},
        {"a stale WAYLAND_DISPLAY",
         {{"WAYLAND_DISPLAY", "orvane-stale-wayland"}},
         "WAYLAND_DISPLAY=orvane-stale-wayland"},
        {"a platform without a plugin",
         {{"QT_QPA_PLATFORM", "orvane-no-such-platform"}},
         "QT_QPA_PLATFORM=orvane-no-such-platform"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EnvList env = cups_->Env();
        env.insert(env.end(), c.env.begin(), c.env.end());

        // A print needs no window: it prints.
        const std::string job = WriteTempFile(StatementJobFor("陈三", 5));
        ASSERT_FALSE(job.empty());
        const RunResult print = RunOrvane({job}, env, kRunTimeoutMs);
        EXPECT_EQ(print.exitCode, 0) << "(-1: did not end, 128 + N: signal N)\n" << print.err;
        EXPECT_EQ(print.err, "");
        EXPECT_FALSE(FileExists(job)) << "the job file was not deleted";
        const std::string pdf = cups_->WaitForPdf(int(pdfsBefore_) + 1, kRunTimeoutMs);
        ASSERT_FALSE(pdf.empty()) << cups_->ErrorLog();
        EXPECT_NE(PdfText(pdf).find("陈三"), std::string::npos);
        pdfsBefore_ = cups_->CapturedPdfs().size();
        jobsBefore_ = cups_->JobIds().size();

        // A preview cannot show: one line names the display.
        const std::string bytes = StatementJobFor("陈三", 5, true);
        const std::string preview = WriteTempFile(bytes);
        ASSERT_FALSE(preview.empty());
        const RunResult run = RunOrvane({preview}, env, kRunTimeoutMs);
        ExpectFailedWith(run, preview, bytes, "Cannot preview: cannot open the display (" + c.named + ")");
    }
}

// Too little memory, at limits from where the program hardly starts to
// where it prints: every run either prints or says "out of memory" (or what
// else it could not do) in one line; none dies by a signal or leaves a job
// pending, and a run that ran out while painting cancelled its print job.
// The steps are small: the limits where a run has made its print job and
// then runs out (painting, the PDF passes) span some 20 MiB, placed
// differently by each Qt.
TEST_F(Environments, TooLittleMemoryFailsInOneLineAndKeepsTheJobFile)
{
#ifdef ORVANE_TEST_SANITIZED
    GTEST_SKIP() << "the sanitizers reserve more address space than any limit here";
#endif
    const std::string bytes = StatementJobFor("褚四", 5000);
    int printed = 0;
    int outOfMemory = 0;
    for (int megabytes = 100; megabytes <= 300; megabytes += 4) {
        SCOPED_TRACE(std::to_string(megabytes) + " MB of address space");
        const std::string job = WriteTempFile(bytes);
        ASSERT_FALSE(job.empty());
        const RunResult run = RunProgram("prlimit", {"--as=" + std::to_string(megabytes << 20), ORVANE_BINARY, job},
                                         cups_->Env(), kRunTimeoutMs);
        ASSERT_TRUE(run.exitCode == 0 || run.exitCode == 1)
            << "exit status " << run.exitCode << " (-1: did not end, 128 + N: signal N)\n"
            << run.err;
        EXPECT_TRUE(cups_->WaitUntilIdle(kRunTimeoutMs)) << "a job stays pending";
        if (run.exitCode == 0) {
            ++printed;
            EXPECT_EQ(run.err, "");
            EXPECT_FALSE(FileExists(job));
            continue;
        }
        EXPECT_EQ(Lines(run.err).size(), 1u) << run.err;
        EXPECT_EQ(ReadFile(job), bytes) << "the job file was not kept";
        // A run that ran out after making its job cancelled it (nothing
        // pending above, nothing printed below). Whether any limit falls
        // there depends on the Qt: painting no longer grows with the
        // document, and on Qt 6.8 none does.
        if (run.err == "Orvane: out of memory.\n")
            ++outOfMemory;
    }
    EXPECT_EQ(cups_->CapturedPdfs().size(), pdfsBefore_ + size_t(printed)) << "a failed run printed something";
    EXPECT_GT(printed, 0) << "no limit was enough to print";
    EXPECT_GT(outOfMemory, 0) << "no limit ran out of memory";
}

// Every limit of address space from the warm-up to where the example
// prints, in steps of 1 MiB: the run passes through its phases (Qt's start,
// the warm-up's report and faces, the font check, the print server's
// watcher thread, painting, the PDF passes) as its memory grows, and each
// phase takes several MiB, so every one of them meets its limit. Each run
// prints, or ends in exit status 1 with the one line "out of memory", the
// job file kept and nothing left pending; none ends by a signal or blames a
// face, a thread or a picture.
TEST_F(Environments, EveryLimitBelowWhatPrintsSaysOutOfMemory)
{
#ifdef ORVANE_TEST_SANITIZED
    GTEST_SKIP() << "the sanitizers reserve more address space than any limit here";
#endif
    const std::string bytes = ReadFile(std::string(ORVANE_SOURCE_DIR) + "/examples/statement.job");
    ASSERT_FALSE(bytes.empty());
    const auto run = [&](long mib, std::string& job) {
        job = WriteTempFile(bytes);
        return RunProgram("prlimit", {"--as=" + std::to_string(mib << 20), ORVANE_BINARY, job}, cups_->Env(),
                          kRunTimeoutMs);
    };
    // The least that prints, found by halving: the sweep ends there.
    long fails = 16;
    long prints = 1024;
    std::string job;
    ASSERT_EQ(run(prints, job).exitCode, 0) << "the example does not print in " << prints << " MiB";
    while (prints - fails > 1) {
        const long mid = (fails + prints) / 2;
        (run(mid, job).exitCode == 0 ? prints : fails) = mid;
    }
    ASSERT_TRUE(cups_->WaitUntilIdle(kRunTimeoutMs));
    const size_t pdfsBefore = cups_->CapturedPdfs().size();
    int printed = 0;
    int outOfMemory = 0;
    // Qt's own start (the dynamic loader, fontconfig reading its files)
    // lies below the warm-up: 64 MiB below the least that prints reaches
    // into that start and no further. The least that prints is not sharp:
    // where the libraries and mappings land changes from run to run, so a
    // run at it may print once and run out the next time; the sweep goes a
    // few MiB above it.
    for (long mib = prints - 64; mib <= prints + 4; ++mib) {
        SCOPED_TRACE(std::to_string(mib) + " MiB of address space");
        const RunResult result = run(mib, job);
        EXPECT_TRUE(cups_->WaitUntilIdle(kRunTimeoutMs)) << "a job stays pending";
        if (result.exitCode == 0) {
            ++printed;
            EXPECT_EQ(result.err, "");
            EXPECT_FALSE(FileExists(job));
            continue;
        }
        EXPECT_EQ(result.exitCode, 1) << "(-1: did not end, 128 + N: signal N)\n" << result.err;
        EXPECT_EQ(result.err, "Orvane: out of memory.\n");
        EXPECT_EQ(ReadFile(job), bytes) << "the job file was not kept";
        ++outOfMemory;
    }
    EXPECT_EQ(cups_->CapturedPdfs().size(), pdfsBefore + size_t(printed)) << "a failed run printed something";
    EXPECT_GT(printed, 0);
    EXPECT_GT(outOfMemory, 32) << "the sweep missed the phases below what prints";
}

} // namespace
