#pragma once

// A small HTTP/1.1 origin on 127.0.0.1 for the curl runner and Send tests. Each accepted connection gets one
// request read (head, then a Content-Length body; "Expect: 100-continue" answered with an interim 100) and
// one scripted reply. Everything is bounded by poll time-outs and a stop flag.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class LoopbackOrigin {
public:
    struct Received {
        std::string head;
        std::string body;
    };
    // The raw reply bytes for a request; delayMs holds the reply back (a slow origin).
    struct Reply {
        std::string bytes;
        int delayMs = 0;
    };
    using Handler = std::function<Reply(const Received&)>;

    explicit LoopbackOrigin(Handler handler) : handler_(std::move(handler)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(fd_, 16);
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~LoopbackOrigin() {
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }

    int port() const { return port_; }
    std::string url(const std::string& path = "/") const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    std::vector<Received> received() const {
        std::lock_guard lock(mutex_);
        return received_;
    }

    static std::string response(int status, const std::string& reason,
                                const std::vector<std::pair<std::string, std::string>>& headers,
                                const std::string& body) {
        std::string out = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
        for (const auto& [name, value] : headers)
            out += name + ": " + value + "\r\n";
        out += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        return out;
    }

private:
    void serve() {
        for (int rounds = 0; rounds < 100000 && !stop_; ++rounds) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const int client = ::accept(fd_, nullptr, nullptr);
            if (client < 0)
                continue;
            handle(client);
            ::close(client);
        }
    }

    // Reads until pred holds or 5 s pass.
    bool readUntil(int client, std::string& data, const std::function<bool()>& pred) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!pred()) {
            if (std::chrono::steady_clock::now() > deadline || stop_)
                return false;
            pollfd p{client, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            char buf[65536];
            const ssize_t n = ::recv(client, buf, sizeof buf, 0);
            if (n <= 0)
                return false;
            data.append(buf, static_cast<size_t>(n));
        }
        return true;
    }

    static std::string lower(std::string s) {
        for (char& c : s)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    }

    void handle(int client) {
        std::string data;
        if (!readUntil(client, data, [&] { return data.find("\r\n\r\n") != std::string::npos; }))
            return;
        const size_t end = data.find("\r\n\r\n");
        Received request{data.substr(0, end), {}};
        const std::string head = lower(request.head);
        size_t length = 0;
        if (const size_t at = head.find("\r\ncontent-length:"); at != std::string::npos)
            length = std::stoul(head.substr(at + 17));
        if (head.find("\r\nexpect: 100-continue") != std::string::npos) {
            const std::string interim = "HTTP/1.1 100 Continue\r\n\r\n";
            ::send(client, interim.data(), interim.size(), MSG_NOSIGNAL);
        }
        std::string rest = data.substr(end + 4);
        readUntil(client, rest, [&] { return rest.size() >= length; });
        request.body = rest.substr(0, length);
        {
            std::lock_guard lock(mutex_);
            received_.push_back(request);
        }
        const Reply reply = handler_(request);
        for (int waited = 0; waited < reply.delayMs && !stop_; waited += 20)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ::send(client, reply.bytes.data(), reply.bytes.size(), MSG_NOSIGNAL);
    }

    Handler handler_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<Received> received_;
    std::thread thread_;
};
