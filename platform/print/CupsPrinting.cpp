// Printing through CUPS: the default destination, and a job whose PDF is
// sent to the scheduler in pieces once it has been painted whole.
//
// Every exchange with the print server is bounded, so a server that hangs
// ends the run instead of blocking it:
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
// that ends the run (SIGTERM, SIGINT, SIGHUP) ends any of these waits within
// a quarter of a second (libcups's connect looks that often). Qt's own printer lookup (the preview window's
// printer) has no bounds: QtLookup hides a silent server from it.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cups/cups.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <optional>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <strings.h>
#include <system_error>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/print/Printing.h"
#include "platform/print/Signals.h"
#include "platform/print/Stop.h"

namespace orv {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kConnectMs = 10000;
constexpr double kSilenceSeconds = 15.0;
constexpr int kExchangeSeconds = 60;
constexpr long kAnswerCap = 32L * 1024 * 1024;
constexpr int kCancelConnectMs = 5000;
constexpr double kCancelSilenceSeconds = 5.0;
// How often the exchange guard looks at a running exchange: the longest a
// signal waits to be seen.
constexpr int kLookMs = 100;

std::string CupsReason()
{
    const char* reason = cupsLastErrorString();
    return reason && *reason ? reason : "unknown error";
}

std::string CupsError(const std::string& what) { return what + ": " + CupsReason(); }

// The print server as libcups understood its name: a socket path, or host
// and port (an IPv6 address in brackets).
std::string ServerName()
{
    const std::string server = cupsServer();
    if (!server.empty() && server[0] == '/')
        return server;
    in6_addr address{};
    const bool ipv6 = ::inet_pton(AF_INET6, server.c_str(), &address) == 1;
    return (ipv6 ? "[" + server + "]" : server) + ":" + std::to_string(ippPort());
}

// The print server took no connection within the bound.
struct ConnectTimedOut : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A signal (SIGTERM, SIGINT, SIGHUP) cut a wait on the print server short.
// It unwinds a libcups call path the way any failure does; the run's stop
// request (platform/print/Stop.h) already knows of the signal, and its
// outcome is Interrupted, not this failure.
struct StoppedBySignal : std::runtime_error {
    StoppedBySignal() : std::runtime_error("Stopped by a signal") {}
};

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

    ExchangeGuard(http_t* http, bool stoppable) : http_(http), stop_(stoppable ? Signals::PendingFlag() : nullptr)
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
    ~ExchangeGuard()
    {
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }
    ExchangeGuard(const ExchangeGuard&) = delete;
    ExchangeGuard& operator=(const ExchangeGuard&) = delete;

    void Begin()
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
    void End()
    {
        std::lock_guard lock(mutex_);
        armed_ = false;
    }
    ExchangeVerdict Verdict() const { return verdict_; }

private:
    void Watch()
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
    ServerLink(int connectMs, double silenceSeconds, bool stoppable = true)
        : silence_(silenceSeconds), stoppable_(stoppable)
    {
        // The name is looked up first: libcups's own connect loses the reason
        // why a name cannot be found.
        const std::string port = std::to_string(ippPort());
        http_addrlist_t* addresses = httpAddrGetList(cupsServer(), AF_UNSPEC, port.c_str());
        if (!addresses)
            throw std::runtime_error("Cannot reach the print server " + ServerName() + ": " + LookUpReason());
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
            throw std::runtime_error("Cannot reach the print server " + ServerName() + ": " + reason);
        }
        httpAddrFreeList(addresses);
        httpSetTimeout(http_, silenceSeconds, &ServerLink::GiveUp, this);
        guard_.emplace(http_, stoppable);
    }
    ~ServerLink()
    {
        guard_.reset();
        if (http_)
            httpClose(http_);
    }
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
    bool Lost() const
    {
        const ipp_status_t status = cupsLastError();
        return Ended() || status == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE || status == IPP_STATUS_ERROR_INTERNAL;
    }
    // Throws when the last exchange got no answer (a bound ran out or the
    // connection broke), whatever status libcups reports for it: it keeps
    // the status of the answer before.
    void ThrowIfNoAnswer() const
    {
        if (Ended() || httpGetStatus(http_) == HTTP_STATUS_ERROR)
            throw std::runtime_error(NoAnswer());
    }
    // The failure of the last exchange: the server's silence where that was
    // the cause, else `what` with libcups's reason.
    std::string Failure(const std::string& what) const { return Lost() ? NoAnswer() : CupsError(what); }
    // Throws that failure.
    [[noreturn]] void Fail(const std::string& what) const { throw std::runtime_error(Failure(what)); }
    std::string NoAnswer() const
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

private:
    // Why the first address refuses a connection: libcups drops the
    // reason. It refused at once, so asking again costs no wait worth
    // speaking of; the wait is bounded all the same.
    static std::string ConnectError(const http_addrlist_t* addresses)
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

    static std::string LookUpReason()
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
    static int GiveUp(http_t*, void* self)
    {
        auto& link = *static_cast<ServerLink*>(self);
        link.timedOut_ = !(link.stoppable_ && Signals::Caught() != 0);
        return 0;
    }

    http_t* http_ = nullptr;
    std::optional<ExchangeGuard> guard_;
    double silence_;
    bool stoppable_;
    bool timedOut_ = false;
};

class CupsJob final : public QIODevice, public PrintJob {
public:
    CupsJob(const std::string& printer, const std::string& title, const PrintSettings& settings, StopRequest& stop)
        : stop_(stop)
    {
        // A constructor that throws runs no destructor: whatever is held so far is let go here.
        try {
            Start(printer, title, settings);
        } catch (...) {
            Release();
            throw;
        }
    }

    ~CupsJob() override { Release(); }

    QIODevice* Device() override { return this; }
    bool isSequential() const override { return true; }

    bool Finish() override
    {
        // A signal that came while the last pages were made stops the job
        // here, before the document is complete.
        if (!Flush())
            return false;
        close();
        try {
            const ipp_status_t status =
                link_->Exchange([&] { return cupsFinishDestDocument(link_->Http(), dest_, info_); });
            link_->ThrowIfNoAnswer();
            if (status > IPP_STATUS_OK_CONFLICTING)
                link_->Fail("Printer " + printer_ + " did not accept the document");
            Confirm();
        } catch (const std::exception& e) {
            // The server's silence, a refusal, or a signal (which the stop
            // request knows of already, and which wins): the job is left
            // unfinished and Release cancels it.
            stop_.Fail(FailureText(e));
            return false;
        }
        finished_ = true;
        return true;
    }

private:
    void Start(const std::string& printer, const std::string& title, const PrintSettings& settings)
    {
        printer_ = printer;
        link_ = std::make_unique<ServerLink>(kConnectMs, kSilenceSeconds);
        http_t* http = link_->Http();
        dest_ = link_->Exchange([&] { return cupsGetNamedDest(http, printer.c_str(), nullptr); });
        if (!dest_)
            link_->Fail("Cannot find printer " + printer);
        if (const char* state = cupsGetOption("printer-state", dest_->num_options, dest_->options);
            state && std::string(state) == "5")
            throw std::runtime_error("Printer " + printer + " is stopped");
        info_ = link_->Exchange([&] { return cupsCopyDestInfo(http, dest_); });
        if (!info_)
            link_->Fail("Cannot query printer " + printer);

        // As lp sends a job: the queue's defaults (lpoptions included), our choices on top.
        std::vector<std::pair<std::string, std::string>> defaults;
        for (int i = 0; i < dest_->num_options; ++i)
            defaults.emplace_back(dest_->options[i].name, dest_->options[i].value);
        int numOptions = 0;
        cups_option_t* options = nullptr;
        for (const auto& [name, value] : OptionsForJob(defaults, settings))
            numOptions = cupsAddOption(name.c_str(), value.c_str(), numOptions, &options);
        const std::string jobTitle = title.empty() ? std::string("Orvane statement") : title;
        const ipp_status_t created = link_->Exchange(
            [&] { return cupsCreateDestJob(http, dest_, info_, &jobId_, jobTitle.c_str(), numOptions, options); });
        cupsFreeOptions(numOptions, options);
        link_->ThrowIfNoAnswer();
        if (created > IPP_STATUS_OK_CONFLICTING || jobId_ <= 0) {
            // A job the server made before its answer was lost is found and
            // cancelled by Release; one it refused has no id.
            link_->Fail("Printer " + printer + " refused the job");
        }
        if (link_->Exchange([&] {
                return cupsStartDestDocument(http, dest_, info_, jobId_, jobTitle.c_str(), CUPS_FORMAT_PDF, 0, nullptr,
                                             1);
            }) != HTTP_STATUS_CONTINUE)
            link_->Fail("Printer " + printer + " refused the document");
        open(QIODevice::WriteOnly);
        buffer_.reserve(kChunk);
    }

    // The server said it has the document; before the run counts as
    // printed, the job is looked at once more: it must hold its document
    // and be neither cancelled nor aborted. A job the server no longer
    // knows has already been printed and forgotten (a server that keeps no
    // job history).
    void Confirm()
    {
        ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
        char uri[HTTP_MAX_URI];
        httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0, "/jobs/%d", jobId_);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
        static const char* const kWanted[] = {"job-state", "number-of-documents"};
        ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2, nullptr, kWanted);
        ipp_t* answer = link_->Exchange([&] { return cupsDoRequest(link_->Http(), request, "/jobs/"); });
        link_->ThrowIfNoAnswer();
        const ipp_status_t status = cupsLastError();
        int state = 0;
        int documents = -1;
        if (answer) {
            if (ipp_attribute_t* a = ippFindAttribute(answer, "job-state", IPP_TAG_ENUM))
                state = ippGetInteger(a, 0);
            if (ipp_attribute_t* a = ippFindAttribute(answer, "number-of-documents", IPP_TAG_INTEGER))
                documents = ippGetInteger(a, 0);
            ippDelete(answer);
        }
        if (status == IPP_STATUS_ERROR_NOT_FOUND)
            return;
        if (!answer || status > IPP_STATUS_OK_CONFLICTING)
            link_->Fail("Printer " + printer_ + " did not confirm the job");
        if (state == IPP_JSTATE_CANCELED || state == IPP_JSTATE_ABORTED)
            throw std::runtime_error("Printer " + printer_ + " did not print the job: it was " +
                                     (state == IPP_JSTATE_CANCELED ? "cancelled" : "aborted"));
        // A job still waiting has its document, or it was lost on the way.
        if ((state == IPP_JSTATE_PENDING || state == IPP_JSTATE_HELD) && documents == 0)
            throw std::runtime_error("Printer " + printer_ + " did not receive the document");
    }

    void Release()
    {
        if (!finished_)
            Cancel();
        if (info_)
            cupsFreeDestInfo(info_);
        if (dest_)
            cupsFreeDests(1, dest_);
        info_ = nullptr;
        dest_ = nullptr;
        link_.reset();
    }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 len) override
    {
        if (stop_.Ends())
            return -1;
        buffer_.append(data, size_t(len));
        if (buffer_.size() >= kChunk && !Flush())
            return -1;
        return len;
    }

private:
    static constexpr size_t kChunk = 256 * 1024;

    // Sends the document's bytes so far, unless the run is to stop: a
    // failure, or a signal, sends nothing more.
    bool Flush()
    {
        if (stop_.Ends())
            return false;
        if (!buffer_.empty()) {
            bool sent = false;
            try {
                sent = link_->Exchange([&] {
                    return cupsWriteRequestData(link_->Http(), buffer_.data(), buffer_.size());
                }) == HTTP_STATUS_CONTINUE;
            } catch (const StoppedBySignal&) {
                // The stop request knows of the signal already: nothing more is sent.
            }
            if (!sent || link_->Ended())
                stop_.Fail(link_->Failure("Sending the document to printer " + printer_ + " failed"));
        }
        buffer_.clear();
        return !stop_.Ends();
    }

    // Drops the half-sent document and removes the job, so nothing of it
    // stays pending or prints half. The server may be the reason we are
    // here: the cancel has bounds of its own and its failure is let go. A
    // run stopped by a signal still cancels its job, within those bounds.
    void Cancel()
    {
        if (jobId_ <= 0)
            return;
        link_.reset();
        try {
            ServerLink link(kCancelConnectMs, kCancelSilenceSeconds, false);
            link.Exchange([&] { return cupsCancelJob2(link.Http(), printer_.c_str(), jobId_, 0); });
        } catch (const std::exception&) {
        }
        jobId_ = 0;
    }

    StopRequest& stop_;
    std::unique_ptr<ServerLink> link_;
    cups_dest_t* dest_ = nullptr;
    cups_dinfo_t* info_ = nullptr;
    int jobId_ = 0;
    bool finished_ = false;
    std::string printer_;
    std::string buffer_;
};

// The default destination a user or the system chose on this side: LPDEST
// or PRINTER (but "lp"), else the Default line of ~/.cups/lpoptions, else
// that of the system's lpoptions, as libcups itself looks for it; with what
// chose it.
struct DefaultChoice {
    std::string name;
    std::string source;
};

std::optional<DefaultChoice> ChosenDefault()
{
    if (const char* lpdest = std::getenv("LPDEST"))
        return DefaultChoice{lpdest, "LPDEST"};
    if (const char* printer = std::getenv("PRINTER"); printer && std::string(printer) != "lp")
        return DefaultChoice{printer, "PRINTER"};
    std::vector<std::string> files;
    if (const char* home = std::getenv("HOME"))
        files.push_back(std::string(home) + "/.cups/lpoptions");
    const char* root = std::getenv("CUPS_SERVERROOT");
    files.push_back(std::string(root ? root : "/etc/cups") + "/lpoptions");
    for (const std::string& file : files) {
        cups_file_t* in = cupsFileOpen(file.c_str(), "r");
        if (!in)
            continue;
        char line[8192];
        char* value = nullptr;
        int number = 0;
        std::string name;
        while (cupsFileGetConf(in, line, sizeof line, &value, &number)) {
            if (value && strcasecmp(line, "default") == 0) {
                name = value;
                name = name.substr(0, name.find_first_of(" \t/"));
                break;
            }
        }
        cupsFileClose(in);
        if (!name.empty())
            return DefaultChoice{name, file};
    }
    return std::nullopt;
}

class CupsSystem final : public PrintSystem {
public:
    CupsSystem()
    {
        // No password is ever asked for: a queue that wants one refuses the
        // job ("Unauthorized") rather than wait for an answer on a terminal.
        cupsSetPasswordCB2([](const char*, http_t*, const char*, const char*, void*) -> const char* { return nullptr; },
                           nullptr);
        // A connection cut short (by us, at a bound, or by the server) is a
        // failed write to report, not a reason to die.
        std::signal(SIGPIPE, SIG_IGN);
    }

    std::string DefaultPrinter() override
    {
        try {
            return AskDefault();
        } catch (const ConnectTimedOut&) {
            foundSilent_ = true;
            throw;
        }
    }

    std::unique_ptr<PrintJob> StartJob(const std::string& printer, const std::string& title,
                                       const PrintSettings& settings, StopRequest& stop) override
    {
        return std::make_unique<CupsJob>(printer, title, settings, stop);
    }

    void QtLookup(const std::function<void()>& lookup) override
    {
        // A server this run already found silent is not asked again.
        if (!foundSilent_ && !Silent()) {
            lookup();
            return;
        }
        // libcups's default connection, which Qt uses, goes to a server
        // name that cannot be reached (and so fails at once) while Qt looks.
        const std::string server = cupsServer();
        const int port = ippPort();
        cupsSetServer("/nonexistent/orvane-print-server-did-not-answer");
        try {
            lookup();
        } catch (...) {
            cupsSetServer(server.c_str());
            ippSetPort(port);
            throw;
        }
        cupsSetServer(server.c_str());
        ippSetPort(port);
    }

private:
    std::string AskDefault()
    {
        ServerLink link(kConnectMs, kSilenceSeconds);
        // The user's default (PRINTER, LPDEST, lpoptions), else the server's.
        if (cups_dest_t* dest = link.Exchange([&] { return cupsGetNamedDest(link.Http(), nullptr, nullptr); })) {
            std::string name = dest->name;
            cupsFreeDests(1, dest);
            return name;
        }
        if (link.Ended()) {
            foundSilent_ = foundSilent_ || link.TimedOut();
            link.Fail("");
        }
        // A default chosen here that the server does not know is a failure:
        // the statement goes to the printer someone chose or nowhere.
        if (cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND && httpError(link.Http()) == 0) {
            if (const auto chosen = ChosenDefault())
                throw std::runtime_error("The default printer " + chosen->name + " (chosen in " + chosen->source +
                                         ") does not exist on the print server " + ServerName());
        }
        // Where printers exist but no default is set anywhere, the first one is taken.
        cups_dest_t* dests = nullptr;
        const int count = link.Exchange([&] { return cupsGetDests2(link.Http(), &dests); });
        std::string first = count > 0 ? dests[0].name : "";
        cupsFreeDests(count, dests);
        foundSilent_ = foundSilent_ || link.TimedOut();
        // Nothing found: a print server that cannot be reached is a failure,
        // not "no printer installed".
        if (count == 0 && link.Lost())
            link.Fail("");
        // A server with no printer says "not found"; any other refusal (a
        // server that wants a password, say) is not "no printer installed".
        if (count == 0 && cupsLastError() > IPP_STATUS_OK_CONFLICTING && cupsLastError() != IPP_STATUS_ERROR_NOT_FOUND)
            link.Fail("The print server " + ServerName() + " refused to list its printers");
        return first;
    }

    // True when the print server does not take the connection, or does
    // not answer a question, within the bounds; one that refuses the
    // connection is not silent (Qt learns that at once too).
    static bool Silent()
    {
        try {
            ServerLink link(kConnectMs, kSilenceSeconds);
            link.Exchange([&] { return cupsGetDefault2(link.Http()); });
            return link.Ended();
        } catch (const ConnectTimedOut&) {
            return true;
        } catch (const StoppedBySignal&) {
            // Qt's unbounded lookup is not started once a signal has come.
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }

    bool foundSilent_ = false; // a lookup of this run met a silent server
};

} // namespace

std::vector<std::pair<std::string, std::string>>
OptionsForJob(const std::vector<std::pair<std::string, std::string>>& queueDefaults, const PrintSettings& settings)
{
    std::vector<std::pair<std::string, std::string>> chosen;
    if (settings.copies > 0)
        chosen.emplace_back("copies", std::to_string(settings.copies));
    if (settings.collate) {
        chosen.emplace_back("multiple-document-handling", *settings.collate ? "separate-documents-collated-copies"
                                                                            : "separate-documents-uncollated-copies");
        chosen.emplace_back("collate", *settings.collate ? "true" : "false");
    }
    switch (settings.sides) {
    case Sides::QueueDefault:
        break;
    case Sides::OneSided:
        chosen.emplace_back("sides", "one-sided");
        break;
    case Sides::TwoSidedLongEdge:
        chosen.emplace_back("sides", "two-sided-long-edge");
        break;
    case Sides::TwoSidedShortEdge:
        chosen.emplace_back("sides", "two-sided-short-edge");
        break;
    }
    // A choice replaces the default of the same name (CUPS ignores the case
    // of option names) and of the driver's own name for the same thing.
    const auto overridden = [&](const std::string& name) {
        const auto same = [&](const std::string& a) {
            return std::equal(a.begin(), a.end(), name.begin(), name.end(), [](char x, char y) {
                return std::tolower((unsigned char)x) == std::tolower((unsigned char)y);
            });
        };
        for (const auto& option : chosen) {
            if (same(option.first) || (option.first == "sides" && same("Duplex")))
                return true;
        }
        return false;
    };
    std::vector<std::pair<std::string, std::string>> options;
    for (const auto& option : queueDefaults) {
        if (!overridden(option.first))
            options.push_back(option);
    }
    options.insert(options.end(), chosen.begin(), chosen.end());
    return options;
}

PrintSystem& CupsPrintSystem()
{
    static CupsSystem cups;
    return cups;
}

} // namespace orv
