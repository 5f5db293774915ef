// What the benches that drive the whole app share: a paced keep-alive load, single requests, the process's
// CPU time, and the app itself with its window shown, its proxy started and filled through its own engine.
#pragma once

#include "MarkerClient.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include <QtGlobal>

class AppServices;
class ContentView;
class PanelRegistry;
class ProxyManager;
class TrafficTableModel;

namespace ostrevo::bench {

using Clock = std::chrono::steady_clock;

constexpr int kLoadConnections = 32;

// Paced keep-alive clients: connection i sends its k-th request at start + (i + k * connections) / rate, or
// at once when late, so the total never runs ahead of the rate and catches up after a slow moment.
struct PacedLoad {
    std::atomic<long> done{0};
    std::atomic<long> failed{0};
    double seconds = 0;

    void run(std::uint16_t proxyPort, std::uint16_t originPort, int rate, double duration,
             int connections = kLoadConnections);
};

// One GET of path on a connection of its own through the proxy to host:originPort, answered; the time it
// was sent.
Clock::time_point sendMarker(std::uint16_t proxyPort, std::uint16_t originPort,
                             const std::string& host = "127.0.0.1", const std::string& path = "/marker");

// "<prefix><name> <value> <unit>", whole numbers from 100 up.
void report(const std::string& prefix, const std::string& name, double value, const char* unit);
// CPU time of the calling thread, and of the whole process.
double threadCpuMs();
double processCpuMs();
// Runs the main thread's events for ms.
void runEventsFor(int ms);
// Runs the main thread's events until done says so or capMs passed; the milliseconds it took. done is
// checked each time the loop is about to sleep, and every fallbackMs besides (0: never) for what another
// thread sets without posting an event.
double runEventsUntil(const std::function<bool()>& done, qint64 capMs, int fallbackMs = 20);

// The app as a user has it: services, the main window's content shown, the proxy started.
class ShownApp {
public:
    ShownApp();
    ~ShownApp();
    // False (with the reason on stderr) when the proxy or the client process did not start.
    bool start();
    // Sends exchanges at 25,000 a second through the proxy until the table shows every one answered; the
    // seconds it took.
    double fill(long exchanges);
    // Quits as the app does: the window first, then every service.
    void closeWindow();
    void quit();

    AppServices& services() { return *services_; }
    ProxyManager& proxy();
    ContentView& content() { return *content_; }
    TrafficTableModel& table();
    // The origin the exchanges go to, in the client process: its work is not the app's.
    std::uint16_t originPort() const { return client_.originPort(); }
    long failed() const { return failed_; }
    // The CPU time of the app's own work: the process's (the origin and the clients are in another).
    double appCpuMs() const;

    // One request on a connection of its own from the client process, sent after atSend ran: from sending
    // until the table shows one more row.
    double newExchangeShown(const std::function<void()>& atSend = {}, const std::string& host = "127.0.0.1");
    // One request as above, its answer not waited for: runs events until the table shows one more row. The
    // client tells nothing back, so the main thread is woken only by the app's own work.
    void newExchangeUntold();
    // count requests as above, gapMs apart, paced by the client process: runs events until the table shows
    // count more rows, with no timer of its own. eachShown (if given) runs as each new row is seen.
    void newExchangesUntold(int count, int gapMs, const std::function<void()>& eachShown = {});
    // A PacedLoad to the origin from the client process, the main thread's events running until it is over;
    // the requests done and failed.
    std::pair<long, long> pacedLoad(int rate, double seconds, int connections);

private:
    MarkerClient client_;
    std::unique_ptr<AppServices> services_;
    std::unique_ptr<PanelRegistry> panels_;
    std::unique_ptr<ContentView> content_;
    long failed_ = 0;
};

} // namespace ostrevo::bench
