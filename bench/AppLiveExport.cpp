#include "AppLiveExport.h"

#include "BenchSupport.h"
#include "Platform/FileDialogs.h"
#include "TrafficFiles/TrafficFilesMenu.h"
#include "TrafficFiles/TrafficFilesService.h"

#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <malloc.h>

namespace {

// Answers the save panel with one path; any alert is a failure of the export.
class AnsweringDialogs : public Platform::FileDialogs {
public:
    explicit AnsweringDialogs(QString path) : path_(std::move(path)) {}
    void runSavePanel(const Platform::SavePanelOptions&,
                      std::function<void(std::optional<QString>)> done) override {
        done(path_);
    }
    void runOpenPanel(const Platform::OpenPanelOptions&, std::function<void(QStringList)> done) override {
        done({});
    }
    void showAlert(const Platform::AlertOptions& options) override {
        alerts.push_back(options.messageText + QStringLiteral(": ") + options.informativeText);
    }
    std::vector<QString> alerts;

private:
    QString path_;
};

// Reads the exported file as it streams by: each response's content, its encoding applied, against the body.
class BodyCheck {
public:
    explicit BodyCheck(const std::function<QByteArray(const QString&)>& expected) : expected_(expected) {}
    long entries = 0;
    long differing = 0;
    bool failed = false;

    bool null() { return true; }
    bool boolean(bool) { return true; }
    bool number_integer(nlohmann::json::number_integer_t) { return true; }
    bool number_unsigned(nlohmann::json::number_unsigned_t) { return true; }
    bool number_float(nlohmann::json::number_float_t, const std::string&) { return true; }
    bool binary(nlohmann::json::binary_t&) { return true; }
    bool string(std::string& v) {
        // root / log / entries / item / request: the request's URL, read before its response.
        if (keys_.size() == 5 && keys_[1] == "entries" && keys_[3] == "request" && keys_[4] == "url")
            url_ = QString::fromStdString(v);
        if (inContent()) {
            if (keys_.back() == "encoding")
                base64_ = v == "base64";
            if (keys_.back() == "text")
                text_ = v;
        }
        return true;
    }
    bool start_object(std::size_t) {
        if (keys_.size() == 3 && keys_[1] == "entries") {
            text_.reset();
            base64_ = false;
        }
        keys_.emplace_back();
        return true;
    }
    bool start_array(std::size_t) {
        keys_.emplace_back();
        return true;
    }
    bool end_object() {
        keys_.pop_back();
        // An item of log.entries ends: its response's content was seen by now.
        if (keys_.size() == 3 && keys_[1] == "entries") {
            ++entries;
            const QByteArray text = text_ ? QByteArray::fromStdString(*text_) : QByteArray();
            const QByteArray want = expected_(url_);
            if (!want.isNull() && (base64_ ? QByteArray::fromBase64(text) : text) != want)
                ++differing;
        }
        return true;
    }
    bool end_array() {
        keys_.pop_back();
        return true;
    }
    bool key(std::string& k) {
        keys_.back() = k;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception&) {
        failed = true;
        return false;
    }

private:
    // Each open container's current key: the document, log, log.entries, an item, its response, its content.
    bool inContent() const {
        return keys_.size() == 6 && keys_[1] == "entries" && keys_[3] == "response" && keys_[4] == "content";
    }

    const std::function<QByteArray(const QString&)>& expected_;
    QString url_;
    std::vector<std::string> keys_;
    std::optional<std::string> text_;
    bool base64_ = false;
};

} // namespace

int measureLiveExport(TrafficFilesService& files, const QByteArray& expectedBody, const QString& folder) {
    return measureLiveExport(
        files, [expectedBody](const QString&) { return expectedBody; }, folder);
}

int measureLiveExport(TrafficFilesService& files,
                      const std::function<QByteArray(const QString& url)>& expectedBody,
                      const QString& folder) {
    const QString path = folder + QStringLiteral("/live-export.har");
    QFile::remove(path);
    AnsweringDialogs dialogs(path);
    TrafficFilesMenu menu(files, dialogs);
    QCoreApplication::processEvents();
    malloc_trim(0);
    const long before = ostrevo::bench::rssBytes();
    ostrevo::bench::RssPeak sampler(20);
    QElapsedTimer clock;
    clock.start();
    menu.exportTrafficFile(false);
    // The export (and, where it is a second step, the write) until no transfer runs.
    while ((files.runningTransfer() != TrafficFilesService::Transfer::none || !QFile::exists(path)) &&
           dialogs.alerts.empty() && clock.elapsed() < 1800 * 1000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    const long peak = sampler.finish();
    std::printf("live_export_transient_mb %.0f MB\n", static_cast<double>(peak - before) / (1 << 20));
    std::printf("live_export_ms %.0f ms\n", ms);
    std::fflush(stdout);
    for (const QString& alert : dialogs.alerts)
        std::fprintf(stderr, "export alert: %s\n", qPrintable(alert));

    std::ifstream in(path.toStdString(), std::ios::binary);
    BodyCheck check(expectedBody);
    nlohmann::json::sax_parse(in, &check);
    std::printf("live_export_entries %ld count\n", check.entries);
    std::printf("live_export_bodies_differing %ld count\n", check.differing);
    std::fflush(stdout);
    QFile::remove(path);
    return dialogs.alerts.empty() && !check.failed && check.differing == 0 && check.entries > 0 ? 0 : 1;
}
