#include "MarkerClient.h"

#include "AppLoadKit.h"
#include "KeepAliveOrigin.h"

#include <QCoreApplication>

#include <cstdio>
#include <iostream>
#include <sstream>
#include <thread>

namespace ostrevo::bench {

MarkerClient::~MarkerClient() {
    if (process_.state() != QProcess::NotRunning) {
        process_.closeWriteChannel();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
}

bool MarkerClient::start() {
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(QCoreApplication::applicationFilePath(), {QStringLiteral("marker-client")});
    if (!process_.waitForStarted(-1)) {
        std::fprintf(stderr, "the marker client did not start: %s\n", qPrintable(process_.errorString()));
        return false;
    }
    while (!process_.canReadLine()) {
        if (!process_.waitForReadyRead(15000)) {
            std::fprintf(stderr, "the marker client's origin did not start\n");
            return false;
        }
    }
    std::istringstream line(process_.readLine().trimmed().toStdString());
    std::string kind;
    unsigned port = 0;
    line >> kind >> port;
    originPort_ = std::uint16_t(port);
    return kind == "origin" && originPort_ != 0;
}

void MarkerClient::send(const std::string& line) {
    waiting_ = true;
    process_.write(QByteArray::fromStdString(line + "\n"));
}

void MarkerClient::sendMarker(std::uint16_t proxyPort, std::uint16_t originPort, const std::string& host,
                              const std::string& path, bool told) {
    const std::string line = std::string(told ? "marker " : "marker-untold ") + std::to_string(proxyPort) + " " +
                             std::to_string(originPort) + " " + host + " " + path;
    if (told) {
        send(line);
        return;
    }
    process_.write(QByteArray::fromStdString(line + "\n"));
}

void MarkerClient::sendMarkersUntold(std::uint16_t proxyPort, std::uint16_t originPort, int count, int gapMs) {
    process_.write(QByteArray::fromStdString("markers-untold " + std::to_string(proxyPort) + " " +
                                             std::to_string(originPort) + " " + std::to_string(count) + " " +
                                             std::to_string(gapMs) + "\n"));
}

void MarkerClient::sendLoad(std::uint16_t proxyPort, std::uint16_t originPort, int rate, double seconds,
                            int connections) {
    send("load " + std::to_string(proxyPort) + " " + std::to_string(originPort) + " " + std::to_string(rate) +
         " " + std::to_string(seconds) + " " + std::to_string(connections));
}

bool MarkerClient::answered() {
    while (waiting_ && process_.canReadLine()) {
        std::istringstream line(process_.readLine().trimmed().toStdString());
        std::string kind;
        line >> kind;
        if (kind == "sent") {
            long long nanoseconds = 0;
            line >> nanoseconds;
            sentAt_ = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(nanoseconds));
            waiting_ = false;
        } else if (kind == "loaded") {
            line >> loadDone_ >> loadFailed_;
            waiting_ = false;
        }
    }
    return !waiting_ || process_.state() == QProcess::NotRunning;
}

int runMarkerClient() {
    const KeepAliveOrigin origin;
    std::printf("origin %u\n", unsigned(origin.port()));
    std::fflush(stdout);
    for (std::string text; std::getline(std::cin, text);) {
        std::istringstream line(text);
        std::string kind;
        unsigned proxyPort = 0;
        unsigned originPort = 0;
        line >> kind >> proxyPort >> originPort;
        if (kind == "marker" || kind == "marker-untold") {
            std::string host;
            std::string path;
            line >> host >> path;
            // steady_clock is the system's monotonic clock: the parent reads the same one.
            const auto sent = sendMarker(std::uint16_t(proxyPort), std::uint16_t(originPort), host, path);
            if (kind == "marker-untold")
                continue;
            std::printf("sent %lld\n", static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                                   sent.time_since_epoch())
                                                                   .count()));
        } else if (kind == "markers-untold") {
            int count = 0;
            int gapMs = 0;
            line >> count >> gapMs;
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < count; ++i) {
                std::this_thread::sleep_until(start + std::chrono::milliseconds(gapMs) * i);
                sendMarker(std::uint16_t(proxyPort), std::uint16_t(originPort));
            }
            continue;
        } else if (kind == "load") {
            int rate = 0;
            double seconds = 0;
            int connections = 0;
            line >> rate >> seconds >> connections;
            PacedLoad load;
            load.run(std::uint16_t(proxyPort), std::uint16_t(originPort), rate, seconds, connections);
            std::printf("loaded %ld %ld\n", load.done.load(), load.failed.load());
        }
        std::fflush(stdout);
    }
    return 0;
}

} // namespace ostrevo::bench
