// Signals during a long print, end to end: SIGTERM, SIGINT, SIGHUP and SIGQUIT end the
// run cleanly. The print job is cancelled at the print server (nothing of it
// stays pending or prints), the job file is kept, and the program ends by
// that same signal, so its caller sees what ended it.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "support/Background.h"
#include "support/E2e.h"
#include "support/StatementJobs.h"

namespace {

using namespace orv::e2e;

constexpr int kPrintTimeoutMs = 60000;
// A print that has used no CPU time for this long is stuck, not slow.
constexpr int kStuckMs = 60000;

class SignalsDuringPrint : public PrintServerSuite<true> {};

TEST_F(SignalsDuringPrint, CancelTheJobKeepTheJobFileAndEndByTheSignal)
{
    struct Case {
        const char* name;
        int signal;
    };
    const std::vector<Case> cases = {
        {"SIGTERM", SIGTERM},
        {"SIGINT", SIGINT},
        {"SIGHUP", SIGHUP},
        {"SIGQUIT", SIGQUIT},
    };
    // Long enough (over a thousand pages) that the print is still going
    // when the signal comes.
    const std::string bytes = StatementJobFor("孙七", 20000);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string job = WriteTempFile(bytes);
        ASSERT_FALSE(job.empty());
        const std::string log = MakeTempDir() + "/orvane.log";
        const size_t pdfsBefore = cups_->CapturedPdfs().size();
        const size_t jobsBefore = cups_->JobIds().size();

        Background orvane(ORVANE_BINARY, {job}, cups_->Env(), log);
        ASSERT_TRUE(orvane.Started());
        // The print job exists and its pages are being made.
        ASSERT_TRUE(WaitFor([&] { return !cups_->JobIds(false).empty() || !orvane.Running(); }, kPrintTimeoutMs));
        ASSERT_TRUE(orvane.Running()) << "the print ended before the signal:\n" << ReadFile(log);
        ASSERT_EQ(::kill(orvane.Pid(), c.signal), 0);

        EXPECT_EQ(orvane.Wait(kPrintTimeoutMs), 128 + c.signal) << "(-1: did not end)\n" << ReadFile(log);
        EXPECT_EQ(ReadFile(log), "") << "a signal is not a failure to report";
        EXPECT_EQ(ReadFile(job), bytes) << "the job file was not kept";
        EXPECT_TRUE(cups_->WaitUntilIdle(kPrintTimeoutMs)) << "the job stays pending";
        EXPECT_EQ(cups_->JobIds().size(), jobsBefore + 1) << "one job was made, and cancelled";
        EXPECT_EQ(cups_->CapturedPdfs().size(), pdfsBefore) << "part of the statement printed";
    }
}

TEST_F(SignalsDuringPrint, SignalIgnoredByTheCallerStaysIgnored)
{
    // Started with SIGHUP ignored (as nohup does), the program keeps it so
    // and prints the whole statement.
    const std::string job = WriteTempFile(StatementJobFor("周八", 20000));
    ASSERT_FALSE(job.empty());
    const size_t before = cups_->CapturedPdfs().size();
    const std::string log = MakeTempDir() + "/orvane.log";
    Background orvane("nohup", {ORVANE_BINARY, job}, cups_->Env(), log);
    ASSERT_TRUE(orvane.Started());
    ASSERT_TRUE(WaitFor([&] { return !cups_->JobIds(false).empty() || !orvane.Running(); }, kPrintTimeoutMs));
    ASSERT_TRUE(orvane.Running()) << "the print ended before the signal:\n" << ReadFile(log);
    ASSERT_EQ(::kill(orvane.Pid(), SIGHUP), 0);
    // A thousand pages take their time on a loaded machine: waited for as
    // long as the print keeps working, not by the clock.
    EXPECT_EQ(orvane.WaitWhileWorking(kStuckMs), 0) << "(-1: stopped working)\n" << ReadFile(log);
    EXPECT_FALSE(FileExists(job));
    const std::string pdf = cups_->WaitForPdf(int(before) + 1, kPrintTimeoutMs);
    ASSERT_FALSE(pdf.empty()) << cups_->ErrorLog();
    EXPECT_GT(PdfPages(pdf), 1000);
}

} // namespace
