// Things going wrong around the program, end to end: a print queue that
// refuses work, a print server that is gone, job files that cannot be read
// or hold nonsense. Each run gets a private TMPDIR and XDG_RUNTIME_DIR and
// must leave nothing behind in either; runs without XDG_RUNTIME_DIR too.
#include <gtest/gtest.h>

#include <QString>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/data/Bytes.h"
#include "support/E2e.h"

namespace {

using namespace orv::e2e;
namespace fs = std::filesystem;

constexpr int kRunTimeoutMs = 60000;
constexpr int kPrintTimeoutMs = 60000;

// A small statement that prints (job line 1 "0").
std::string StatementJob()
{
    return "1\r\n0\r\n20240101\r\n20241231\r\n" +
           CustomerLine({{CustomerField::Name, Gbk("张三")}, {CustomerField::FundAccount, "880012345678"}}) + "\r\n" +
           HoldingLine({{HoldingField::FundCode, "000101"}, {HoldingField::FundName, Gbk("示例货币基金")}}) + "\r\n" +
           TransactionLine({{TransactionField::FundName, Gbk("示例成长基金")}}) + "\r\n";
}

bool StartsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Everything below dir, as paths relative to it, sorted.
std::vector<std::string> Listing(const std::string& dir)
{
    std::vector<std::string> paths;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec))
        paths.push_back(fs::relative(it->path(), dir).string());
    std::sort(paths.begin(), paths.end());
    return paths;
}

std::string Joined(const std::vector<std::string>& items)
{
    std::string all;
    for (const auto& s : items)
        all += s + "\n";
    return all;
}

// The failure report: one line on stderr, "Orvane: " and some text.
::testing::AssertionResult OneFailureLine(const RunResult& run)
{
    const auto lines = Lines(run.err);
    if (lines.size() != 1)
        return ::testing::AssertionFailure() << "stderr has " << lines.size() << " lines:\n" << run.err;
    if (!StartsWith(lines[0], "Orvane: ") || orv::Trim(lines[0].substr(8)).empty())
        return ::testing::AssertionFailure() << "not a failure line: " << lines[0];
    return ::testing::AssertionSuccess();
}

class Faults : public PrintServerSuite<true> {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(PrintServerSuite::SetUp());
        pdfsBefore_ = cups_->CapturedPdfs().size();
        jobsBefore_ = cups_->JobIds().size();
    }

    enum class User { Self, Nobody };

    // Runs the program on args with a fresh, empty TMPDIR and XDG_RUNTIME_DIR
    // of its own, then checks that both are empty again.
    static RunResult Run(const std::vector<std::string>& args, const EnvList& env, User user = User::Self)
    {
        const std::string tmp = MakeTempDir();
        const std::string runtime = MakeTempDir();
        EXPECT_FALSE(tmp.empty());
        EXPECT_FALSE(runtime.empty());
        std::vector<std::string> command;
        std::string program = "env";
        std::string binary = ORVANE_BINARY;
        if (user == User::Nobody) {
            // The other user must be able to write in the one and own the other.
            const passwd* nobody = ::getpwnam("nobody");
            EXPECT_NE(nobody, nullptr);
            ::chmod(tmp.c_str(), 01777);
            if (nobody != nullptr) {
                EXPECT_EQ(::chown(runtime.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
            }
            program = "setpriv";
            command = {"--reuid=nobody", "--regid=nogroup", "--clear-groups", "env"};
            // A copy of the program the other user can reach: the build tree
            // may lie where only root can (a checkout in /root).
            const std::string bin = MakeTempDir();
            EXPECT_FALSE(bin.empty());
            ::chmod(bin.c_str(), 0755);
            binary = bin + "/orvane";
            std::error_code copied;
            fs::copy_file(ORVANE_BINARY, binary, copied);
            EXPECT_FALSE(copied) << copied.message();
        }
        command.insert(command.end(), {"TMPDIR=" + tmp, "XDG_RUNTIME_DIR=" + runtime, binary});
        command.insert(command.end(), args.begin(), args.end());
        RunResult run = RunProgram(program, command, env, kRunTimeoutMs);
        EXPECT_EQ(Joined(Listing(tmp)), "") << "left behind in TMPDIR " << tmp;
        EXPECT_EQ(Joined(Listing(runtime)), "") << "left behind in XDG_RUNTIME_DIR " << runtime;
        return run;
    }

    // No document was captured and no job was made since the test began.
    void ExpectNothingPrinted() const
    {
        EXPECT_TRUE(cups_->WaitUntilIdle(kPrintTimeoutMs)) << cups_->ErrorLog();
        EXPECT_EQ(cups_->CapturedPdfs().size(), pdfsBefore_);
        EXPECT_EQ(cups_->JobIds().size(), jobsBefore_) << "a job was submitted";
    }

    size_t pdfsBefore_ = 0;
    size_t jobsBefore_ = 0;
};

// ---------------------------------------------------------------------------
// The print queue and the print server

TEST_F(Faults, QueueThatRefusesWorkFailsTheRunAndKeepsTheJobFile)
{
    struct Case {
        const char* name;
        const char* stop;    // puts the queue out of service
        const char* restore; // and back
    };
    const std::vector<Case> cases = {
        {"queue rejects jobs", "cupsreject", "cupsaccept"},
        {"queue disabled", "cupsdisable", "cupsenable"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult stop = cups_->Tool(c.stop, {"capture"});
        ASSERT_EQ(stop.exitCode, 0) << stop.err;
        const std::string job = WriteTempFile(StatementJob());
        ASSERT_FALSE(job.empty());
        const RunResult run = Run({job}, cups_->Env());
        // Back in service before judging: a job left waiting would print now.
        const RunResult restore = cups_->Tool(c.restore, {"capture"});
        ASSERT_EQ(restore.exitCode, 0) << restore.err;

        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_TRUE(OneFailureLine(run));
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(ReadFile(job), StatementJob()) << "the job file was not kept";
        ExpectNothingPrinted();
    }
}

TEST_F(Faults, PrintServerGoneFailsTheRunAndKeepsTheJobFile)
{
    PrivateCups gone;
    ASSERT_TRUE(gone.Started()) << gone.StartLog();
    const RunResult stop =
        RunProgram(std::string(ORVANE_SOURCE_DIR) + "/scripts/cups-private.sh", {"stop", gone.Dir()}, {}, 30000);
    ASSERT_EQ(stop.exitCode, 0) << stop.err;
    ASSERT_FALSE(FileExists(gone.Server()));

    const std::string job = WriteTempFile(StatementJob());
    ASSERT_FALSE(job.empty());
    const RunResult run = Run({job}, gone.Env());
    // Not "no printer installed" (status 2, job file deleted): the printer
    // may well be there, the server is what is missing.
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_TRUE(OneFailureLine(run));
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(ReadFile(job), StatementJob()) << "the job file was not kept";
    EXPECT_TRUE(gone.CapturedPdfs().empty());
}

// ---------------------------------------------------------------------------
// The temporary folder

// The job file is copied to TMPDIR before it is read, and the document is
// written there before it is sent. A TMPDIR that cannot take them fails the
// run with the reason and keeps the job file; a print job already made is
// cancelled, and nothing of the document reaches the printer.
TEST_F(Faults, TemporaryFolderThatCannotTakeTheWorkFailsTheRunAndKeepsTheJobFile)
{
    // A file system of the run's own, seen by it alone (unshare -m).
    const std::string probe = MakeTempDir();
    if (RunProgram("unshare", {"-rm", "sh", "-c", "mount -t tmpfs -o size=64k orvane-test \"$0\"", probe}, {},
                   kRunTimeoutMs)
            .exitCode != 0)
        GTEST_SKIP() << "cannot mount a file system of our own here (unshare -rm)";

    struct Case {
        const char* name;
        const char* options; // of the tmpfs mounted on the folder
        const char* tmpdir;  // TMPDIR below it
        bool jobMade;        // whether the print job exists when it fails
        std::string failure; // after "Orvane: Cannot ", with MOUNT for the folder
    };
    const std::string job = WriteTempFile(StatementJob());
    ASSERT_FALSE(job.empty());
    const std::vector<Case> cases = {
        {"no such folder", "size=1m", "/missing", false,
         "open file " + job + ": cannot copy it to MOUNT/missing: No such file or directory."},
        {"a read-only folder", "ro", "", false,
         "open file " + job + ": cannot copy it to MOUNT: Read-only file system."},
        // Room for the job's copy (one page), not for the document.
        {"a full disk", "size=8k", "", true, "write the print document in MOUNT: No space left on device."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string mount = MakeTempDir();
        const std::string runtime = MakeTempDir();
        ASSERT_FALSE(mount.empty());
        ASSERT_FALSE(runtime.empty());
        const size_t jobsBefore = cups_->JobIds().size();
        const size_t pdfsBefore = cups_->CapturedPdfs().size();
        const RunResult run = RunProgram("unshare",
                                         {"-rm", "sh", "-c",
                                          "mount -t tmpfs -o \"$1\" orvane-test \"$0\" || exit 90; "
                                          "exec env TMPDIR=\"$0$2\" XDG_RUNTIME_DIR=\"$3\" \"$4\" \"$5\"",
                                          mount, c.options, c.tmpdir, runtime, ORVANE_BINARY, job},
                                         cups_->Env(), kRunTimeoutMs);
        EXPECT_EQ(run.exitCode, 1) << run.err;
        ASSERT_TRUE(OneFailureLine(run));
        std::string failure = c.failure;
        failure.replace(failure.find("MOUNT"), 5, mount);
        EXPECT_EQ(Lines(run.err)[0], "Orvane: Cannot " + failure);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(ReadFile(job), StatementJob()) << "the job file was not kept";
        EXPECT_TRUE(cups_->WaitUntilIdle(kPrintTimeoutMs)) << "a job stays pending";
        EXPECT_EQ(cups_->CapturedPdfs().size(), pdfsBefore) << "part of the statement printed";
        const std::vector<int> jobs = cups_->JobIds();
        ASSERT_EQ(jobs.size(), jobsBefore + (c.jobMade ? 1 : 0));
        if (c.jobMade) {
            EXPECT_EQ(cups_->JobAttributes(jobs.back())["job-state"], "canceled");
        }
    }
}

// ---------------------------------------------------------------------------
// Job files

TEST_F(Faults, JobFileThatCannotBeReadFailsTheRun)
{
    const std::string dir = MakeTempDir();
    ASSERT_FALSE(dir.empty());
    const std::string folder = dir + "/folder.job";
    ASSERT_TRUE(fs::create_directory(folder));
    const std::string dangling = dir + "/dangling.job";
    ASSERT_EQ(::symlink((dir + "/nowhere.job").c_str(), dangling.c_str()), 0);

    struct Case {
        const char* name;
        std::string path;
    };
    const std::vector<Case> cases = {
        {"a folder", folder},
        {"a dangling symbolic link", dangling},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult run = Run({c.path}, cups_->Env());
        EXPECT_EQ(run.exitCode, 1) << run.err;
        ASSERT_TRUE(OneFailureLine(run));
        EXPECT_EQ(Lines(run.err)[0], "Orvane: Cannot open file " + c.path + ".");
        EXPECT_EQ(run.out, "");
        EXPECT_TRUE(FileExists(c.path)) << "removed";
    }
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(fs::is_symlink(dangling));
    ExpectNothingPrinted();
}

TEST_F(Faults, JobFileWithoutReadPermissionFailsTheRunAndStays)
{
    const bool root = ::geteuid() == 0;
    if (root && detail::FindProgram("setpriv").find('/') == std::string::npos)
        GTEST_SKIP() << "running as root without setpriv: cannot take read permission away";
    const std::string job = WriteTempFile(StatementJob());
    ASSERT_FALSE(job.empty());
    // The folder is open to all, so the other user could delete the file:
    // keeping it is the program's doing.
    ASSERT_EQ(::chmod(fs::path(job).parent_path().c_str(), 0777), 0);
    ASSERT_EQ(::chmod(job.c_str(), root ? 0600 : 0000), 0);

    const RunResult run = Run({job}, cups_->Env(), root ? User::Nobody : User::Self);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    ASSERT_TRUE(OneFailureLine(run));
    EXPECT_EQ(Lines(run.err)[0], "Orvane: Cannot open file " + job + ".");
    EXPECT_TRUE(FileExists(job)) << "the job file was deleted";
    ::chmod(job.c_str(), 0600);
    EXPECT_EQ(ReadFile(job), StatementJob());
    ExpectNothingPrinted();
}

TEST_F(Faults, EmptyJobFilePrintsNothingAndIsDeleted)
{
    const std::string job = WriteTempFile("");
    ASSERT_FALSE(job.empty());
    const RunResult run = Run({job}, cups_->Env());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(FileExists(job));
    ExpectNothingPrinted();
}

// Bytes from a fixed seed, so a failure can be repeated.
std::string Garbage(std::uint32_t seed, size_t size)
{
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (auto& b : bytes)
        b = static_cast<char>(random() & 0xFF);
    return bytes;
}

// Record lines of random types (customer, holding, transaction) made of
// random bytes between qualifiers and separators, each of 1 to maxFields fields.
std::string GarbageRecords(std::uint32_t seed, int lines, int maxFields)
{
    std::mt19937 random(seed);
    std::string text;
    for (int i = 0; i < lines; ++i) {
        std::string line = "\"" + std::to_string(1 + random() % 3) + "\"";
        const int fields = static_cast<int>(random() % static_cast<unsigned>(maxFields));
        for (int f = 0; f < fields; ++f) {
            line += ",\"";
            const int length = static_cast<int>(random() % 40);
            for (int k = 0; k < length; ++k) {
                char b = static_cast<char>(random() & 0xFF);
                if (b == '\n' || b == '\r' || b == '\0' || b == ',')
                    b = '\x81'; // a lead byte with nothing sensible after it
                line += b;
            }
            line += "\"";
        }
        text += line + "\r\n";
    }
    return text;
}

TEST_F(Faults, GarbageJobFilesEndTheRunInAnOrderlyWay)
{
    std::vector<std::string> tooMany(41, "x");
    tooMany[0] = "2";
    struct Case {
        const char* name;
        std::string bytes;
        int exitCode;   // -1: 0 or 1 will do
        bool statement; // job line 0 reads "1"
    };
    const std::vector<Case> cases = {
        {"random bytes", Garbage(1, 65536), -1, false},
        {"random bytes in a statement job", "1\r\n0\r\n" + Garbage(2, 65536), -1, true},
        {"random records in a statement job", "1\r\n0\r\n2024\r\n2025\r\n" + GarbageRecords(3, 200, 45), -1, true},
        // Nonsense, but well-formed enough to print.
        {"random records of at most 40 fields", "1\r\n0\r\n2024\r\n2025\r\n" + GarbageRecords(4, 200, 40), 0, true},
        {"one very long line", "1\r\n0\r\n\r\n\r\n\"2\"," + std::string(200000, '"'), -1, true},
        {"a record of 41 fields", "1\r\n0\r\n\r\n\r\n" + Record(tooMany) + "\r\n", 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string job = WriteTempFile(c.bytes);
        ASSERT_FALSE(job.empty());
        const size_t pdfsBefore = cups_->CapturedPdfs().size();
        const RunResult run = Run({job}, cups_->Env());
        ASSERT_TRUE(run.exitCode == 0 || run.exitCode == 1)
            << "exit status " << run.exitCode << " (128 + N: signal N, -1: did not end)\n"
            << run.err;
        if (c.exitCode >= 0) {
            EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        }
        if (run.exitCode == 1) {
            EXPECT_TRUE(OneFailureLine(run));
            EXPECT_EQ(ReadFile(job), c.bytes) << "the job file was not kept";
        } else {
            EXPECT_EQ(run.err, "");
            EXPECT_FALSE(FileExists(job)) << "the job file was not deleted";
        }
        // Whatever was printed was printed whole: nothing is left pending.
        EXPECT_TRUE(cups_->WaitUntilIdle(kPrintTimeoutMs)) << cups_->ErrorLog();
        // A statement job that ends well printed one document; anything else none.
        const size_t printed = cups_->CapturedPdfs().size() - pdfsBefore;
        EXPECT_EQ(printed, run.exitCode == 0 && c.statement ? 1u : 0u);
        for (const auto& pdf : cups_->CapturedPdfs())
            EXPECT_GT(PdfPages(pdf), 0) << pdf << " is not a whole PDF";
    }
}

// ---------------------------------------------------------------------------
// Temporary files

TEST_F(Faults, RunsWithoutXdgRuntimeDirLeaveNoTemporaryFiles)
{
    const std::string missing = MakeTempDir() + "/missing.job";
    struct Case {
        const char* name;
        bool jobFile;
        std::string bytes;
        int exitCode;
    };
    const std::vector<Case> cases = {
        {"statement printed", true, StatementJob(), 0},
        {"empty job", true, "", 0},
        {"missing job file", false, "", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string tmp = MakeTempDir();
        ASSERT_FALSE(tmp.empty());
        const std::string job = c.jobFile ? WriteTempFile(c.bytes) : missing;
        ASSERT_FALSE(job.empty());
        const RunResult run = RunProgram("env", {"-u", "XDG_RUNTIME_DIR", "TMPDIR=" + tmp, ORVANE_BINARY, job},
                                         cups_->Env(), kRunTimeoutMs);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_EQ(Joined(Listing(tmp)), "") << "left behind in TMPDIR " << tmp;
        // Nothing beside the job file either.
        EXPECT_EQ(Joined(Listing(fs::path(job).parent_path().string())), "");
    }
    EXPECT_TRUE(cups_->WaitUntilIdle(kPrintTimeoutMs)) << cups_->ErrorLog();
}

// Another user without a runtime folder, whose TMPDIR it may not write in:
// neither the program's private runtime folder nor Qt's own can be made
// there, and Qt's complaint about it is no line of the program's. A
// failure is its one line.
TEST_F(Faults, AnotherUserWithoutARuntimeFolderFailsInOneLine)
{
    if (::geteuid() != 0 || detail::FindProgram("setpriv").find('/') == std::string::npos)
        GTEST_SKIP() << "needs root and setpriv to run as another user";
    const std::string closed = MakeTempDir(); // 0700, root's: nobody can write in it
    ASSERT_FALSE(closed.empty());
    const std::string bin = MakeTempDir();
    ASSERT_FALSE(bin.empty());
    ::chmod(bin.c_str(), 0755);
    const std::string binary = bin + "/orvane";
    std::error_code copied;
    fs::copy_file(ORVANE_BINARY, binary, copied);
    ASSERT_FALSE(copied) << copied.message();
    const std::string job = bin + "/missing.job";
    const RunResult run = RunProgram("setpriv",
                                     {"--reuid=nobody", "--regid=nogroup", "--clear-groups", "env", "-u",
                                      "XDG_RUNTIME_DIR", "TMPDIR=" + closed, binary, job},
                                     cups_->Env(), kRunTimeoutMs);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_EQ(run.err, "Orvane: Cannot open file " + job + ".\n");
}

} // namespace
