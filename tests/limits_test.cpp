// Jobs at the size limit, end to end: the memory a run takes stays in
// proportion to its job file (at most three times its size, the process
// itself included), measured as the peak resident size the kernel reports
// for the finished program.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/data/JobPath.h"
#include "support/E2e.h"
#include "support/StatementJobs.h"

namespace {

using namespace orv::e2e;

// A 256 MiB job is read, split and searched in full: minutes on a slow,
// loaded machine at most.
constexpr int kRunTimeoutMs = 280000;

struct Measured {
    int exitCode = -1; // -1: did not end in time
    long peakKiB = 0;
};

// Runs the program on a job with its output thrown away and returns its
// exit status and peak resident size.
Measured RunMeasured(const std::string& job, const EnvList& env)
{
    std::vector<std::string> args = {ORVANE_BINARY, job};
    std::vector<std::string> envStrings = detail::BuildEnvironment(env);
    std::vector<char*> argv = detail::CStrings(args);
    std::vector<char*> envp = detail::CStrings(envStrings);
    Measured result;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setpgid(0, 0);
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, STDIN_FILENO);
            ::dup2(null, STDOUT_FILENO);
        }
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    if (pid < 0)
        return result;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRunTimeoutMs);
    int status = 0;
    rusage usage{};
    for (;;) {
        const pid_t done = ::wait4(pid, &status, WNOHANG, &usage);
        if (done == pid)
            break;
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(-pid, SIGKILL);
            ::kill(pid, SIGKILL);
            ::wait4(pid, &status, 0, &usage);
            return result;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.peakKiB = usage.ru_maxrss;
    return result;
}

class Limits : public PrintServerSuite<true> {};

TEST_F(Limits, JobOfTheLargestSizeTakesAtMostThreeTimesItsSize)
{
#ifdef ORVANE_TEST_SANITIZED
    GTEST_SKIP() << "the sanitizers' own memory is no measure of the program's";
#endif
    // A one-page statement followed by empty lines up to the limit: the
    // most lines a job can have, each costing the line store what it must.
    const std::string head = StatementJobFor("卫五", 3);
    const std::string dir = MakeTempDir();
    ASSERT_FALSE(dir.empty());
    const std::string job = dir + "/largest.job";
    {
        std::ofstream out(job, std::ios::binary);
        out << head;
        const std::string block(1 << 20, '\n');
        std::uint64_t left = orv::kJobFileLimit - head.size();
        while (left > 0) {
            const std::size_t n = std::size_t(std::min<std::uint64_t>(left, block.size()));
            out.write(block.data(), std::streamsize(n));
            left -= n;
        }
        ASSERT_TRUE(out.good());
    }
    const size_t before = cups_->CapturedPdfs().size();

    const Measured run = RunMeasured(job, cups_->Env());
    EXPECT_EQ(run.exitCode, 0) << "(-1: did not end)";
    EXPECT_FALSE(FileExists(job));
    const long limitKiB = long(orv::kJobFileLimit >> 10);
    EXPECT_LE(run.peakKiB, 3 * limitKiB) << "peak " << run.peakKiB / 1024 << " MiB for a job of " << (limitKiB >> 10)
                                         << " MiB";
    const std::string pdf = cups_->WaitForPdf(int(before) + 1, kRunTimeoutMs);
    ASSERT_FALSE(pdf.empty()) << cups_->ErrorLog();
    EXPECT_EQ(PdfPages(pdf), 1);
}

TEST_F(Limits, JobOfMinimalTransactionRecordsTakesAtMostThreeTimesItsSize)
{
#ifdef ORVANE_TEST_SANITIZED
    GTEST_SKIP() << "the sanitizers' own memory is no measure of the program's";
#endif
    // The most records a job can have: 256 MiB of the shortest transaction
    // record there is ("3 and a line break, three bytes). Printing tens of
    // millions of rows would take days, so the job ends with a record of 41
    // fields, which fails the statement once every record before it has been
    // read: the run's peak is then the memory that all its records take.
    const std::string head = "1\r\n0\r\n2026-01-01\r\n2026-06-30\r\n";
    std::string last = "\"3\"";
    for (int n = 2; n <= 41; ++n)
        last += ",\"v\"";
    last += "\r\n";
    const std::string dir = MakeTempDir();
    ASSERT_FALSE(dir.empty());
    const std::string job = dir + "/records.job";
    std::uint64_t written = 0;
    {
        std::ofstream out(job, std::ios::binary);
        out << head;
        std::string block;
        for (int i = 0; i < (1 << 20) / 3; ++i)
            block += "\"3\n";
        std::uint64_t left = orv::kJobFileLimit - head.size() - last.size();
        while (left > 0) {
            const std::size_t n = std::size_t(std::min<std::uint64_t>(left, block.size()));
            // Whole records only: what is left over after them is line breaks.
            const std::size_t whole = n - n % 3;
            out.write(block.data(), std::streamsize(whole));
            out << std::string(n - whole, '\n');
            left -= n;
        }
        out << last;
        ASSERT_TRUE(out.good());
        written = std::uint64_t(out.tellp());
    }
    ASSERT_EQ(written, orv::kJobFileLimit);

    const Measured run = RunMeasured(job, cups_->Env());
    EXPECT_EQ(run.exitCode, 1) << "(-1: did not end)";
    // A failed run keeps its job file.
    EXPECT_TRUE(FileExists(job));
    const long limitKiB = long(orv::kJobFileLimit >> 10);
    EXPECT_LE(run.peakKiB, 3 * limitKiB) << "peak " << run.peakKiB / 1024 << " MiB for a job of " << (limitKiB >> 10)
                                         << " MiB";
    ::unlink(job.c_str());
}

} // namespace
