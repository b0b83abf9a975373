// The print server as a back office meets it, end to end: one that accepts
// and then says nothing, one that goes silent or away in the middle of a document,
// one reached over TCP, and a default destination that is a class of queues.
// A silent server must end the run within 60 s of its last answer: every run
// here is given no more than that, so a run that waits longer fails the test.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/Background.h"
#include "support/E2e.h"
#include "support/ServerProxy.h"
#include "support/StatementJobs.h"

namespace {

using namespace orv::e2e;
namespace fs = std::filesystem;

constexpr int kBoundMs = 60000; // the longest a run may wait on a silent server
constexpr int kPrintTimeoutMs = 60000;

std::string NoAnswer(const std::string& server)
{
    return "The print server " + server + " did not answer within 15 seconds.";
}

TEST(SilentPrintServer, FailsTheRunAndKeepsTheJobFile)
{
    struct Case {
        const char* name;
        ServerProxy::Mode mode;
    };
    const std::vector<Case> cases = {
        {"accepts the connection and reads nothing", ServerProxy::Mode::Deaf},
        {"reads every request and answers none", ServerProxy::Mode::Mute},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = MakeTempDir();
        ASSERT_FALSE(dir.empty());
        ServerProxy server(dir + "/silent.sock", "", c.mode);
        ASSERT_TRUE(server.Listening());
        const std::string bytes = StatementJobFor("张三", 5);
        const std::string job = WriteTempFile(bytes);
        ASSERT_FALSE(job.empty());

        const RunResult run = RunOrvane({job}, {{"CUPS_SERVER", server.Path()}}, kBoundMs);
        EXPECT_EQ(run.exitCode, 1) << "(-1: still waiting after 60 s)\n" << run.err;
        EXPECT_TRUE(OnlyFailureLine(run.err, NoAnswer(server.Path())));
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(ReadFile(job), bytes) << "the job file was not kept";
        EXPECT_GE(server.Accepted(), 1) << "the program never asked the server";
    }
}

// A long statement whose document takes a while to send: the server can be
// made to go silent while it streams.
std::string LongJob() { return StatementJobFor("李四", 20000); }

class ServerLostMidDocument : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(cups_.Started()) << cups_.StartLog(); }
    PrivateCups cups_;
};

TEST_F(ServerLostMidDocument, EndsTheRunAndCancelsTheJobWhereTheServerCanBeReached)
{
    struct Case {
        const char* name;
        bool drop;                    // the connection closes; else it goes silent
        ServerProxy::Mode afterwards; // what the cancel's new connection meets
        bool jobLeftPending;
    };
    const std::vector<Case> cases = {
        {"goes silent, new connections still answered: the job is cancelled", false, ServerProxy::Mode::Forward, false},
        {"goes silent, new connections unanswered too: the cancel gives up in time", false, ServerProxy::Mode::Deaf,
         true},
        {"goes away, then answers new connections: the job is cancelled", true, ServerProxy::Mode::Forward, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = MakeTempDir();
        ASSERT_FALSE(dir.empty());
        ServerProxy server(dir + "/proxy.sock", cups_.Server(), ServerProxy::Mode::Forward);
        ASSERT_TRUE(server.Listening());
        const std::string bytes = LongJob();
        const std::string job = WriteTempFile(bytes);
        ASSERT_FALSE(job.empty());
        const size_t pdfsBefore = cups_.CapturedPdfs().size();

        Background orvane(ORVANE_BINARY, {job}, {{"CUPS_SERVER", server.Path()}}, dir + "/orvane.log");
        ASSERT_TRUE(orvane.Started());
        // The job exists and its document is being made: the server goes silent
        // before the document has been sent whole.
        ASSERT_TRUE(WaitFor([&] { return !cups_.JobIds(false).empty() || !orvane.Running(); }, kPrintTimeoutMs));
        ASSERT_TRUE(orvane.Running()) << "the print ended before the server could go silent:\n"
                                      << ReadFile(dir + "/orvane.log");
        server.SetMode(c.afterwards);
        if (c.drop)
            server.DropOpenConnections();
        else
            server.FreezeOpenConnections();

        // The job is started before its document is painted, so the server
        // may fall silent while the program is still painting; the bound is
        // on waiting, not on painting, which a slow build makes long.
        EXPECT_EQ(orvane.WaitWhileWorking(kBoundMs), 1) << "(-1: waited 60 s without working)";
        const std::string log = ReadFile(dir + "/orvane.log");
        if (c.drop) {
            // Why the connection broke is the system's word: only the start is ours.
            const std::string start = "Orvane: The print server " + server.Path() + " did not answer (";
            EXPECT_EQ(Lines(log).size(), 1u) << log;
            EXPECT_EQ(log.compare(0, start.size(), start), 0) << log;
        } else {
            EXPECT_TRUE(OnlyFailureLine(log, NoAnswer(server.Path())));
        }
        EXPECT_EQ(ReadFile(job), bytes) << "the job file was not kept";
        if (c.jobLeftPending) {
            // Nothing could reach the server; clear the queue for the next case.
            EXPECT_FALSE(cups_.JobIds(false).empty());
            cups_.Tool("cancel", {"-a", "capture"});
        }
        EXPECT_TRUE(cups_.WaitUntilIdle(kPrintTimeoutMs)) << "a half-sent job stays pending";
        EXPECT_EQ(cups_.CapturedPdfs().size(), pdfsBefore) << "half a document printed";
    }
}

// A TCP port that was free a moment ago.
int FreePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    if (fd >= 0)
        ::close(fd);
    return port;
}

TEST(PrintServerOverTcp, PrintsTheStatement)
{
    const int port = FreePort();
    ASSERT_GT(port, 0);
    PrivateCups cups(true, port);
    ASSERT_TRUE(cups.Started()) << cups.StartLog();
    const std::string job = WriteTempFile(StatementJobFor("王五", 5));
    ASSERT_FALSE(job.empty());

    const RunResult run = RunOrvane({job}, {{"CUPS_SERVER", "localhost:" + std::to_string(port)}}, kPrintTimeoutMs);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_FALSE(FileExists(job));
    const std::string pdf = cups.WaitForPdf(1, kPrintTimeoutMs);
    ASSERT_FALSE(pdf.empty()) << cups.ErrorLog();
    EXPECT_NE(PdfText(pdf).find("王五"), std::string::npos);
}

TEST(PrintServerClass, EachJobIsPrintedOnceByOneQueueOfTheDefaultClass)
{
    PrivateCups cups;
    ASSERT_TRUE(cups.Started()) << cups.StartLog();
    // Three queues, each capturing into a folder of its own, joined in the
    // class "office", which becomes the default destination.
    const std::vector<std::string> queues = {"desk-a", "desk-b", "desk-c"};
    for (const auto& queue : queues) {
        const std::string folder = cups.Dir() + "/" + queue;
        ASSERT_TRUE(fs::create_directory(folder));
        if (::geteuid() == 0) {
            // The scheduler runs its backends as lp.
            ASSERT_EQ(RunProgram("chown", {"lp:lp", folder}, {}, 10000).exitCode, 0);
        }
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"-p", queue, "-E", "-v", "capture:" + folder, "-P", cups.Dir() + "/capture.ppd"},
              std::vector<std::string>{"-p", queue, "-c", "office"}}) {
            const RunResult admin = cups.Tool("lpadmin", args);
            ASSERT_EQ(admin.exitCode, 0) << admin.err;
        }
    }
    for (const auto& [tool, args] : std::vector<std::pair<std::string, std::vector<std::string>>>{
             {"cupsenable", {"office"}}, {"cupsaccept", {"office"}}, {"lpadmin", {"-d", "office"}}}) {
        const RunResult admin = cups.Tool(tool, args);
        ASSERT_EQ(admin.exitCode, 0) << tool << ": " << admin.err;
    }

    constexpr int kRuns = 6;
    std::vector<std::string> jobs;
    for (int i = 0; i < kRuns; ++i) {
        jobs.push_back(WriteTempFile(StatementJobFor("客户" + std::to_string(i), 5)));
        ASSERT_FALSE(jobs.back().empty());
    }
    std::vector<RunResult> runs(kRuns);
    std::vector<std::thread> threads;
    for (int i = 0; i < kRuns; ++i)
        threads.emplace_back([&, i] { runs[size_t(i)] = RunOrvane({jobs[size_t(i)]}, cups.Env(), kPrintTimeoutMs); });
    for (auto& t : threads)
        t.join();
    for (int i = 0; i < kRuns; ++i) {
        EXPECT_EQ(runs[size_t(i)].exitCode, 0) << runs[size_t(i)].err;
        EXPECT_FALSE(FileExists(jobs[size_t(i)]));
    }
    ASSERT_TRUE(cups.WaitUntilIdle(kPrintTimeoutMs)) << cups.ErrorLog();

    // Every customer once, across the three queues; nothing on the capture queue.
    std::map<std::string, int> printed;
    std::map<std::string, int> perQueue;
    int documents = 0;
    for (const auto& queue : queues) {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(cups.Dir() + "/" + queue, ec)) {
            if (entry.path().extension() != ".pdf")
                continue;
            ++documents;
            ++perQueue[queue];
            const std::string text = PdfText(entry.path().string());
            for (int i = 0; i < kRuns; ++i) {
                // "客户1" is also the start of "客户10": look for the name and its comma.
                if (text.find("客户" + std::to_string(i) + "，") != std::string::npos)
                    ++printed["客户" + std::to_string(i)];
            }
        }
    }
    EXPECT_EQ(documents, kRuns);
    for (int i = 0; i < kRuns; ++i)
        EXPECT_EQ(printed["客户" + std::to_string(i)], 1) << "客户" << i;
    EXPECT_TRUE(cups.CapturedPdfs().empty());
}

} // namespace
