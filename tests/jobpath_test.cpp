// Job paths that are not plain job files, end to end: each fails at once
// with a message that names the path and what it is, reads nothing and
// deletes nothing; a symbolic link to a job file is read as that file and
// the link is what is deleted.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/data/JobPath.h"
#include "support/E2e.h"
#include "support/StatementJobs.h"

namespace {

using namespace orv::e2e;
namespace fs = std::filesystem;

// A run that waits on its job path (a FIFO without a writer) or reads
// without end (/dev/zero) is stopped after this and fails the test.
constexpr int kRunTimeoutMs = 30000;

// A Unix socket bound at path; the descriptor stays open for the test.
int BindSocket(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, std::min(path.size(), sizeof address.sun_path - 1));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

class JobPaths : public PrintServerSuite<true> {};

TEST_F(JobPaths, WhatIsNotAJobFileFailsAtOnceAndStays)
{
    const std::string dir = MakeTempDir();
    ASSERT_FALSE(dir.empty());
    const std::string fifo = dir + "/fifo.job";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string socket = dir + "/socket.job";
    const int socketFd = BindSocket(socket);
    ASSERT_GE(socketFd, 0);
    const std::string dangling = dir + "/dangling.job";
    ASSERT_EQ(::symlink((dir + "/nowhere.job").c_str(), dangling.c_str()), 0);
    const std::string linkToFifo = dir + "/link-to-fifo.job";
    ASSERT_EQ(::symlink(fifo.c_str(), linkToFifo.c_str()), 0);
    // Sparse: over the limit without taking the disk space.
    const std::string huge = dir + "/huge.job";
    const std::string overLimit = std::to_string(orv::kJobFileLimit + 1);
    ASSERT_EQ(RunProgram("truncate", {"-s", overLimit, huge}, {}, 10000).exitCode, 0);

    struct Case {
        const char* name;
        std::string path;
        std::string message;  // after "Orvane: "
    };
    const std::string notRegular = ", not a regular file.";
    const std::vector<Case> cases = {
        {"a FIFO with no writer", fifo, "Cannot open file " + fifo + ": it is a FIFO" + notRegular},
        {"a link to a FIFO", linkToFifo, "Cannot open file " + linkToFifo + ": it is a FIFO" + notRegular},
        {"/dev/zero", "/dev/zero", "Cannot open file /dev/zero: it is a character device" + notRegular},
        {"/dev/null", "/dev/null", "Cannot open file /dev/null: it is a character device" + notRegular},
        {"a socket", socket, "Cannot open file " + socket + ": it is a socket" + notRegular},
        {"a dangling symbolic link", dangling, "Cannot open file " + dangling + "."},
        {"a file over the limit", huge,
         "Cannot open file " + huge + ": it is larger than 256 MiB, the limit for a job file."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult run = RunOrvane({c.path}, cups_->Env(), kRunTimeoutMs);
        EXPECT_EQ(run.exitCode, 1) << "(-1: did not end)\n" << run.err;
        EXPECT_TRUE(OnlyFailureLine(run.err, c.message));
        EXPECT_EQ(run.out, "");
        EXPECT_TRUE(FileExists(c.path)) << "removed";
    }
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_TRUE(fs::is_socket(socket));
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    EXPECT_EQ(fs::file_size(huge), orv::kJobFileLimit + 1);
    ::close(socketFd);
    EXPECT_TRUE(cups_->WaitUntilIdle(kRunTimeoutMs));
    EXPECT_TRUE(cups_->JobIds().empty()) << "something was printed";
}

TEST_F(JobPaths, LinkToAJobFileIsReadAndTheLinkIsDeleted)
{
    const std::string target = WriteTempFile(StatementJobFor("赵六", 5));
    ASSERT_FALSE(target.empty());
    const std::string link = fs::path(target).parent_path().string() + "/link.job";
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    const size_t before = cups_->CapturedPdfs().size();

    const RunResult run = RunOrvane({link}, cups_->Env(), kRunTimeoutMs);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_FALSE(FileExists(link)) << "the link was not deleted";
    EXPECT_TRUE(FileExists(target)) << "the file the link named was deleted";
    const std::string pdf = cups_->WaitForPdf(int(before) + 1, kRunTimeoutMs);
    ASSERT_FALSE(pdf.empty()) << cups_->ErrorLog();
    EXPECT_NE(PdfText(pdf).find("赵六"), std::string::npos);
}

TEST_F(JobPaths, FileOfExactlyTheLimitIsRead)
{
    // The limit itself is allowed: a job of 256 MiB of NUL bytes is read
    // (and, being empty text before its first NUL, prints nothing).
    const std::string dir = MakeTempDir();
    ASSERT_FALSE(dir.empty());
    const std::string job = dir + "/at-limit.job";
    ASSERT_EQ(RunProgram("truncate", {"-s", std::to_string(orv::kJobFileLimit), job}, {}, 10000).exitCode, 0);

    const RunResult run = RunOrvane({job}, cups_->Env(), kRunTimeoutMs);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_FALSE(FileExists(job)) << "an empty job is deleted";
}

} // namespace
