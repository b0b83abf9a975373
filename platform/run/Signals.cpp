#include "platform/run/Signals.h"

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <iterator>
#include <sys/resource.h>
#include <unistd.h>

namespace orv {

namespace {

// SIGQUIT is a user's stop as much as the others: left to its default
// action it would leave the print job pending at the server.
constexpr int kWatched[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};

// What the handler needs is process-wide by nature: the pipe's write end.
volatile sig_atomic_t gWriteFd = -1;
// Set by the handler beside its write, so that asking between rows costs no
// system call while nothing has come.
volatile sig_atomic_t gPending = 0;
int gReadFd = -1;
int gCaught = 0;
Signals* gInstance = nullptr;
struct sigaction gPrevious[sizeof kWatched / sizeof kWatched[0]];
bool gInstalled[sizeof kWatched / sizeof kWatched[0]] = {};

extern "C" void OnSignal(int signal)
{
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    gPending = 1;
    if (gWriteFd >= 0) {
        const ssize_t ignored = ::write(gWriteFd, &byte, 1);
        (void)ignored;
    }
    errno = saved;
}

} // namespace

Signals::Signals()
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    gReadFd = fds[0];
    gWriteFd = fds[1];
    gCaught = 0;
    gPending = 0;
    gInstance = this;
    notifier_ = new QSocketNotifier(gReadFd, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        const bool before = gCaught != 0;
        Drain();
        if (!before && gCaught != 0)
            emit caught(gCaught);
    });

    for (size_t i = 0; i < std::size(kWatched); ++i) {
        struct sigaction previous {};
        if (::sigaction(kWatched[i], nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN)
            continue;
        struct sigaction action {};
        action.sa_handler = OnSignal;
        sigemptyset(&action.sa_mask);
        // No SA_RESTART: a system call the signal interrupts returns EINTR,
        // so a read or wait of ours that would otherwise go on (a slow file,
        // a silent print server) gets to ask whether to stop.
        action.sa_flags = 0;
        gInstalled[i] = ::sigaction(kWatched[i], &action, &gPrevious[i]) == 0;
    }
}

Signals::~Signals()
{
    for (size_t i = 0; i < std::size(kWatched); ++i) {
        if (gInstalled[i])
            ::sigaction(kWatched[i], &gPrevious[i], nullptr);
        gInstalled[i] = false;
    }
    if (gInstance == this) {
        const int writeFd = gWriteFd;
        gWriteFd = -1;
        delete notifier_;
        if (writeFd >= 0)
            ::close(writeFd);
        if (gReadFd >= 0)
            ::close(gReadFd);
        gReadFd = -1;
        gCaught = 0;
        gPending = 0;
        gInstance = nullptr;
    }
}

Signals* Signals::Instance() { return gInstance; }

void Signals::Drain()
{
    if (gReadFd < 0)
        return;
    unsigned char bytes[16];
    for (;;) {
        const ssize_t got = ::read(gReadFd, bytes, sizeof bytes);
        if (got > 0) {
            if (gCaught == 0)
                gCaught = bytes[0];
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        return;
    }
}

int Signals::Caught()
{
    if (gPending && gCaught == 0)
        Drain();
    return gCaught;
}

int* Signals::PendingFlag()
{
    static_assert(sizeof(sig_atomic_t) == sizeof(int));
    // Such a wait reads the flag afresh on each turn, after a system call.
    return const_cast<int*>(reinterpret_cast<volatile int*>(&gPending));
}

void Signals::EndBy(int signal)
{
    // SIGQUIT's default action also dumps core: the run stopped as asked and
    // crashed nowhere, so it leaves no core file behind.
    if (signal == SIGQUIT) {
        const struct rlimit none {};
        ::setrlimit(RLIMIT_CORE, &none);
    }
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(signal);
    // Only reached if the signal's default action does not end the process.
    ::_exit(128 + signal);
}

} // namespace orv
