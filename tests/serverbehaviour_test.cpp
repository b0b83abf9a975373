// Print servers that misbehave, end to end, through the private print server
// and listeners of the test's own: one that loses the end of the document,
// one that answers a byte at a time, one whose answer never ends, one that
// answers garbage, one that wants a password; default printers that no
// longer exist; and signals while the program waits on such a server.
// Every run fails (or ends by its signal) with the job file kept, nothing
// printed and nothing left pending. Each run is bounded by what it waits
// for: the program's own bounds, with room to spare.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "support/Background.h"
#include "support/E2e.h"
#include "support/ScriptedServer.h"
#include "support/ServerProxy.h"
#include "support/StatementJobs.h"

namespace {

using namespace orv::e2e;
namespace fs = std::filesystem;

// The program's longest bound on one exchange is 60 s, and a failed job is
// then cancelled within 10 s more: a run given this long and still going is
// a run that hangs.
constexpr int kRunBoundMs = 120000;
constexpr int kPrintTimeoutMs = 60000;

// The three-page example statement: its document (about 110 KB) fits in the
// socket buffers, so it is all written before the program waits for the answer.
std::string ExampleJob() { return ReadFile(std::string(ORVANE_SOURCE_DIR) + "/examples/statement.job"); }

// An HTTP answer with an IPP body.
std::string HttpAnswer(const std::string& ipp, const std::string& length = "")
{
    return "HTTP/1.1 200 OK\r\nContent-Type: application/ipp\r\nContent-Length: " +
           (length.empty() ? std::to_string(ipp.size()) : length) + "\r\n\r\n" + ipp;
}

// The start of an IPP answer: version 2.0, status, request id 1.
std::string IppStart(bool ok)
{
    return std::string("\x02\x00", 2) + (ok ? std::string("\x00\x00", 2) : std::string("\x04\x06", 2)) +
           std::string("\x00\x00\x00\x01", 4);
}

// One attribute of 30000 bytes (an octet string, which libcups keeps as it
// comes), over and over: an answer that never ends.
std::string EndlessAttribute() { return std::string("\x30\x00\x01x\x75\x30", 6) + std::string(30000, 'a'); }

const std::string kUnauthorized =
    "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"CUPS\"\r\nContent-Length: 0\r\n\r\n";

// What one case of a table leaves to check: the run, its job file, the
// server it was given.
struct Outcome {
    int status = -1;
    std::string err;
    std::string job;    // path
    std::string bytes;  // what it held
    std::string server; // CUPS_SERVER
};

class PrintServerBehaviour : public PrintServerSuite<true> {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(PrintServerSuite::SetUp());
        pdfsBefore_ = cups_->CapturedPdfs().size();
    }
    // Nothing half-sent stays pending, and nothing printed.
    void ExpectNothingPrinted()
    {
        EXPECT_TRUE(cups_->WaitUntilIdle(kPrintTimeoutMs)) << "a job stays pending";
        EXPECT_EQ(cups_->CapturedPdfs().size(), pdfsBefore_) << "something printed";
    }
    size_t pdfsBefore_ = 0;
};

// Runs `cases` at once (each waits on its own server for most of its run),
// each with `run`, and returns their outcomes in order.
template <typename CaseType>
std::vector<Outcome> RunAll(const std::vector<CaseType>& cases, const std::function<Outcome(const CaseType&)>& run)
{
    std::vector<Outcome> outcomes(cases.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < cases.size(); ++i)
        threads.emplace_back([&, i] { outcomes[i] = run(cases[i]); });
    for (auto& thread : threads)
        thread.join();
    return outcomes;
}

TEST_F(PrintServerBehaviour, ServerThatFailsTheRunKeepsTheJobFile)
{
    struct Case {
        const char* name;
        std::function<std::string(const std::string& dir)> message; // the failure line, given the server
        ScriptedServer::Script script; // the server's way of answering; unused when cut > 0
        size_t cut = 0;                // > 0: the real server, through a link lost after this many bytes
        bool tcp = false;              // the server on 127.0.0.1 instead of a Unix socket
    };
    const std::vector<Case> cases = {
        {"loses everything after 60 KB of the document and goes silent",
         [](const std::string& s) { return "The print server " + s + " did not answer within 15 seconds."; },
         {},
         60 * 1024},
        {"answers one byte every 5 seconds",
         [](const std::string& s) { return "The print server " + s + " did not finish an answer within 60 seconds."; },
         {HttpAnswer(IppStart(false) + "\x03"), 5000, ""}},
        {"streams an answer that never ends",
         [](const std::string& s) { return "The print server " + s + " sent an answer larger than 32 MB."; },
         {HttpAnswer(IppStart(true) + "\x01", "999999999999"), 0, EndlessAttribute()}},
        {"answers garbage",
         [](const std::string& s) { return "The print server " + s + " sent an answer that is not a print server's."; },
         {std::string("\x16\x03\x01\x02\x00 no HTTP here\r\n\r\n", 22), 0, "", true}},
        {"wants a password, reached over TCP",
         [](const std::string& s) { return "The print server " + s + " refused to list its printers: Unauthorized."; },
         {kUnauthorized, 0, ""},
         0,
         true},
    };
    const std::vector<Outcome> outcomes = RunAll<Case>(cases, [&](const Case& c) {
        Outcome o;
        const std::string dir = MakeTempDir();
        std::unique_ptr<ServerProxy> proxy;
        std::unique_ptr<ScriptedServer> scripted;
        if (c.cut > 0) {
            proxy = std::make_unique<ServerProxy>(dir + "/cut.sock", cups_->Server(), ServerProxy::Mode::Forward);
            proxy->CutAfter(c.cut);
            o.server = proxy->Path();
        } else if (c.tcp) {
            scripted = std::make_unique<ScriptedServer>(c.script);
            o.server = "127.0.0.1:" + std::to_string(scripted->Port());
        } else {
            scripted = std::make_unique<ScriptedServer>(dir + "/scripted.sock", c.script);
            o.server = dir + "/scripted.sock";
        }
        o.bytes = ExampleJob();
        o.job = WriteTempFile(o.bytes);
        const RunResult run = RunOrvane({o.job}, {{"CUPS_SERVER", o.server}}, kRunBoundMs);
        o.status = run.exitCode;
        o.err = run.err;
        return o;
    });
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const Outcome& o = outcomes[i];
        EXPECT_EQ(o.status, 1) << "(-1: still running after 120 s)\n" << o.err;
        EXPECT_TRUE(OnlyFailureLine(o.err, cases[i].message(o.server)));
        EXPECT_EQ(ReadFile(o.job), o.bytes) << "the job file was not kept";
    }
    // The job whose end was lost was cancelled on a fresh connection.
    ExpectNothingPrinted();
}

TEST(PrintServerName, SaysWhyItCannotBeReached)
{
    struct Case {
        const char* server;
        const char* message;
    };
    const std::vector<Case> cases = {
        // libcups takes "::1" as host ":" and port 1.
        {"::1", "Cannot reach the print server ::1: its name cannot be looked up"},
        {"[::1]:9", "Cannot reach the print server [::1]:9: Connection refused."},
        {"127.0.0.1:9", "Cannot reach the print server 127.0.0.1:9: Connection refused."},
        {"/nonexistent/cups.sock", "Cannot reach the print server /nonexistent/cups.sock: No such file or directory."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.server);
        const std::string bytes = ExampleJob();
        const std::string job = WriteTempFile(bytes);
        const RunResult run = RunOrvane({job}, {{"CUPS_SERVER", c.server}}, kRunBoundMs);
        EXPECT_EQ(run.exitCode, 1) << run.err;
        ASSERT_EQ(Lines(run.err).size(), 1u) << run.err;
        EXPECT_EQ(run.err.rfind(std::string("Orvane: ") + c.message, 0), 0u) << run.err;
        EXPECT_EQ(ReadFile(job), bytes);
    }
}

TEST(PrintServerPassword, IsNeverAskedForOnTheTerminal)
{
    // A server that wants a password for everything, reached over TCP (no
    // local certificate), from a run that has a terminal: the run fails at
    // once, and nothing is asked on the terminal, where nobody answers.
    ScriptedServer server({kUnauthorized, 0, ""});
    ASSERT_TRUE(server.Listening());
    const std::string dir = MakeTempDir();
    const std::string bytes = ExampleJob();
    const std::string job = WriteTempFile(bytes);
    // The terminal's input stays open (and silent) while the run lasts.
    int input[2];
    ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
    const std::string command =
        "exec script -qefc '" + std::string(ORVANE_BINARY) + " " + job + "' /dev/null <&" + std::to_string(input[0]);
    Background run("sh", {"-c", command}, {{"CUPS_SERVER", "127.0.0.1:" + std::to_string(server.Port())}},
                   dir + "/terminal.log", input[0]);
    ::close(input[0]);
    ASSERT_TRUE(run.Started());
    const int status = run.Wait(kRunBoundMs);
    ::close(input[1]);
    const std::string terminal = ReadFile(dir + "/terminal.log");
    EXPECT_EQ(status, 1) << "(-1: still waiting)\n" << terminal;
    EXPECT_EQ(terminal.find("assword"), std::string::npos) << terminal;
    EXPECT_NE(terminal.find("Unauthorized."), std::string::npos) << terminal;
    EXPECT_EQ(ReadFile(job), bytes);
}

class MissingDefaultPrinter : public PrintServerSuite<true> {};

TEST_F(MissingDefaultPrinter, FailsNamingItInsteadOfPrintingElsewhere)
{
    const std::string home = MakeTempDir();
    ASSERT_TRUE(fs::create_directory(home + "/.cups"));
    std::ofstream(home + "/.cups/lpoptions") << "Default retired-desk\n";
    const std::string emptyHome = MakeTempDir();
    const std::string noSuch = " does not exist on the print server " + cups_->Server() + ".";
    struct Case {
        const char* name;
        EnvList env;
        std::string message; // empty: prints on the server's default
    };
    const std::vector<Case> cases = {
        {"PRINTER",
         {{"PRINTER", "gone"}, {"HOME", emptyHome}},
         "The default printer gone (chosen in PRINTER)" + noSuch},
        {"LPDEST, before PRINTER",
         {{"LPDEST", "gone-too"}, {"PRINTER", "capture"}, {"HOME", emptyHome}},
         "The default printer gone-too (chosen in LPDEST)" + noSuch},
        {"lpoptions",
         {{"HOME", home}},
         "The default printer retired-desk (chosen in " + home + "/.cups/lpoptions)" + noSuch},
        // An empty one chooses nothing: the next rule chooses.
        {"LPDEST empty",
         {{"LPDEST", ""}, {"HOME", home}},
         "The default printer retired-desk (chosen in " + home + "/.cups/lpoptions)" + noSuch},
        {"an instance of a retired queue",
         {{"PRINTER", "retired-desk/duplex"}, {"HOME", emptyHome}},
         "The default printer retired-desk/duplex (chosen in PRINTER)" + noSuch},
        // libcups itself passes over PRINTER=lp, the old System V name.
        {"PRINTER=lp", {{"PRINTER", "lp"}, {"HOME", emptyHome}}, ""},
        {"none set: the server's default", {{"HOME", emptyHome}}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = ExampleJob();
        const std::string job = WriteTempFile(bytes);
        const size_t before = cups_->CapturedPdfs().size();
        EnvList env = cups_->Env();
        env.insert(env.end(), c.env.begin(), c.env.end());
        const RunResult run = RunOrvane({job}, env, kRunBoundMs);
        if (c.message.empty()) {
            EXPECT_EQ(run.exitCode, 0) << run.err;
            EXPECT_FALSE(FileExists(job));
            EXPECT_FALSE(cups_->WaitForPdf(int(before) + 1, kPrintTimeoutMs).empty());
            continue;
        }
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_TRUE(OnlyFailureLine(run.err, c.message));
        EXPECT_EQ(ReadFile(job), bytes) << "the job file was not kept";
        EXPECT_TRUE(cups_->WaitUntilIdle(kPrintTimeoutMs));
        EXPECT_EQ(cups_->CapturedPdfs().size(), before) << "printed on a printer nobody chose";
    }
}

TEST(NoDefaultAnywhere, TakesTheFirstPrinter)
{
    // Two queues, neither the default: the one that sorts first prints.
    PrivateCups cups(false);
    ASSERT_TRUE(cups.Started()) << cups.StartLog();
    const std::string folder = cups.Dir() + "/alpha";
    ASSERT_TRUE(fs::create_directory(folder));
    if (::geteuid() == 0) {
        ASSERT_EQ(RunProgram("chown", {"lp:lp", folder}, {}, 10000).exitCode, 0);
    }
    for (const std::string queue : {"zulu", "alpha"}) {
        const std::string uri = queue == "alpha" ? "capture:" + folder : "file:/dev/null";
        const RunResult admin = cups.Tool("lpadmin", {"-p", queue, "-E", "-v", uri, "-P", cups.Dir() + "/capture.ppd"});
        ASSERT_EQ(admin.exitCode, 0) << admin.err;
    }
    const std::string home = MakeTempDir();
    const std::string job = WriteTempFile(ExampleJob());
    const RunResult run = RunOrvane({job}, {{"CUPS_SERVER", cups.Server()}, {"HOME", home}}, kRunBoundMs);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(WaitFor([&] { return !fs::is_empty(folder); }, kPrintTimeoutMs)) << cups.ErrorLog();
}

class SignalsWhileWaitingOnTheServer : public PrintServerSuite<true> {};

TEST_F(SignalsWhileWaitingOnTheServer, EndTheRunByTheSignal)
{
    struct Case {
        const char* name;
        int signal;
        // Sets the server up; returns the CUPS_SERVER value and the moment
        // to signal (the program is then waiting on the server).
        std::function<std::pair<std::string, std::function<bool()>>(const std::string& dir)> setUp;
    };
    std::vector<std::unique_ptr<ServerProxy>> proxies;
    std::vector<std::unique_ptr<ScriptedServer>> servers;
    std::mutex mutex;
    auto scripted = [&](const std::string& path, ScriptedServer::Script script) {
        std::lock_guard lock(mutex);
        servers.push_back(std::make_unique<ScriptedServer>(path, std::move(script)));
        return servers.back().get();
    };
    // Each wait is one that no bound of the program ends soon (or at all,
    // before the fault was mended), so the signal is what ends the run.
    const std::vector<Case> cases = {
        {"the printer lookup before the event loop: an answer a byte at a time", SIGTERM,
         [&](const std::string& dir) {
             ScriptedServer* s = scripted(dir + "/t.sock", {HttpAnswer(IppStart(false) + "\x03"), 5000, ""});
             return std::make_pair(dir + "/t.sock", std::function<bool()>([s] { return s->Sent() >= 2; }));
         }},
        {"the answer to the document: the link lost its end", SIGINT,
         [&](const std::string& dir) {
             std::lock_guard lock(mutex);
             proxies.push_back(
                 std::make_unique<ServerProxy>(dir + "/p.sock", cups_->Server(), ServerProxy::Mode::Forward));
             ServerProxy* p = proxies.back().get();
             p->CutAfter(60 * 1024);
             return std::make_pair(p->Path(), std::function<bool()>([p] { return p->Cut() >= 1; }));
         }},
        {"an answer that never ends (and grows the program slowly)", SIGHUP,
         [&](const std::string& dir) {
             // Text values: libcups keeps one copy of equal texts, so only
             // the attributes themselves add up.
             const std::string text = std::string("\x41\x00\x01x\x03\xe8", 6) + std::string(1000, 'a');
             ScriptedServer* s =
                 scripted(dir + "/e.sock", {HttpAnswer(IppStart(true) + "\x01", "999999999999"), 0, text});
             return std::make_pair(dir + "/e.sock", std::function<bool()>([s] { return s->Sent() >= 1000000; }));
         }},
    };
    const std::vector<Outcome> outcomes = RunAll<Case>(cases, [&](const Case& c) {
        Outcome o;
        const std::string dir = MakeTempDir();
        auto [server, waiting] = c.setUp(dir);
        o.server = server;
        o.bytes = ExampleJob();
        o.job = WriteTempFile(o.bytes);
        Background orvane(ORVANE_BINARY, {o.job}, {{"CUPS_SERVER", server}}, dir + "/orvane.log");
        // The program is waiting on the server.
        if (WaitFor([&] { return waiting() || !orvane.Running(); }, kRunBoundMs) && orvane.Running())
            ::kill(orvane.Pid(), c.signal);
        o.status = orvane.Wait(kRunBoundMs);
        o.err = ReadFile(dir + "/orvane.log");
        return o;
    });
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const Outcome& o = outcomes[i];
        // 1 with a message: the signal waited for a bound to run out.
        EXPECT_EQ(o.status, 128 + cases[i].signal) << "(-1: did not end)\n" << o.err;
        EXPECT_EQ(o.err, "") << "a signal is not a failure to report";
        EXPECT_EQ(ReadFile(o.job), o.bytes) << "the job file was not kept";
    }
    EXPECT_TRUE(cups_->WaitUntilIdle(kPrintTimeoutMs)) << "the job stays pending";
}

} // namespace
