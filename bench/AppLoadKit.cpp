#include "AppLoadKit.h"

#include "App/AppServices.h"
#include "App/AreaRegistration.h"
#include "App/PlatformServices.h"
#include "MainWindow/ContentView.h"
#include "Navigation/PanelRegistry.h"
#include "Platform/KeptUntilExit.h"
#include "Session/ProxyManager.h"
#include "TrafficList/Table/TrafficListTableView.h"
#include "TrafficList/Table/TrafficTableModel.h"
#include "TrafficList/TrafficListView.h"
#include "ostrevo_core.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <time.h>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace ostrevo::bench {

void PacedLoad::run(std::uint16_t proxyPort, std::uint16_t originPort, int rate, double duration,
                    int connections) {
    const auto start = Clock::now() + std::chrono::milliseconds(50);
    const auto end =
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(duration));
    const auto step = std::chrono::duration<double>(static_cast<double>(connections) / rate);
    std::vector<std::thread> threads;
    for (int i = 0; i < connections; ++i) {
        threads.emplace_back([&, i] {
            asio::io_context io;
            tcp::socket socket(io);
            boost::system::error_code ec;
            socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), proxyPort), ec);
            if (ec) {
                ++failed;
                return;
            }
            socket.set_option(tcp::no_delay(true));
            beast::flat_buffer buffer;
            const std::string origin = "127.0.0.1:" + std::to_string(originPort);
            for (long k = 0;; ++k) {
                const auto at =
                    start + std::chrono::duration_cast<Clock::duration>(
                                step * (static_cast<double>(i) / connections + static_cast<double>(k)));
                if (at >= end)
                    break;
                std::this_thread::sleep_until(at);
                const std::string request = "GET http://" + origin + "/items/" + std::to_string(i) + "-" +
                                            std::to_string(k) + " HTTP/1.1\r\nHost: " + origin +
                                            "\r\nUser-Agent: Mozilla/5.0 (X11; Linux x86_64)\r\n"
                                            "Accept: application/json\r\n\r\n";
                asio::write(socket, asio::buffer(request), ec);
                http::response_parser<http::string_body> parser;
                parser.body_limit(1 << 20);
                if (!ec)
                    http::read(socket, buffer, parser, ec);
                if (ec || parser.get().body().size() != 1024) {
                    ++failed;
                    return;
                }
                ++done;
            }
        });
    }
    for (auto& t : threads)
        t.join();
    seconds = std::chrono::duration<double>(std::min(Clock::now(), end) - start).count();
}

Clock::time_point sendMarker(std::uint16_t proxyPort, std::uint16_t originPort, const std::string& host,
                             const std::string& path) {
    asio::io_context io;
    tcp::socket socket(io);
    socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), proxyPort));
    const std::string origin = host + ":" + std::to_string(originPort);
    const std::string request = "GET http://" + origin + path + " HTTP/1.1\r\nHost: " + origin + "\r\n\r\n";
    const auto sent = Clock::now();
    asio::write(socket, asio::buffer(request));
    beast::flat_buffer buffer;
    http::response<http::string_body> response;
    boost::system::error_code ec;
    http::read(socket, buffer, response, ec);
    return sent;
}

void report(const std::string& prefix, const std::string& name, double value, const char* unit) {
    const bool whole = value >= 100 || value == 0 || std::strcmp(unit, "count") == 0;
    std::printf("%s%s %.*f %s\n", prefix.c_str(), name.c_str(), whole ? 0 : 1, value, unit);
}

double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double processCpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

void runEventsFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

double runEventsUntil(const std::function<bool()>& done, qint64 capMs, int fallbackMs) {
    QElapsedTimer clock;
    clock.start();
    if (done()) {
        return 0;
    }
    // Checked each time the loop is about to sleep, so a change made by an event is seen at once without
    // waking the main thread every millisecond (that polling would be counted as the app's CPU); the timer
    // only catches what another thread sets without posting an event, and the cap.
    QEventLoop loop;
    const auto check = [&] {
        if (done() || clock.elapsed() >= capMs)
            loop.quit();
    };
    QTimer fallback;
    fallback.setInterval(fallbackMs > 0 ? fallbackMs : int(std::min<qint64>(capMs, 1 << 30)));
    QObject::connect(&fallback, &QTimer::timeout, &loop, check);
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, &loop,
                     check);
    fallback.start();
    loop.exec();
    return double(clock.nsecsElapsed()) / 1e6;
}

ShownApp::ShownApp()
    : services_(std::make_unique<AppServices>(PlatformServices::forThisMachine())),
      panels_(std::make_unique<PanelRegistry>()) {
    services_->initialise();
    registerAreas(*services_, *panels_);
    content_ = std::make_unique<ContentView>(services_->mainWindowServices(*panels_));
    content_->resize(1600, 1000);
    content_->show();
    QCoreApplication::processEvents();
}

ShownApp::~ShownApp() {
    quit();
}

ProxyManager& ShownApp::proxy() {
    return services_->proxy();
}

TrafficTableModel& ShownApp::table() {
    return *content_->trafficListView()->table()->trafficModel();
}

bool ShownApp::start() {
    ProxyManager& proxy = services_->proxy();
    proxy.startProxy();
    QElapsedTimer clock;
    clock.start();
    while ((!proxy.isRunning() || proxy.isStarting() || ostrevo_get_port() == 0) && clock.elapsed() < 15000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (!proxy.isRunning()) {
        std::fprintf(stderr, "proxy did not start: %s\n", qPrintable(proxy.errorMessageText()));
        return false;
    }
    if (!client_.start())
        return false;
    runEventsFor(1500);
    return true;
}

double ShownApp::appCpuMs() const {
    return processCpuMs();
}

double ShownApp::fill(long exchanges) {
    // At a pace the app keeps up with, until the table shows every exchange answered.
    constexpr int kFillRate = 25000;
    ProxyManager& proxy = services_->proxy();
    const TrafficTableModel& shown = table();
    PacedLoad load;
    std::atomic<bool> loadDone{false};
    QElapsedTimer clock;
    clock.start();
    std::thread loader([&] {
        load.run(ostrevo_get_port(), originPort(), kFillRate, static_cast<double>(exchanges) / kFillRate);
        loadDone = true;
    });
    const auto caughtUp = [&] {
        const auto& entries = proxy.trafficStore().entries();
        if (!loadDone || shown.rowCount() < load.done.load() || entries.size() < load.done.load())
            return false;
        return std::all_of(entries.cbegin(), entries.cend(),
                           [](const TrafficRow& e) { return e.response.has_value(); });
    };
    while (!caughtUp() && clock.elapsed() < 1800 * 1000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    loader.join();
    failed_ += load.failed.load();
    return static_cast<double>(clock.elapsed()) / 1000.0;
}

void ShownApp::closeWindow() {
    if (content_) {
        content_->close();
        content_.reset();
        QCoreApplication::processEvents();
    }
}

void ShownApp::quit() {
    // As the app's own quit: the traffic list goes with the process.
    Platform::KeptUntilExit::begin();
    closeWindow();
    services_.reset();
}

double ShownApp::newExchangeShown(const std::function<void()>& atSend, const std::string& host) {
    const TrafficTableModel& shown = table();
    const int rowsBefore = shown.rowCount();
    if (atSend)
        atSend();
    client_.sendMarker(ostrevo_get_port(), originPort(), host);
    // The row and the client's answer both come as events of the main thread: no timer is needed.
    runEventsUntil([&] { return shown.rowCount() > rowsBefore; }, 300000, 0);
    const auto shownAt = Clock::now();
    runEventsUntil([&] { return client_.answered(); }, 300000, 0);
    return std::chrono::duration<double, std::milli>(shownAt - client_.markerSentAt()).count();
}

void ShownApp::newExchangeUntold() {
    const TrafficTableModel& shown = table();
    const int rowsBefore = shown.rowCount();
    client_.sendMarker(ostrevo_get_port(), originPort(), "127.0.0.1", "/marker", false);
    runEventsUntil([&] { return shown.rowCount() > rowsBefore; }, 300000, 0);
}

void ShownApp::newExchangesUntold(int count, int gapMs, const std::function<void()>& eachShown) {
    const TrafficTableModel& shown = table();
    const int rowsBefore = shown.rowCount();
    int seen = rowsBefore;
    client_.sendMarkersUntold(ostrevo_get_port(), originPort(), count, gapMs);
    runEventsUntil(
        [&] {
            const int rows = shown.rowCount();
            for (; seen < rows && eachShown; ++seen)
                eachShown();
            return rows >= rowsBefore + count;
        },
        300000 + qint64(count) * gapMs, 0);
}

std::pair<long, long> ShownApp::pacedLoad(int rate, double seconds, int connections) {
    client_.sendLoad(ostrevo_get_port(), originPort(), rate, seconds, connections);
    runEventsUntil([&] { return client_.answered(); }, 600000, 0);
    return {client_.loadDone(), client_.loadFailed()};
}

} // namespace ostrevo::bench
