// `orvane --help` and `orvane --version`, and the command lines that must stay
// jobs: the program run as a separate process from a folder of its own, so
// that a job file can be called "--help".
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "launcher/ProgramInfo.h"
#include "support/E2e.h"

namespace {

using namespace orv::e2e;

constexpr int kRunTimeoutMs = 60000;

// What lies in the folder the program starts in, under the case's name.
enum class Entry { None, NothingToDoJob, Folder };

// What the program should write on stdout.
enum class Output { Usage, Version, Nothing };

struct InfoCase {
    const char* label;
    std::vector<std::string> args;
    Entry entry;
    std::string entryName;
    int exitCode;
    Output out;
    // Part of stderr ("" when stderr must be empty).
    std::string errPart;
};

std::ostream& operator<<(std::ostream& os, const InfoCase& c) { return os << c.label; }

// Changes the working folder for the life of the object.
class WorkingFolder {
public:
    explicit WorkingFolder(const std::string& dir) : previous_(std::filesystem::current_path())
    {
        std::filesystem::current_path(dir);
    }
    ~WorkingFolder()
    {
        std::error_code ec;
        std::filesystem::current_path(previous_, ec);
    }
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

private:
    std::filesystem::path previous_;
};

class InfoOptions : public ::testing::TestWithParam<InfoCase> {};

TEST_P(InfoOptions, AnswersOnlyExactOptionsThatNameNoFile)
{
    const InfoCase& c = GetParam();
    const std::string dir = MakeTempDir();
    ASSERT_FALSE(dir.empty());
    const std::string entryPath = dir + "/" + c.entryName;
    if (c.entry == Entry::NothingToDoJob) {
        // Job kind 0: nothing to print, the file is deleted, exit status 0.
        std::ofstream(entryPath, std::ios::binary) << "0\r\n0\r\n\r\n\r\n";
        ASSERT_TRUE(FileExists(entryPath));
    } else if (c.entry == Entry::Folder) {
        ASSERT_TRUE(std::filesystem::create_directory(entryPath));
    }

    RunResult run;
    {
        WorkingFolder inDir(dir);
        run = RunOrvane(c.args, {}, kRunTimeoutMs);
    }

    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    switch (c.out) {
    case Output::Usage:
        EXPECT_EQ(run.out, orv::UsageText());
        EXPECT_EQ(run.out.rfind("Usage: orvane JOBFILE", 0), 0u) << run.out;
        break;
    case Output::Version:
        EXPECT_EQ(run.out, std::string("orvane ") + ORVANE_VERSION + "\n");
        break;
    case Output::Nothing:
        EXPECT_EQ(run.out, "");
        break;
    }
    if (c.errPart.empty()) {
        EXPECT_EQ(run.err, "");
    } else {
        EXPECT_NE(run.err.find(c.errPart), std::string::npos) << run.err;
    }
    if (c.entry == Entry::NothingToDoJob) {
        EXPECT_FALSE(FileExists(entryPath)) << "the job file was not deleted";
    } else if (c.entry == Entry::Folder) {
        EXPECT_TRUE(std::filesystem::is_directory(entryPath));
    }
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, InfoOptions,
    ::testing::Values(
        InfoCase{"help", {"--help"}, Entry::None, "", 0, Output::Usage, ""},
        InfoCase{"version", {"--version"}, Entry::None, "", 0, Output::Version, ""},
        InfoCase{"help with more arguments", {"--help", "x", "y"}, Entry::None, "", 0, Output::Usage, ""},
        InfoCase{"version with more arguments", {"--version", "--help"}, Entry::None, "", 0, Output::Version, ""},
        // A job file of that name is a job like any other.
        InfoCase{"job file named --help", {"--help"}, Entry::NothingToDoJob, "--help", 0, Output::Nothing, ""},
        InfoCase{"job file named --version", {"--version"}, Entry::NothingToDoJob, "--version", 0, Output::Nothing, ""},
        // Anything else of that name keeps the command line a job's too.
        InfoCase{
            "folder named --help", {"--help"}, Entry::Folder, "--help", 1, Output::Nothing, "Cannot open file --help"},
        // Only the exact spelling in argument 1 asks.
        InfoCase{"short option", {"-h"}, Entry::None, "", 1, Output::Nothing, "Cannot open file -h"},
        InfoCase{"capitals", {"--HELP"}, Entry::None, "", 1, Output::Nothing, "Cannot open file --HELP"},
        InfoCase{"leading blank", {" --version"}, Entry::None, "", 1, Output::Nothing, "Cannot open file --version"},
        InfoCase{"option after the job file",
                 {"job.txt", "--help"},
                 Entry::NothingToDoJob,
                 "job.txt",
                 0,
                 Output::Nothing,
                 ""},
        InfoCase{"no arguments", {}, Entry::None, "", 1, Output::Nothing, "Cannot open file"}),
    [](const ::testing::TestParamInfo<InfoCase>& info) {
        std::string name;
        for (const char ch : std::string(info.param.label))
            name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return name;
    });

// A text that could not be written is a failure, not a silent success.
TEST(InfoOptionsOutput, FailsWhenStandardOutputIsFull)
{
    std::FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    for (const char* option : {"--help", "--version"}) {
        const char* argv[] = {"orvane", option, nullptr};
        const auto status = orv::AnswerInfoRequest(2, argv, "1.2.3", full);
        ASSERT_TRUE(status.has_value()) << option;
        EXPECT_EQ(*status, 1) << option;
        std::clearerr(full);
    }
    std::fclose(full);
}

} // namespace
