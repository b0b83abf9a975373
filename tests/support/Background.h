// A program running in the background for end-to-end tests, and bounded
// waiting for a condition.
#pragma once

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "E2e.h"

namespace orv::e2e {

// Checks `done` every 100 ms until it holds (true) or timeoutMs has passed (false).
inline bool WaitFor(const std::function<bool()>& done, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// A program running in the background in a process group of its own, its
// output going to a file. keepFd stays open in it (for Xvfb's -displayfd).
class Background {
public:
    Background() = default;
    Background(const std::string& program, const std::vector<std::string>& args, const EnvList& env,
               const std::string& log, int keepFd = -1)
    {
        std::vector<std::string> argStrings = {detail::FindProgram(program)};
        argStrings.insert(argStrings.end(), args.begin(), args.end());
        std::vector<std::string> envStrings = detail::BuildEnvironment(env);
        std::vector<char*> argv = detail::CStrings(argStrings);
        std::vector<char*> envp = detail::CStrings(envStrings);
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::setpgid(0, 0);
            const int null = ::open("/dev/null", O_RDONLY);
            if (null >= 0)
                ::dup2(null, STDIN_FILENO);
            if (out >= 0) {
                ::dup2(out, STDOUT_FILENO);
                ::dup2(out, STDERR_FILENO);
            }
            if (keepFd >= 0)
                ::fcntl(keepFd, F_SETFD, 0);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        if (pid_ > 0)
            ::setpgid(pid_, pid_);
        if (out >= 0)
            ::close(out);
    }
    ~Background() { Stop(); }
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;
    Background& operator=(Background&& other) noexcept
    {
        Stop();
        pid_ = other.pid_;
        status_ = other.status_;
        other.pid_ = -1;
        return *this;
    }

    bool Started() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }
    bool Running()
    {
        Reap(WNOHANG);
        return pid_ > 0 && status_ < -1;
    }
    // Waits up to timeoutMs for the program to end; its exit status (128 + N
    // for signal N), or -1 if it still runs.
    int Wait(int timeoutMs)
    {
        WaitFor([&] { return !Running(); }, timeoutMs);
        return status_ < -1 ? -1 : status_;
    }
    // Waits for the program to end for as long as it keeps working: gives
    // up only when it has used no CPU time for idleMs (stuck, not slow).
    // Its exit status, or -1 if it still runs.
    int WaitWhileWorking(int idleMs)
    {
        if (WaitForQuiet(idleMs, 100))
            return -1;
        return status_ < -1 ? -1 : status_;
    }
    // Waits until the running program has used no CPU time for quietMs
    // (it waits for input), for as long as it keeps working. False if it
    // ended first.
    bool WaitUntilIdle(int quietMs) { return WaitForQuiet(quietMs, 50); }
    // Ends the whole process group: politely, then not.
    void Stop()
    {
        if (pid_ <= 0)
            return;
        if (Running()) {
            ::kill(-pid_, SIGTERM);
            if (Wait(5000) == -1) {
                ::kill(-pid_, SIGKILL);
                Wait(5000);
            }
        }
        pid_ = -1;
    }

private:
    // Watches the program's CPU time every pollMs: true once it has used
    // none for quietMs while still running, false when it ends first.
    bool WaitForQuiet(int quietMs, int pollMs)
    {
        long last = CpuTicks();
        auto lastWork = std::chrono::steady_clock::now();
        while (Running()) {
            const long now = CpuTicks();
            if (now != last) {
                last = now;
                lastWork = std::chrono::steady_clock::now();
            } else if (std::chrono::steady_clock::now() - lastWork >= std::chrono::milliseconds(quietMs)) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
        }
        return false;
    }
    // User and system time the program has used so far, in clock ticks (-1 once gone).
    long CpuTicks() const
    {
        std::ifstream in("/proc/" + std::to_string(pid_) + "/stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto close = stat.rfind(')');
        if (close == std::string::npos)
            return -1;
        std::istringstream fields(stat.substr(close + 2));
        std::string field;
        long utime = 0;
        long stime = 0;
        // After the name: state is field 3; utime and stime are fields 14 and 15.
        for (int n = 3; n <= 15 && fields >> field; ++n) {
            if (n == 14)
                utime = std::atol(field.c_str());
            if (n == 15)
                stime = std::atol(field.c_str());
        }
        return utime + stime;
    }

    void Reap(int options)
    {
        if (pid_ <= 0 || status_ >= -1)
            return;
        int status = 0;
        if (::waitpid(pid_, &status, options) == pid_)
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    pid_t pid_ = -1;
    int status_ = -2; // -2: not ended yet
};

} // namespace orv::e2e
