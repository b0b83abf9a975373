// Connections of our own to the CUPS print server, every exchange on them
// bounded, so a server that hangs ends the run instead of blocking it:
//   - connecting: at most kConnectMs (10 s);
//   - waiting: each request and each piece of the document must see the
//     server answer, or take data, within kSilenceSeconds (15 s) of its last
//     sign of life;
//   - each whole exchange (a request and its answer, or one piece of the
//     document) ends within kExchangeSeconds (60 s), so a server that
//     answers a byte at a time cannot hold a run either;
//   - an answer may make the program grow by kAnswerCap (32 MiB) at most,
//     so one that never ends cannot fill the memory;
//   - cancelling a job after a failure: a fresh connection bounded by
//     kCancelConnectMs and kCancelSilenceSeconds (5 s each).
// A run that meets a silent server therefore fails at most 30 s after the
// server last answered, plus 10 s when a job has to be cancelled. A signal
// that ends the run (SIGTERM, SIGINT, SIGHUP, SIGQUIT) ends any of these waits within
// a quarter of a second (libcups's connect looks that often).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cups/cups.h>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/run/Signals.h"
#include "platform/data/Errors.h"

namespace orv {

inline constexpr int kConnectMs = 10000;
inline constexpr double kSilenceSeconds = 15.0;
inline constexpr int kExchangeSeconds = 60;
inline constexpr long kAnswerCap = 32L * 1024 * 1024;
inline constexpr int kCancelConnectMs = 5000;
inline constexpr double kCancelSilenceSeconds = 5.0;

// libcups's reason for its last failure, and `what` with it.
std::string CupsReason();
std::string CupsError(const std::string& what);

// The print server as libcups understood its name: a socket path, or host
// and port (an IPv6 address in brackets).
std::string ServerName();

// Ends an exchange that does not end by itself. libcups gives up on a
// server that stays silent, but not on one that keeps sending, and it waits
// through signals: a thread of its own shuts the connection down once the
// exchange passes its deadline, once the process has grown by more than the
// answer cap while it ran, or (on a stoppable link) once a signal has come.
// That ends any read or write on the connection at once; the exchange then
// fails and Verdict says why.
class ExchangeGuard {
public:
    enum class ExchangeVerdict { None, Overdue, TooLarge, Stopped };

    ExchangeGuard(http_t* http, bool stoppable);
    ~ExchangeGuard();
    ExchangeGuard(const ExchangeGuard&) = delete;
    ExchangeGuard& operator=(const ExchangeGuard&) = delete;

    void Begin();
    void End();
    ExchangeVerdict Verdict() const { return verdict_; }

private:
    using Clock = std::chrono::steady_clock;

    void Watch();

    http_t* http_;
    int* stop_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool quit_ = false;
    bool armed_ = false;
    Clock::time_point deadline_;
    long residentLimit_ = 0;
    std::atomic<ExchangeVerdict> verdict_{ExchangeVerdict::None};
    std::thread thread_;
};

// One connection of our own to the print server (CUPS_SERVER or the
// default), with the bounds above. Every call into libcups on it goes
// through Exchange. A signal ends any wait on it, except on a link made to
// clean up after the run (`stoppable` false), which has short bounds of its
// own.
class ServerLink {
public:
    ServerLink(int connectMs, double silenceSeconds, bool stoppable = true);
    ~ServerLink();
    ServerLink(const ServerLink&) = delete;
    ServerLink& operator=(const ServerLink&) = delete;

    http_t* Http() const { return http_; }

    // Runs one exchange with the server (a libcups call on Http()) under
    // the bounds, and returns what it returns. A signal that came meanwhile
    // (on a stoppable link) throws StoppedBySignal.
    template <typename Call>
    auto Exchange(Call&& call)
    {
        guard_->Begin();
        struct EndGuard {
            ExchangeGuard& guard;
            ~EndGuard() { guard.End(); }
        } end{*guard_};
        auto result = call();
        if (stoppable_ && Signals::Caught() != 0)
            throw StoppedBySignal();
        return result;
    }

    // True once an exchange ended for want of the server: a wait ran out,
    // an exchange was overdue or its answer too large.
    bool Ended() const { return timedOut_ || guard_->Verdict() != ExchangeGuard::ExchangeVerdict::None; }
    // True once a wait on the server ran out.
    bool TimedOut() const { return timedOut_; }
    // Whether the last exchange failed for want of the server rather than by
    // its answer: a bound ran out or the connection broke.
    bool Lost() const;
    // Throws when the last exchange got no answer (a bound ran out or the
    // connection broke), whatever status libcups reports for it: it keeps
    // the status of the answer before.
    void ThrowIfNoAnswer() const;
    // The failure of the last exchange: the server's silence where that was
    // the cause, else `what` with libcups's reason.
    std::string Failure(const std::string& what) const { return Lost() ? NoAnswer() : CupsError(what); }
    // Throws that failure.
    [[noreturn]] void Fail(const std::string& what) const { throw PrintError(Failure(what)); }
    std::string NoAnswer() const;

private:
    static std::string ConnectError(const http_addrlist_t* addresses);
    static std::string LookUpReason();
    static int GiveUp(http_t*, void* self);

    http_t* http_ = nullptr;
    std::optional<ExchangeGuard> guard_;
    double silence_;
    bool stoppable_;
    bool timedOut_ = false;
};

} // namespace orv
