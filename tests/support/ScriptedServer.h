// A print server that answers every request the same way, for end-to-end
// tests: once a request has come, it sends its answer, all at once or
// one byte at a time at a pace, and then, if the script says so, a piece
// repeated without end as fast as the client takes it, or it closes the
// connection. What the client sends is read and dropped. It listens on a
// Unix socket or on a TCP port of 127.0.0.1. Its one thread polls with a
// short timeout and ends with the object; nothing here waits without bound.
#pragma once

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace orv::e2e {

class ScriptedServer {
public:
    struct Script {
        std::string answer; // sent once a request has come
        int msPerByte = 0;  // 0: all at once
        std::string repeat; // not empty: sent after the answer again and again
        bool close = false; // the connection is closed once the answer is sent
    };

    // Listens on the Unix socket `path`.
    ScriptedServer(const std::string& path, Script script) : script_(std::move(script))
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (path.size() >= sizeof address.sun_path)
            return;
        path.copy(address.sun_path, path.size());
        ::unlink(path.c_str());
        Listen(AF_UNIX, reinterpret_cast<sockaddr*>(&address), sizeof address);
        path_ = path;
    }
    // Listens on 127.0.0.1, on a port of the system's choosing (Port()).
    explicit ScriptedServer(Script script) : script_(std::move(script))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        Listen(AF_INET, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t size = sizeof address;
        if (listener_ >= 0 && ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) == 0)
            port_ = ntohs(address.sin_port);
    }

    ~ScriptedServer()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        for (const Client& client : clients_)
            ::close(client.fd);
        if (listener_ >= 0)
            ::close(listener_);
        if (!path_.empty())
            ::unlink(path_.c_str());
    }

    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    bool Listening() const { return listener_ >= 0; }
    int Port() const { return port_; }
    // Connections accepted so far.
    int Accepted() const { return accepted_; }
    // Bytes of answers sent so far.
    long long Sent() const { return sent_; }

private:
    using Clock = std::chrono::steady_clock;

    struct Client {
        int fd;
        std::string head; // the request so far
        bool answering = false;
        size_t offset = 0; // into the answer, then into the repeated piece
        bool repeating = false;
        Clock::time_point next{};
    };

    void Listen(int family, const sockaddr* address, socklen_t size)
    {
        const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return;
        if (::bind(fd, address, size) != 0 || ::listen(fd, 64) != 0) {
            ::close(fd);
            return;
        }
        listener_ = fd;
        thread_ = std::thread([this] { Loop(); });
    }

    // Whether `request` holds a whole request: its head, and the body its
    // Content-Length announces (a body sent in chunks is not waited for).
    static bool RequestCame(const std::string& request)
    {
        const size_t end = request.find("\r\n\r\n");
        if (end == std::string::npos)
            return false;
        const std::string head = request.substr(0, end);
        const size_t length = head.find("Content-Length: ");
        const size_t body = length == std::string::npos ? 0 : std::stoul(head.substr(length + 16));
        return request.size() >= end + 4 + body;
    }

    // What the client is to get now, if anything: the next byte when paced.
    std::string_view Due(const Client& client, Clock::time_point now) const
    {
        if (!client.answering)
            return {};
        if (!client.repeating) {
            std::string_view rest = std::string_view(script_.answer).substr(client.offset);
            if (script_.msPerByte > 0)
                return now >= client.next ? rest.substr(0, 1) : std::string_view();
            return rest;
        }
        return std::string_view(repeated_).substr(client.offset % script_.repeat.size());
    }

    void Loop()
    {
        if (!script_.repeat.empty()) {
            while (repeated_.size() < 65536)
                repeated_ += script_.repeat;
            repeated_.resize(repeated_.size() - repeated_.size() % script_.repeat.size());
        }
        std::vector<char> buffer(65536);
        while (!stop_) {
            const Clock::time_point now = Clock::now();
            std::vector<pollfd> fds = {{listener_, POLLIN, 0}};
            for (const Client& client : clients_) {
                const short events = POLLIN | (Due(client, now).empty() ? 0 : POLLOUT);
                fds.push_back({client.fd, events, 0});
            }
            if (::poll(fds.data(), fds.size(), 20) < 0)
                continue;
            if (fds[0].revents & POLLIN) {
                const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0) {
                    ++accepted_;
                    clients_.push_back(Client{fd, {}});
                }
            }
            for (size_t k = 1; k < fds.size(); ++k) {
                Client& client = clients_[k - 1];
                if (fds[k].revents & (POLLIN | POLLHUP | POLLERR)) {
                    const ssize_t n = ::recv(client.fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
                    if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
                        ::close(client.fd);
                        client.fd = -1;
                        continue;
                    }
                    if (n > 0 && !client.answering) {
                        client.head.append(buffer.data(), size_t(n));
                        if (RequestCame(client.head)) {
                            client.answering = true;
                            client.next = Clock::now();
                        }
                    }
                }
                if (fds[k].revents & POLLOUT)
                    Send(client);
            }
            std::erase_if(clients_, [](const Client& client) { return client.fd < 0; });
        }
    }

    void Send(Client& client)
    {
        const std::string_view due = Due(client, Clock::now());
        if (due.empty())
            return;
        const ssize_t n = ::send(client.fd, due.data(), due.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n <= 0)
            return;
        sent_ += n;
        client.offset += size_t(n);
        client.next = Clock::now() + std::chrono::milliseconds(script_.msPerByte);
        if (!client.repeating && client.offset >= script_.answer.size()) {
            client.offset = 0;
            if (!script_.repeat.empty()) {
                client.repeating = true;
            } else if (script_.close) {
                ::close(client.fd);
                client.fd = -1;
            } else {
                // Ready for the next request on the same connection.
                client.answering = false;
                client.head.clear();
            }
        }
    }

    Script script_;
    std::string repeated_; // the repeated piece, many times over
    std::string path_;
    int port_ = 0;
    int listener_ = -1;
    std::atomic<bool> stop_{false};
    std::atomic<int> accepted_{0};
    std::atomic<long long> sent_{0};
    std::vector<Client> clients_; // the thread's own
    std::thread thread_;
};

} // namespace orv::e2e
