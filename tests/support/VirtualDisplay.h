// A virtual X display for tests of the windows: Xvfb with a window manager
// (openbox), as a desktop has one.
#pragma once

#include <chrono>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "Background.h"
#include "E2e.h"

namespace orv::e2e {

class VirtualDisplay {
public:
    // Starts both, logging into `dir`; Display() is empty when either did not start (Why() says why).
    VirtualDisplay(const std::string& dir, int width, int height)
    {
        // Xvfb picks a free display itself and tells its number through a
        // pipe. Its keys do not repeat: a key that the test's tools press and
        // release is held for as long as a loaded machine keeps them apart,
        // and held past the repeat delay it would be pressed again.
        int pipeFds[2];
        if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
            why_ = "no pipe for Xvfb";
            return;
        }
        xvfb_ = Background("Xvfb",
                           {"-displayfd", std::to_string(pipeFds[1]), "-screen", "0",
                            std::to_string(width) + "x" + std::to_string(height) + "x24", "-nolisten", "tcp", "-r"},
                           {}, dir + "/xvfb.log", pipeFds[1]);
        ::close(pipeFds[1]);
        std::string number;
        pollfd fd{pipeFds[0], POLLIN, 0};
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            if (::poll(&fd, 1, 100) > 0) {
                char buffer[32];
                const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
                if (n <= 0)
                    break;
                number.append(buffer, size_t(n));
            }
        }
        ::close(pipeFds[0]);
        if (number.find('\n') == std::string::npos) {
            why_ = "Xvfb did not start:\n" + ReadFile(dir + "/xvfb.log");
            return;
        }
        const std::string display = ":" + number.substr(0, number.find('\n'));

        // Now and then openbox cannot open a display that has only just come up
        // and gives up at once: it is started again, a few times at most.
        const auto managed = [&] {
            return RunProgram("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}, {{"DISPLAY", display}}, 20000)
                       .out.find("window id") != std::string::npos;
        };
        bool up = false;
        for (int attempt = 0; attempt < 3 && !up; ++attempt) {
            openbox_ = Background("openbox", {}, {{"DISPLAY", display}}, dir + "/openbox.log");
            up = WaitFor([&] { return managed() || !openbox_.Running(); }, 15000) && managed();
        }
        if (!up) {
            why_ = "openbox did not start:\n" + ReadFile(dir + "/openbox.log");
            return;
        }
        display_ = display;
    }
    ~VirtualDisplay() { Stop(); }
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    const std::string& Display() const { return display_; }
    const std::string& Why() const { return why_; }
    void Stop()
    {
        openbox_.Stop();
        xvfb_.Stop();
    }

private:
    Background xvfb_;
    Background openbox_;
    std::string display_;
    std::string why_;
};

} // namespace orv::e2e
