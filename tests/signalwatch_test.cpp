// The signal watcher in-process: what the handler hands on, to the print
// loop's stop request and to the event loop, and what it leaves as it found;
// and what a run's stop request makes of a cancel, a failure and a signal.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <csignal>

#include "platform/run/Signals.h"
#include "platform/run/Stop.h"

namespace {

using orv::RunOutcome;
using orv::Signals;
using orv::StopRequest;

// The handler in place for `signal` now.
void (*HandlerOf(int signal))(int)
{
    struct sigaction action {};
    ::sigaction(signal, nullptr, &action);
    return action.sa_handler;
}

TEST(SignalWatch, SignalIsHandedToThePrintLoopAndTheEventLoop)
{
    for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(signal);
        Signals watch;
        EXPECT_EQ(Signals::Instance(), &watch);
        int emitted = 0;
        QObject::connect(&watch, &Signals::caught, [&](int s) { emitted = s; });
        EXPECT_EQ(Signals::Caught(), 0);
        const StopRequest stop;
        EXPECT_FALSE(stop.Requested());

        ASSERT_EQ(::raise(signal), 0); // handled: the test goes on
        // The first signal is the one kept; a second does not replace it.
        ASSERT_EQ(::raise(signal == SIGTERM ? SIGINT : SIGTERM), 0);
        EXPECT_EQ(Signals::Caught(), signal);
        EXPECT_TRUE(stop.Ends());
        EXPECT_EQ(stop.Outcome().kind, RunOutcome::Interrupted);
        QCoreApplication::processEvents();
        EXPECT_EQ(emitted, 0) << "already taken by the print loop: the event loop hears of it no more";
    }
    EXPECT_EQ(Signals::Instance(), nullptr);
    EXPECT_EQ(Signals::Caught(), 0) << "what a watcher caught goes with it";
}

TEST(StopRequest, CancelFailureAndSignalMakeOneOutcome)
{
    struct Case {
        const char* name;
        bool cancel;
        const char* failure; // nullptr: none
        bool signal;
        bool requested, ends;
        RunOutcome::Kind outcome;
        const char* text;
    };
    const Case cases[] = {
        {"nothing", false, nullptr, false, false, false, RunOutcome::Done, ""},
        {"cancel ends the job", true, nullptr, false, true, true, RunOutcome::Cancelled, ""},
        {"failure", false, "first", false, true, true, RunOutcome::Failed, "first"},
        {"failure after a cancel", true, "first", false, true, true, RunOutcome::Failed, "first"},
        {"signal", false, nullptr, true, true, true, RunOutcome::Interrupted, ""},
        {"signal after a cancel", true, nullptr, true, true, true, RunOutcome::Interrupted, ""},
        {"signal after a failure", false, "first", true, true, true, RunOutcome::Interrupted, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Signals watch;
        StopRequest stop;
        if (c.cancel)
            stop.Cancel();
        if (c.failure) {
            stop.Fail(c.failure);
            stop.Fail("second"); // the first failure is the one told
        }
        if (c.signal) {
            ASSERT_EQ(::raise(SIGTERM), 0);
        }
        EXPECT_EQ(stop.Requested(), c.requested);
        EXPECT_EQ(stop.Ends(), c.ends);
        EXPECT_EQ(stop.Outcome().kind, c.outcome);
        EXPECT_EQ(stop.Outcome().text, c.text);
    }
}

TEST(SignalWatch, EventLoopHearsOfASignal)
{
    Signals watch;
    int emitted = 0;
    QObject::connect(&watch, &Signals::caught, [&](int s) { emitted = s; });
    ASSERT_EQ(::raise(SIGHUP), 0);
    QElapsedTimer timer;
    timer.start();
    while (emitted == 0 && timer.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    EXPECT_EQ(emitted, SIGHUP);
    EXPECT_EQ(Signals::Caught(), SIGHUP);
}

TEST(SignalWatch, LeavesHandlersAsItFoundThem)
{
    // A signal ignored before stays ignored while watched; the others get
    // their previous handler back.
    ASSERT_NE(::signal(SIGHUP, SIG_IGN), SIG_ERR);
    const auto termBefore = HandlerOf(SIGTERM);
    {
        Signals watch;
        EXPECT_EQ(HandlerOf(SIGHUP), SIG_IGN);
        EXPECT_NE(HandlerOf(SIGTERM), termBefore);
        ASSERT_EQ(::raise(SIGHUP), 0);
        EXPECT_EQ(Signals::Caught(), 0);
    }
    EXPECT_EQ(HandlerOf(SIGHUP), SIG_IGN);
    EXPECT_EQ(HandlerOf(SIGTERM), termBefore);
    ::signal(SIGHUP, SIG_DFL);
    EXPECT_EQ(Signals::Caught(), 0) << "no watcher, nothing caught";
}

TEST(SignalWatchDeathTest, EndByEndsTheProcessByTheSignal)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Signals watch;
            Signals::EndBy(SIGTERM);
        },
        ::testing::KilledBySignal(SIGTERM), "");
}

} // namespace
