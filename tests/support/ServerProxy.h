// A print server that misbehaves on request, for end-to-end tests: a Unix
// socket of the test's own that passes connections on to a real scheduler's
// socket (all of what they carry, or only its start), or accepts them and
// then stays silent. Its one thread polls with a short timeout and ends with
// the object; nothing here waits without bound.
#pragma once

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace orv::e2e {

class ServerProxy {
public:
    enum class Mode {
        Forward, // new connections reach the scheduler
        Deaf,    // new connections are accepted and nothing is ever read from them
        Mute,    // new connections are read to the end and never answered
    };

    // Listens on `path`; passes connections on to the socket `target` (which
    // may be empty when the mode never forwards).
    ServerProxy(std::string path, std::string target, Mode mode)
        : path_(std::move(path)), target_(std::move(target)), mode_(mode)
    {
        listener_ = Listen(path_);
        if (listener_ >= 0)
            thread_ = std::thread([this] { Loop(); });
    }

    ~ServerProxy()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        for (const Link& link : links_) {
            ::close(link.client);
            if (link.server >= 0)
                ::close(link.server);
        }
        if (listener_ >= 0)
            ::close(listener_);
        ::unlink(path_.c_str());
    }

    ServerProxy(const ServerProxy&) = delete;
    ServerProxy& operator=(const ServerProxy&) = delete;

    bool Listening() const { return listener_ >= 0; }
    const std::string& Path() const { return path_; }

    // What connections accepted from now on meet.
    void SetMode(Mode mode) { mode_ = mode; }
    // Connections accepted from now on pass the first `bytes` the client
    // sends, then nothing more either way (what comes is read and dropped),
    // as a link that loses everything past that point; 0: no such limit.
    void CutAfter(size_t bytes) { cutAfter_ = bytes; }
    // The connections open now go silent both ways, as a server that hangs in
    // the middle of an exchange; later ones meet the mode.
    void FreezeOpenConnections() { freeze_ = true; }
    // The connections open now are closed, as by a server that went away.
    void DropOpenConnections() { drop_ = true; }
    // Connections accepted so far.
    int Accepted() const { return accepted_; }
    // Connections that have reached their CutAfter limit so far.
    int Cut() const { return cut_; }

private:
    struct Link {
        int client;
        int server; // -1: not passed on
        Mode mode;
        bool frozen;
        size_t cutAfter;       // 0: no limit
        size_t fromClient = 0; // bytes the client has sent
    };

    static int Listen(const std::string& path)
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (path.size() >= sizeof address.sun_path)
            return -1;
        path.copy(address.sun_path, path.size());
        ::unlink(path.c_str());
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return -1;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 64) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }

    static int Connect(const std::string& path)
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (path.size() >= sizeof address.sun_path)
            return -1;
        path.copy(address.sun_path, path.size());
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }

    // Writes all of it; false when the other side is gone.
    static bool WriteAll(int fd, const char* data, size_t size)
    {
        while (size > 0) {
            const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            data += n;
            size -= size_t(n);
        }
        return true;
    }

    static void Close(Link& link)
    {
        ::close(link.client);
        if (link.server >= 0)
            ::close(link.server);
        link.client = -1;
    }

    void Loop()
    {
        std::vector<char> buffer(65536);
        while (!stop_) {
            if (freeze_.exchange(false)) {
                for (Link& link : links_)
                    link.frozen = true;
            }
            if (drop_.exchange(false)) {
                for (Link& link : links_)
                    Close(link);
                links_.clear();
            }
            // What to watch: the listener, and each live end we read from.
            std::vector<pollfd> fds = {{listener_, POLLIN, 0}};
            std::vector<std::pair<size_t, bool>> owners; // link index, server side
            for (size_t i = 0; i < links_.size(); ++i) {
                const Link& link = links_[i];
                if (link.frozen || link.mode == Mode::Deaf)
                    continue;
                fds.push_back({link.client, POLLIN, 0});
                owners.emplace_back(i, false);
                if (link.server >= 0) {
                    fds.push_back({link.server, POLLIN, 0});
                    owners.emplace_back(i, true);
                }
            }
            if (::poll(fds.data(), fds.size(), 50) <= 0)
                continue;
            if (fds[0].revents & POLLIN)
                Accept();
            for (size_t k = 1; k < fds.size(); ++k) {
                if ((fds[k].revents & (POLLIN | POLLHUP | POLLERR)) == 0)
                    continue;
                Link& link = links_[owners[k - 1].first];
                if (link.client < 0)
                    continue;
                const bool fromServer = owners[k - 1].second;
                const ssize_t n = ::recv(fds[k].fd, buffer.data(), buffer.size(), 0);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0) {
                    Close(link);
                    continue;
                }
                if (link.mode == Mode::Mute)
                    continue;
                size_t pass = size_t(n);
                if (!fromServer && link.cutAfter > 0) {
                    pass = std::min(pass, link.cutAfter - std::min(link.cutAfter, link.fromClient));
                    link.fromClient += size_t(n);
                    if (link.fromClient >= link.cutAfter) {
                        link.mode = Mode::Mute;
                        ++cut_;
                    }
                }
                const int to = fromServer ? link.client : link.server;
                if (pass > 0 && !WriteAll(to, buffer.data(), pass))
                    Close(link);
            }
            std::erase_if(links_, [](const Link& link) { return link.client < 0; });
        }
    }

    void Accept()
    {
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            return;
        ++accepted_;
        const Mode mode = mode_;
        Link link{client, -1, mode, false, cutAfter_};
        if (mode == Mode::Forward) {
            link.server = Connect(target_);
            if (link.server < 0) {
                ::close(client);
                return;
            }
        }
        links_.push_back(link);
    }

    std::string path_;
    std::string target_;
    std::atomic<Mode> mode_;
    std::atomic<size_t> cutAfter_{0};
    std::atomic<bool> freeze_{false};
    std::atomic<bool> drop_{false};
    std::atomic<bool> stop_{false};
    std::atomic<int> accepted_{0};
    std::atomic<int> cut_{0};
    int listener_ = -1;
    std::vector<Link> links_; // the thread's own
    std::thread thread_;
};

} // namespace orv::e2e
