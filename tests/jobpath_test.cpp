// Job paths that are not plain job files, end to end: each fails at once
// with a message that names the path and what it is, reads nothing and
// deletes nothing; a symbolic link to a job file is read as that file and
// the link is what is deleted.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/data/JobPath.h"
#include "support/Background.h"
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

// True once the process has read `file` to its end through a descriptor of
// its own (the kernel's offset of that descriptor is the file's size);
// false if it ends first or does not get there within timeoutMs. Looked at
// every millisecond: what follows the read is to be caught while it runs.
bool WaitUntilReadToTheEnd(Background& process, const std::string& file, int timeoutMs)
{
    const std::string real = fs::canonical(file).string();
    const auto size = fs::file_size(real);
    const std::string fds = "/proc/" + std::to_string(process.Pid()) + "/fd";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (process.Running() && std::chrono::steady_clock::now() < deadline) {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(fds, error)) {
            std::error_code linkError;
            if (fs::read_symlink(entry.path(), linkError).string() != real || linkError)
                continue;
            std::ifstream info("/proc/" + std::to_string(process.Pid()) + "/fdinfo/" +
                               entry.path().filename().string());
            std::string key;
            std::uintmax_t position = 0;
            if (info >> key >> position && key == "pos:" && position >= size)
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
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
        std::string message; // after "Orvane: "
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

namespace {

// Files of the kernel's pseudo file systems look like regular files (some
// never end a read): each is refused before a byte is read, and stays.
TEST_F(JobPaths, FilesOfPseudoFileSystemsAreNoJobFiles)
{
    struct Case {
        const char* name;
        std::string path;
        const char* fileSystem;
    };
    std::vector<Case> cases = {
        {"procfs, size 0", "/proc/self/status", "proc"},
        {"procfs, constant text", "/proc/version", "proc"},
    };
    for (const char* candidate :
         {"/sys/kernel/mm/transparent_hugepage/enabled", "/sys/power/state", "/sys/kernel/profiling"}) {
        if (fs::is_regular_file(candidate)) {
            cases.push_back({"sysfs", candidate, "sysfs"});
            break;
        }
    }
    const size_t jobsBefore = cups_->JobIds().size();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult run = RunOrvane({c.path}, cups_->Env(), kRunTimeoutMs);
        EXPECT_EQ(run.exitCode, 1) << "(-1: did not end)\n" << run.err;
        EXPECT_TRUE(OnlyFailureLine(run.err, "Cannot open file " + c.path + ": it is on the " + c.fileSystem +
                                                 " file system, not a job file."));
        EXPECT_TRUE(FileExists(c.path));
    }
    EXPECT_EQ(cups_->JobIds().size(), jobsBefore) << "something was printed";
}

// A run holds an exclusive lock on its job file: a second run given the
// same file while the first works fails at once and leaves the file be.
TEST_F(JobPaths, FileLockedByAnotherRunIsNotPrintedAgain)
{
    const std::string bytes = StatementJobFor("钱九", 5);
    const std::string job = WriteTempFile(bytes);
    ASSERT_FALSE(job.empty());
    // The lock another run would hold.
    const int fd = ::open(job.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    const size_t jobsBefore = cups_->JobIds().size();

    const RunResult run = RunOrvane({job}, cups_->Env(), kRunTimeoutMs);
    EXPECT_EQ(run.exitCode, 1) << "(-1: did not end)\n" << run.err;
    EXPECT_TRUE(OnlyFailureLine(run.err, job + " is being printed by another run."));
    EXPECT_EQ(ReadFile(job), bytes) << "the job file was not kept";
    ::close(fd);
    EXPECT_EQ(cups_->JobIds().size(), jobsBefore) << "something was printed";

    // Unlocked, the same file prints and goes.
    const RunResult again = RunOrvane({job}, cups_->Env(), kRunTimeoutMs);
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_FALSE(FileExists(job));
    EXPECT_TRUE(cups_->WaitUntilIdle(kRunTimeoutMs));
}

// Only the file that was read is deleted: a system link such as
// /dev/stdin never, a link or name that leads elsewhere by the time the
// statement is printed not either. What stays is said in one line, and
// the run still ends with status 0: the statement printed.
TEST_F(JobPaths, OnlyTheFileThatWasReadIsDeleted)
{
    const std::string bytes = StatementJobFor("吴十", 5);
    const std::string dir = MakeTempDir();
    ASSERT_FALSE(dir.empty());
    const size_t before = cups_->CapturedPdfs().size();

    // Through /dev/stdin: the caller's file is read; the system link stays.
    {
        SCOPED_TRACE("/dev/stdin");
        const std::string job = dir + "/stdin.job";
        {
            std::ofstream(job, std::ios::binary) << bytes;
        }
        const RunResult run = RunProgram("sh", {"-c", "exec \"$0\" /dev/stdin < \"$1\"", ORVANE_BINARY, job},
                                         cups_->Env(), kRunTimeoutMs);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_TRUE(OnlyFailureLine(run.err, "printed, but could not delete /dev/stdin: it is a system link"));
        EXPECT_TRUE(fs::is_symlink("/dev/stdin")) << "the system link was deleted";
        EXPECT_EQ(ReadFile(job), bytes);
    }
    EXPECT_TRUE(cups_->WaitUntilIdle(kRunTimeoutMs));
    EXPECT_EQ(cups_->CapturedPdfs().size(), before + 1) << "the statement read through /dev/stdin did not print";
}

TEST_F(JobPaths, NameThatLeadsElsewhereAfterTheReadIsNotDeleted)
{
    // Some pages: the run still has work to do after the read.
    const std::string bytes = StatementJobFor("郑一", 1000);
    enum Change { TurnLink, MoveOver, Rewrite };
    struct Case {
        const char* name;
        Change change;
        const char* why; // what the run says of the file it keeps
    };
    const std::vector<Case> cases = {
        {"a link turned to another file", TurnLink, "it is no longer the file that was read"},
        {"a name another file was moved to", MoveOver, "it is no longer the file that was read"},
        // Same file, new statement: it has not been printed.
        {"the file rewritten in place", Rewrite, "it was changed after it was read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = MakeTempDir();
        ASSERT_FALSE(dir.empty());
        const std::string file = dir + "/read.job";
        const std::string other = dir + "/other.job";
        {
            std::ofstream(file, std::ios::binary) << bytes;
            std::ofstream(other, std::ios::binary) << "another job";
        }
        std::string job = file;
        if (c.change == TurnLink) {
            job = dir + "/link.job";
            ASSERT_EQ(::symlink(file.c_str(), job.c_str()), 0);
        }
        const std::string log = dir + "/orvane.log";
        Background orvane(ORVANE_BINARY, {job}, cups_->Env(), log);
        ASSERT_TRUE(orvane.Started());
        // The name changes once the job has been read, while the program
        // is held: however fast it prints, it is not done yet.
        ASSERT_TRUE(WaitUntilReadToTheEnd(orvane, file, kRunTimeoutMs))
            << "the run ended (or never read the job) before the name changed:\n"
            << ReadFile(log);
        ASSERT_EQ(::kill(-orvane.Pid(), SIGSTOP), 0);
        if (c.change == TurnLink) {
            const std::string turned = dir + "/turned.job";
            ASSERT_EQ(::symlink(other.c_str(), turned.c_str()), 0);
            ASSERT_EQ(::rename(turned.c_str(), job.c_str()), 0);
        } else if (c.change == MoveOver) {
            ASSERT_EQ(::rename(other.c_str(), job.c_str()), 0);
        } else {
            std::ofstream(job, std::ios::binary | std::ios::trunc) << "another job";
        }
        ASSERT_EQ(::kill(-orvane.Pid(), SIGCONT), 0);
        // Painting some hundred pages takes long on a slow build: the bound
        // is on a run that stops working, not on one that works slowly.
        EXPECT_EQ(orvane.WaitWhileWorking(kRunTimeoutMs), 0) << "(-1: stopped working)\n" << ReadFile(log);
        EXPECT_TRUE(OnlyFailureLine(ReadFile(log), "printed, but could not delete " + job + ": " + c.why));
        EXPECT_EQ(ReadFile(job), "another job") << "the other file was deleted";
        EXPECT_TRUE(cups_->WaitUntilIdle(kRunTimeoutMs));
    }
}

// Any change to the file read, even one that keeps its size and its
// modification time, keeps it, and so does moving it away; an untouched
// file is deleted, and one deleted by someone else is no matter.
TEST(JobFile, OnlyAnUnchangedFileIsDeleted)
{
    // The file system's clock ticks coarsely (some milliseconds): a change
    // in the tick of the read would leave the change time as it was.
    const auto nextTick = [](const std::string& path, const struct stat& st) {
        const std::string probe = path + ".tick";
        struct stat now {};
        do
            std::ofstream(probe, std::ios::binary | std::ios::trunc) << "tick";
        while (::stat(probe.c_str(), &now) == 0 && now.st_ctim.tv_sec == st.st_ctim.tv_sec &&
               now.st_ctim.tv_nsec == st.st_ctim.tv_nsec);
        ::unlink(probe.c_str());
    };
    const auto setTimes = [](const std::string& path, const struct stat& st) {
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
    };
    struct Case {
        const char* what;
        std::function<bool(const std::string&, const struct stat&)> change;
        const char* why; // nullptr: deleted
    };
    const std::vector<Case> cases = {
        {"untouched", [](const std::string&, const struct stat&) { return true; }, nullptr},
        {"longer",
         [](const std::string& path, const struct stat&) {
             return bool(std::ofstream(path, std::ios::binary | std::ios::app) << "x");
         },
         "it was changed after it was read"},
        {"same size and modification time",
         [&](const std::string& path, const struct stat& st) {
             nextTick(path, st);
             return bool(std::ofstream(path, std::ios::binary | std::ios::trunc) << "1\n0\nB\n") && setTimes(path, st);
         },
         "it was changed after it was read"},
        // Kept under another name, where a rerun would print it again.
        {"moved away",
         [](const std::string& path, const struct stat&) {
             return ::rename(path.c_str(), (path + ".moved").c_str()) == 0;
         },
         "it is no longer the file that was read"},
        {"deleted by someone else",
         [](const std::string& path, const struct stat&) { return ::unlink(path.c_str()) == 0; }, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = WriteTempFile("1\n0\nA\n");
        const orv::JobFile file(path);
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        ASSERT_TRUE(c.change(path, st));
        EXPECT_EQ(file.DeleteName(path), c.why ? std::optional<std::string>(c.why) : std::nullopt);
        // The file read is still there, under its name or where it went, exactly when the run says why.
        EXPECT_EQ(fs::exists(path) || fs::exists(path + ".moved"), c.why != nullptr);
    }
}

// A job file that cannot be deleted (here on a read-only mount) was still
// printed: status 0, so that nobody prints it again, and one line that says
// the file stays and why.
TEST_F(JobPaths, JobFileThatCannotBeDeletedIsPrintedAndSaysSo)
{
    const std::string bytes = StatementJobFor("蒋六", 5);
    const std::string job = WriteTempFile(bytes);
    ASSERT_FALSE(job.empty());
    const std::string folder = MakeTempDir();
    ASSERT_FALSE(folder.empty());
    // Under "unshare -m" the mount is seen by the program alone. Root needs
    // no user namespace of its own for it (and may have none: a chroot
    // forbids them), other users do ("-r").
    const char* const kReadOnlyCopy = "dir=$1 job=$2; shift 2; "
                                      "mount -t tmpfs orvane-test \"$dir\" || exit 90; "
                                      "cp \"$job\" \"$dir/job.job\" && mount -o remount,ro \"$dir\" || exit 91; "
                                      "exec \"$@\" \"$dir/job.job\"";
    const size_t before = cups_->CapturedPdfs().size();
    auto runUnder = [&](std::vector<std::string> options) {
        options.insert(options.end(), {"sh", "-c", kReadOnlyCopy, "sh", folder, job, ORVANE_BINARY});
        return RunProgram("unshare", options, cups_->Env(), kRunTimeoutMs);
    };
    RunResult run = runUnder({::geteuid() == 0 ? "-m" : "-rm"});
    // In a chroot "/" is no mount whose propagation unshare could make
    // private; the root's own /tmp is private there (scripts/debian-root.sh).
    if (run.exitCode != 0 && run.err.find("cannot change root filesystem propagation") != std::string::npos)
        run = runUnder({::geteuid() == 0 ? "-m" : "-rm", "--propagation", "unchanged"});
    if (run.exitCode == 90 || run.exitCode == 91)
        GTEST_SKIP() << "cannot mount a read-only folder here: " << run.err;
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(
        OnlyFailureLine(run.err, "printed, but could not delete " + folder + "/job.job: Read-only file system"));
    const std::string pdf = cups_->WaitForPdf(int(before) + 1, kRunTimeoutMs);
    ASSERT_FALSE(pdf.empty()) << cups_->ErrorLog();
    EXPECT_NE(PdfText(pdf).find("蒋六"), std::string::npos);
}

// A path the system cannot open for a reason of its own: the failure names
// that reason, not merely the path.
TEST_F(JobPaths, OpenFailuresNameTheSystemsReason)
{
    // Longer than PATH_MAX (4096 bytes).
    std::string longPath = "/tmp";
    while (longPath.size() <= 4200)
        longPath += "/" + std::string(200, 'd');
    longPath += "/job.job";
    const RunResult run = RunOrvane({longPath}, cups_->Env(), kRunTimeoutMs);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_TRUE(OnlyFailureLine(run.err, "Cannot open file " + longPath + ": File name too long."));
}

// Out of file descriptors: at some limit the job file is the first thing
// that cannot be opened. Below it the program cannot even start (the
// loader or Qt's platform plugin fails first, how far depends on what the
// caller left open); from the first run that starts on, no existing job
// file may be called missing, and no run end otherwise than with status 0 or 1.
TEST_F(JobPaths, OutOfFileDescriptorsTheJobFileIsNamedWithTheReason)
{
#ifdef ORVANE_TEST_SANITIZED
    // UndefinedBehaviorSanitizer checks memory through a pipe and
    // LeakSanitizer reads /proc when the program ends: at these limits their
    // own failures come before the program's.
    GTEST_SKIP() << "the sanitizers' runtime needs file descriptors of its own";
#endif
    const std::string job = WriteTempFile(StatementJobFor("沈七", 5));
    ASSERT_FALSE(job.empty());
    const size_t pdfsBefore = cups_->CapturedPdfs().size();
    bool tooMany = false;
    bool started = false;
    for (int limit = 4; limit <= 24; ++limit) {
        SCOPED_TRACE("at most " + std::to_string(limit) + " open files");
        const RunResult run = RunProgram("prlimit", {"--nofile=" + std::to_string(limit), ORVANE_BINARY, job},
                                         cups_->Env(), kRunTimeoutMs);
        started = started || run.err.find("Orvane: ") != std::string::npos || run.exitCode == 0;
        if (!started)
            continue;
        ASSERT_TRUE(run.exitCode == 0 || run.exitCode == 1) << "exit status " << run.exitCode << "\n" << run.err;
        if (run.exitCode == 0)
            break; // printed: the job file is gone
        EXPECT_NE(run.err.find("Orvane: "), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("Orvane: Cannot open file " + job + ".\n"), std::string::npos) << run.err;
        tooMany =
            tooMany || run.err.find("Orvane: Cannot open file " + job + ": Too many open files.") != std::string::npos;
        EXPECT_TRUE(FileExists(job)) << "a failed run deleted the job file";
    }
    EXPECT_TRUE(tooMany) << "no limit met the job file first";
    EXPECT_TRUE(cups_->WaitUntilIdle(kRunTimeoutMs));
    // A limit met after the print job was made cancels it: it prints nothing.
    EXPECT_LE(cups_->CapturedPdfs().size(), pdfsBefore + 1) << "printed more than once";
}

} // namespace
