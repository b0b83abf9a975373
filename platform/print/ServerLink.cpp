// The bounded connection to the print server and the guard of its exchanges
// (see ServerLink.h).
#include "platform/print/ServerLink.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <new>
#include <system_error>
#include <unistd.h>

namespace orv {

namespace {

// How often the exchange guard looks at a running exchange: the longest a
// signal waits to be seen.
constexpr int kLookMs = 100;

// The memory the process holds now, in bytes.
long ResidentBytes()
{
    const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char text[128] = {};
    const ssize_t got = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    long size = 0;
    long resident = 0;
    if (got <= 0 || std::sscanf(text, "%ld %ld", &size, &resident) != 2)
        return 0;
    return resident * ::sysconf(_SC_PAGESIZE);
}

} // namespace

std::string CupsReason()
{
    const char* reason = cupsLastErrorString();
    return reason && *reason ? reason : "unknown error";
}

std::string CupsError(const std::string& what) { return what + ": " + CupsReason(); }

std::string ServerName()
{
    const std::string server = cupsServer();
    if (!server.empty() && server[0] == '/')
        return server;
    in6_addr address{};
    const bool ipv6 = ::inet_pton(AF_INET6, server.c_str(), &address) == 1;
    return (ipv6 ? "[" + server + "]" : server) + ":" + std::to_string(ippPort());
}

ExchangeGuard::ExchangeGuard(http_t* http, bool stoppable)
    : http_(http), stop_(stoppable ? Signals::PendingFlag() : nullptr)
{
    // The thread takes no signal: they go to the thread that waits on
    // the server.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    try {
        thread_ = std::thread([this] { Watch(); });
    } catch (const std::system_error& e) {
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        // No room for the thread's stack: the run ran out of memory.
        if (e.code() == std::errc::resource_unavailable_try_again)
            throw std::bad_alloc();
        throw;
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

ExchangeGuard::~ExchangeGuard()
{
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void ExchangeGuard::Begin()
{
    const long resident = ResidentBytes();
    {
        std::lock_guard lock(mutex_);
        deadline_ = Clock::now() + std::chrono::seconds(kExchangeSeconds);
        residentLimit_ = resident > 0 ? resident + kAnswerCap : 0;
        armed_ = true;
    }
    wake_.notify_one();
}

void ExchangeGuard::End()
{
    std::lock_guard lock(mutex_);
    armed_ = false;
}

void ExchangeGuard::Watch()
{
    std::unique_lock lock(mutex_);
    while (!quit_) {
        if (!armed_ || verdict_ != ExchangeVerdict::None) {
            wake_.wait(lock);
            continue;
        }
        wake_.wait_for(lock, std::chrono::milliseconds(kLookMs));
        if (quit_ || !armed_)
            continue;
        // The flag is the signal handler's; it is only ever set.
        if (stop_ && __atomic_load_n(stop_, __ATOMIC_RELAXED) != 0)
            verdict_ = ExchangeVerdict::Stopped;
        else if (Clock::now() >= deadline_)
            verdict_ = ExchangeVerdict::Overdue;
        else if (residentLimit_ > 0 && ResidentBytes() > residentLimit_)
            verdict_ = ExchangeVerdict::TooLarge;
        else
            continue;
        // The connection stays open (the other thread owns it); only
        // its traffic ends.
        ::shutdown(httpGetFd(http_), SHUT_RDWR);
    }
}

ServerLink::ServerLink(int connectMs, double silenceSeconds, bool stoppable)
    : silence_(silenceSeconds), stoppable_(stoppable)
{
    // The name is looked up first: libcups's own connect loses the reason
    // why a name cannot be found.
    const std::string port = std::to_string(ippPort());
    http_addrlist_t* addresses = httpAddrGetList(cupsServer(), AF_UNSPEC, port.c_str());
    if (!addresses)
        throw PrintError("Cannot reach the print server " + ServerName() + ": " + LookUpReason());
    errno = 0;
    http_ = httpConnect2(cupsServer(), ippPort(), addresses, AF_UNSPEC, cupsEncryption(), 1, connectMs,
                         stoppable ? Signals::PendingFlag() : nullptr);
    const int error = errno;
    if (!http_) {
        if (stoppable && Signals::Caught() != 0) {
            httpAddrFreeList(addresses);
            throw StoppedBySignal();
        }
        if (error == ETIMEDOUT) {
            httpAddrFreeList(addresses);
            throw ConnectTimedOut("The print server " + ServerName() + " did not answer within " +
                                  std::to_string(connectMs / 1000) + " seconds");
        }
        const std::string reason = ConnectError(addresses);
        httpAddrFreeList(addresses);
        throw PrintError("Cannot reach the print server " + ServerName() + ": " + reason);
    }
    httpAddrFreeList(addresses);
    httpSetTimeout(http_, silenceSeconds, &ServerLink::GiveUp, this);
    guard_.emplace(http_, stoppable);
}

ServerLink::~ServerLink()
{
    guard_.reset();
    if (http_)
        httpClose(http_);
}

bool ServerLink::Lost() const
{
    const ipp_status_t status = cupsLastError();
    return Ended() || status == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE || status == IPP_STATUS_ERROR_INTERNAL;
}

void ServerLink::ThrowIfNoAnswer() const
{
    if (Ended() || httpGetStatus(http_) == HTTP_STATUS_ERROR)
        throw PrintError(NoAnswer());
}

std::string ServerLink::NoAnswer() const
{
    const std::string server = "The print server " + ServerName();
    switch (guard_->Verdict()) {
    case ExchangeGuard::ExchangeVerdict::Overdue:
        return server + " did not finish an answer within " + std::to_string(kExchangeSeconds) + " seconds";
    case ExchangeGuard::ExchangeVerdict::TooLarge:
        return server + " sent an answer larger than " + std::to_string(kAnswerCap >> 20) + " MB";
    case ExchangeGuard::ExchangeVerdict::Stopped:
    case ExchangeGuard::ExchangeVerdict::None:
        break;
    }
    if (timedOut_)
        return server + " did not answer within " + std::to_string(int(silence_)) + " seconds";
    // What the connection itself says, where it says anything; an
    // exchange that failed on a sound connection failed on the answer.
    const int error = httpError(http_);
    if (error != 0 && error != EINVAL)
        return server + " did not answer (" + std::strerror(error) + ")";
    return server + " sent an answer that is not a print server's";
}

// Why the first address refuses a connection: libcups drops the
// reason. It refused at once, so asking again costs no wait worth
// speaking of; the wait is bounded all the same.
std::string ServerLink::ConnectError(const http_addrlist_t* addresses)
{
    const http_addr_t& address = addresses->addr;
    const int fd =
        ::socket(httpAddrFamily(const_cast<http_addr_t*>(&address)), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    int error = fd < 0 ? errno : 0;
    if (fd >= 0) {
        if (::connect(fd, &address.addr, socklen_t(httpAddrLength(&address))) != 0) {
            error = errno;
            if (error == EINPROGRESS) {
                pollfd wait{fd, POLLOUT, 0};
                socklen_t size = sizeof error;
                error = ::poll(&wait, 1, 1000) == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0
                            ? error
                            : ETIMEDOUT;
            }
        }
        ::close(fd);
    }
    return error != 0 ? std::strerror(error) : "the connection failed";
}

std::string ServerLink::LookUpReason()
{
    std::string text = "its name cannot be looked up (" + CupsReason() + ")";
    // CUPS_SERVER=::1 is host ":" and port 1 to libcups.
    const std::string server = cupsServer();
    if (server.find(':') != std::string::npos)
        text += "; an IPv6 address is written in brackets, as [::1]";
    return text;
}

// Called by libcups when a wait has seen nothing for the silence bound:
// give up. (A signal does not wait for this: the guard cuts the
// connection at once.)
int ServerLink::GiveUp(http_t*, void* self)
{
    auto& link = *static_cast<ServerLink*>(self);
    link.timedOut_ = !(link.stoppable_ && Signals::Caught() != 0);
    return 0;
}

} // namespace orv
