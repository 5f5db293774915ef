// The clients a bench drives the app with, and the origin they reach through it, in a process of their own
// (bench_appload marker-client): what they spend sending, answering, reading and pacing is theirs, so the
// app's process CPU time and wakeups count only the app.
#pragma once

#include <QProcess>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace ostrevo::bench {

class MarkerClient {
public:
    MarkerClient() = default;
    ~MarkerClient();
    MarkerClient(const MarkerClient&) = delete;
    MarkerClient& operator=(const MarkerClient&) = delete;

    // Starts the client process (this program, run as marker-client) and waits for its origin to listen;
    // false when it did not start.
    bool start();
    // The port of the client process's origin: a loopback keep-alive origin answering every GET with the
    // same 1 KiB body (KeepAliveOrigin.h).
    std::uint16_t originPort() const { return originPort_; }

    // One GET of path on a connection of its own through the proxy to host:originPort. The answer comes
    // later: see answered(). Untold (told false), the client sends it and writes nothing back.
    void sendMarker(std::uint16_t proxyPort, std::uint16_t originPort, const std::string& host,
                    const std::string& path = "/marker", bool told = true);
    // count untold markers as above, gapMs apart, paced by the client: the app's process is woken by
    // nothing of the bench's meanwhile.
    void sendMarkersUntold(std::uint16_t proxyPort, std::uint16_t originPort, int count, int gapMs);
    // A PacedLoad of rate requests a second for seconds over connections; answered() once it is over.
    void sendLoad(std::uint16_t proxyPort, std::uint16_t originPort, int rate, double seconds, int connections);

    // Whether the client has answered what was sent last (read from its output as the event loop delivers
    // it). For a marker: when it was sent; for a load: the requests done and failed.
    bool answered();
    std::chrono::steady_clock::time_point markerSentAt() const { return sentAt_; }
    long loadDone() const { return loadDone_; }
    long loadFailed() const { return loadFailed_; }

private:
    void send(const std::string& line);

    QProcess process_;
    std::uint16_t originPort_ = 0;
    bool waiting_ = false;
    std::chrono::steady_clock::time_point sentAt_{};
    long loadDone_ = 0;
    long loadFailed_ = 0;
};

// The client process itself: reads one command a line from stdin, answers each on stdout when it is done.
int runMarkerClient();

} // namespace ostrevo::bench
