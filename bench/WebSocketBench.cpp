// WebSocket capture figures: echo round trips of 1 KiB messages, direct, through an nginx reverse proxy
// (when nginx is installed) and through the engine with capture, and one poll step (ostrevo_get_ws_frames
// plus the application's strict read) over 5,000 frames of 1 KiB.
// ws_generator_headroom checks that the clients and the origin alone outrun both proxies (1.5 or more: the
// engine-to-nginx ratio then compares proxies rather than the load's limit). The ratio is the one
// bench/proxy-vs-nginx.sh prints as ws_echo_engine_vs_nginx_ws_proxy. Nothing is pinned here: the engine's
// threads confined to two CPUs beside this process's own load relayed a third of what they do unconfined.
#include "WebSocket/WebSocketSessionManager.h"
#include "WebSocket/WsSessionSnapshot.h"
#include "ostrevo_core.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

std::uint16_t freePort() {
    asio::io_context io;
    tcp::acceptor a(io, {asio::ip::make_address("127.0.0.1"), 0});
    return a.local_endpoint().port();
}

// nginx as a WebSocket reverse proxy in front of the origin; port stays 0 when nginx is not installed or did
// not start. Not a daemon: it stays in this process's session, so that where the
// scheduler shares CPU time between sessions it gets the same share as the engine in here.
class NginxHop {
public:
    NginxHop(const std::filesystem::path& dir, std::uint16_t originPort) {
        if (std::system("command -v nginx >/dev/null 2>&1") != 0)
            return;
        const std::uint16_t listen = freePort();
        const std::string d = dir.string();
        std::ofstream(dir / "nginx.conf")
            << "worker_processes 4;\npid " << d << "/nginx.pid;\nerror_log " << d << "/nginx.err warn;\n"
            << "events { worker_connections 4096; }\nhttp {\n    access_log off;\n"
            << "    client_body_temp_path " << d << "/body; proxy_temp_path " << d << "/proxy;\n"
            << "    fastcgi_temp_path " << d << "/fcgi; uwsgi_temp_path " << d << "/uwsgi; scgi_temp_path " << d
            << "/scgi;\n    server {\n        listen 127.0.0.1:" << listen << ";\n"
            << "        location / {\n            proxy_pass http://127.0.0.1:" << originPort << ";\n"
            << "            proxy_http_version 1.1; proxy_read_timeout 1h;\n"
            << "            proxy_set_header Upgrade $http_upgrade; proxy_set_header Connection \"upgrade\";\n"
            << "        }\n    }\n}\n";
        const std::string command = "nginx -p " + d + " -c " + d + "/nginx.conf -g 'daemon off;' &";
        if (std::system(command.c_str()) != 0)
            return;
        for (int attempt = 0; attempt < 100; ++attempt) {
            asio::io_context io;
            tcp::socket probe(io);
            beast::error_code ec;
            probe.connect({asio::ip::make_address("127.0.0.1"), listen}, ec);
            std::ifstream pidFile(dir / "nginx.pid");
            if (!ec && (pidFile >> pid_) && pid_ > 0) {
                port = listen;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    // Ends nginx before the folder goes, as it is started in the background with the process's output.
    ~NginxHop() {
        if (pid_ > 0)
            ::kill(pid_, SIGTERM);
    }
    NginxHop(const NginxHop&) = delete;
    NginxHop& operator=(const NginxHop&) = delete;

    std::uint16_t port = 0;

private:
    pid_t pid_ = 0;
};

// Echoes every message; one thread per connection.
class EchoOrigin {
public:
    EchoOrigin() {
        acceptor_.open(tcp::v4());
        acceptor_.bind({asio::ip::make_address("127.0.0.1"), 0});
        acceptor_.listen();
        port = acceptor_.local_endpoint().port();
        accept_ = std::thread([this] {
            for (;;) {
                auto socket = std::make_shared<tcp::socket>(io_);
                beast::error_code ec;
                acceptor_.accept(*socket, ec);
                if (ec)
                    return;
                std::lock_guard lock(mutex_);
                sessions_.emplace_back([socket] {
                    beast::error_code ec;
                    websocket::stream<tcp::socket&> ws(*socket);
                    ws.accept(ec);
                    beast::flat_buffer buffer;
                    while (!ec) {
                        ws.read(buffer, ec);
                        if (!ec) {
                            ws.text(ws.got_text());
                            ws.write(buffer.data(), ec);
                        }
                        buffer.consume(buffer.size());
                    }
                });
            }
        });
    }
    ~EchoOrigin() {
        ::shutdown(acceptor_.native_handle(), SHUT_RDWR);
        beast::error_code ec;
        acceptor_.close(ec);
        accept_.join();
        for (auto& t : sessions_)
            t.join();
    }
    std::uint16_t port = 0;

private:
    asio::io_context io_;
    tcp::acceptor acceptor_{io_};
    std::thread accept_;
    std::mutex mutex_;
    std::vector<std::thread> sessions_;
};

// Round trips per second of one client for the given time; target is origin-form or absolute-form.
// With tunnel set, the connection first asks the proxy for a CONNECT tunnel to host; without interception
// rules that tunnel is blind, so it shows what relaying alone costs.
double roundTrips(std::uint16_t connectPort, const std::string& host, const std::string& target,
                  double seconds, bool tunnel = false) {
    asio::io_context io;
    tcp::socket socket(io);
    socket.connect({asio::ip::make_address("127.0.0.1"), connectPort});
    socket.set_option(tcp::no_delay(true));
    if (tunnel) {
        asio::write(socket, asio::buffer("CONNECT " + host + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n"));
        std::string head;
        asio::read_until(socket, asio::dynamic_buffer(head), "\r\n\r\n");
        if (head.rfind("HTTP/1.1 200", 0) != 0)
            throw std::runtime_error("CONNECT refused");
    }
    websocket::stream<tcp::socket&> ws(socket);
    ws.handshake(host, target);
    const std::string message(1024, 'm');
    beast::flat_buffer buffer;
    const auto echo = [&] {
        ws.write(asio::buffer(message));
        ws.read(buffer);
        buffer.consume(buffer.size());
    };
    // The first second is warm-up, not counted: the engine's work for each new connection (naming its
    // program among this machine's processes) is not relaying.
    for (const auto warm = Clock::now() + std::chrono::seconds(1); Clock::now() < warm;)
        echo();
    long count = 0;
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
        echo();
        ++count;
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    ws.close(websocket::close_code::normal);
    return count / elapsed;
}

} // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
    const auto dir =
        std::filesystem::temp_directory_path() / ("ostrevo-wsbench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // nginx workers started by root read and write here as an unprivileged user.
    std::filesystem::permissions(dir, std::filesystem::perms::all & ~std::filesystem::perms::group_write &
                                          ~std::filesystem::perms::others_write);
    ::setenv("OSTREVO_PORT", "0", 1);
    ::setenv("OSTREVO_DATA_DIR", dir.c_str(), 1);
    ostrevo_set_ssl_mitm_rules_path((dir / "ssl_mitm_rules.json").c_str());
    if (ostrevo_init(9090) != OSTREVO_OK || ostrevo_start() != OSTREVO_OK) {
        std::fprintf(stderr, "engine did not start\n");
        return 1;
    }
    EchoOrigin origin;
    NginxHop nginx(dir, origin.port);
    const std::uint16_t proxy = ostrevo_get_port();
    const std::string host = "127.0.0.1:" + std::to_string(origin.port);

    // 32 clients at once, as the HTTP throughput figure is taken; alternating rounds, so a shared machine's
    // changing load falls on both alike; the best of each counts.
    const auto together = [&](std::uint16_t port, const std::string& target, bool tunnel = false) {
        std::vector<double> rates(32);
        std::vector<std::thread> clients;
        for (std::size_t i = 0; i < rates.size(); ++i)
            clients.emplace_back([&, i] { rates[i] = roundTrips(port, host, target, seconds / 3, tunnel); });
        for (auto& c : clients)
            c.join();
        double sum = 0;
        for (double r : rates)
            sum += r;
        return sum;
    };
    double direct = 0, viaNginx = 0, proxied = 0, tunnelled = 0;
    for (int round = 0; round < 3; ++round) {
        direct = std::max(direct, together(origin.port, "/echo"));
        if (nginx.port)
            viaNginx = std::max(viaNginx, together(nginx.port, "/echo"));
        proxied = std::max(proxied, together(proxy, "http://" + host + "/echo"));
        tunnelled = std::max(tunnelled, together(proxy, "/echo", true));
    }
    std::printf("load_average %.2f\n", [] {
        double avg = 0;
        std::ifstream("/proc/loadavg") >> avg;
        return avg;
    }());
    std::printf("ws_round_trips_direct %.0f msg/s\n", direct);
    if (nginx.port)
        std::printf("ws_round_trips_nginx_ws_proxy %.0f msg/s\n", viaNginx);
    else
        std::printf("ws_round_trips_nginx_ws_proxy skipped (nginx is not installed: bench/install-bench-deps.sh)\n");
    std::printf("ws_round_trips_proxied %.0f msg/s\n", proxied);
    std::printf("ws_round_trips_blind_tunnel %.0f msg/s\n", tunnelled);
    std::printf("ws_round_trip_ratio %.1f %%\n", 100.0 * proxied / direct);
    std::printf("ws_blind_tunnel_ratio %.1f %%\n", 100.0 * tunnelled / direct);
    if (nginx.port)
        std::printf("ws_echo_engine_vs_nginx_ws_proxy %.2f x nginx_ws_proxy\n", proxied / viaNginx);
    const double fastest = std::max({viaNginx, proxied, tunnelled});
    const double headroom = fastest > 0 ? direct / fastest : 0;
    std::printf("ws_generator_headroom %.2f x fastest proxy (%s)\n", headroom,
                headroom >= 1.5 ? "proxy-bound" : "NOT proxy-bound: under 1.5");
    ostrevo_clear_traffic();

    // A connection holding 5,000 frames of 1 KiB: 2,500 messages echoed.
    {
        asio::io_context io;
        tcp::socket socket(io);
        socket.connect({asio::ip::make_address("127.0.0.1"), proxy});
        websocket::stream<tcp::socket&> ws(socket);
        ws.handshake(host, "http://" + host + "/held");
        const std::string message(1024, 'h');
        beast::flat_buffer buffer;
        for (int i = 0; i < 2500; ++i) {
            ws.write(asio::buffer(message));
            ws.read(buffer);
            buffer.consume(buffer.size());
        }
        // The last echo is recorded just after it is relayed: look again until it is there.
        std::string id;
        for (int attempt = 0; attempt < 50 && id.empty(); ++attempt) {
            for (int seq = 1; seq < 1000 && id.empty(); ++seq) {
                const std::string candidate = "e" + std::to_string(seq);
                if (char* text = ostrevo_get_ws_frames(candidate.c_str())) {
                    if (std::string_view(text).find("\"frame_count\":5000") != std::string_view::npos)
                        id = candidate;
                    ostrevo_free_string(text);
                }
            }
            if (id.empty())
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (id.empty()) {
            std::fprintf(stderr, "the held connection was not found\n");
            return 1;
        }
        // The whole step as the poller takes it, and its two halves, so that a slow step shows which side to
        // look at.
        std::vector<double> ms, callMs, readMs;
        QList<WsFrame> previous; // as the poller keeps the last snapshot on screen
        for (int i = 0; i < 21; ++i) {
            auto start = Clock::now();
            const auto snapshot =
                WebSocketSessionManager::fetchSnapshot(QByteArray::fromStdString(id), previous);
            ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            if (!snapshot || snapshot->frames.size() != 5000) {
                std::fprintf(stderr, "unexpected snapshot\n");
                return 1;
            }
            start = Clock::now();
            char* text = ostrevo_get_ws_frames(id.c_str());
            const auto called = Clock::now();
            const auto again =
                WsSessionSnapshot::read(QByteArray::fromRawData(text, std::strlen(text)), snapshot->frames);
            previous = snapshot->frames;
            const auto read = Clock::now();
            ostrevo_free_string(text);
            callMs.push_back(std::chrono::duration<double, std::milli>(called - start).count());
            readMs.push_back(std::chrono::duration<double, std::milli>(read - called).count());
        }
        const auto median = [](std::vector<double>& v) {
            std::sort(v.begin(), v.end());
            return v[v.size() / 2];
        };
        // The first step has no earlier frames to share payloads with.
        std::printf("ws_poll_first_step %.2f ms\n", ms.front());
        std::printf("ws_poll_step_5000_frames %.2f ms\n", median(ms));
        std::printf("ws_poll_step_call %.2f ms\n", median(callMs));
        std::printf("ws_poll_step_read %.2f ms\n", median(readMs));
        ws.close(websocket::close_code::normal);
    }
    ostrevo_stop();
    std::filesystem::remove_all(dir);
    return 0;
}
