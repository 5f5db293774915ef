#include "TestSupport.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

namespace ostrevo::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

nlohmann::json waitForSnapshot(const std::function<std::string()>& snapshot,
                               const std::function<bool(const nlohmann::json&)>& pred,
                               std::chrono::seconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    nlohmann::json last;
    while (true) {
        last = nlohmann::json::parse(snapshot());
        if (pred(last) || std::chrono::steady_clock::now() > end)
            return last;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool waitUntil(const std::function<bool()>& pred, std::chrono::seconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

namespace {
std::string checkMessage(const nlohmann::json& m, bool response) {
    if (!m.is_object())
        return "message is not an object";
    const auto str = [&](const char* k) { return m.contains(k) && m[k].is_string(); };
    if (response) {
        if (!m.contains("status_code") || !m["status_code"].is_number_integer() ||
            m["status_code"].get<std::int64_t>() < 0 || m["status_code"].get<std::int64_t>() > 65535)
            return "bad status_code";
        if (!str("status_text"))
            return "bad status_text";
    } else {
        for (const char* k : {"method", "url", "path"})
            if (!str(k))
                return std::string("bad ") + k;
    }
    if (!str("version"))
        return "bad version";
    if (!m.contains("headers") || !m["headers"].is_object())
        return "bad headers";
    for (const auto& [k, v] : m["headers"].items())
        if (!v.is_string())
            return "header " + k + " is not a string";
    if (!m.contains("body") || !m["body"].is_array())
        return "bad body";
    for (const auto& b : m["body"])
        if (!b.is_number_unsigned() || b.get<std::uint64_t>() > 255)
            return "body byte out of range";
    if (!m.contains("timestamp") || !m["timestamp"].is_number_unsigned())
        return "bad timestamp";
    return {};
}
} // namespace

int requestsFromClients(std::uint16_t proxyPort, const std::string& url, int clients, int each) {
    std::atomic<int> answered{0};
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&] {
            ProxyClient client(proxyPort);
            for (int i = 0; i < each; ++i) {
                const auto result = client.request("GET", url);
                if (result.ok && result.status == 200 && result.body == "hello world")
                    ++answered;
            }
        });
    }
    for (auto& t : threads)
        t.join();
    return answered.load();
}

std::string validateEntry(const nlohmann::json& e) {
    if (!e.is_object())
        return "entry is not an object";
    for (const char* k : {"id", "host", "scheme"})
        if (!e.contains(k) || !e[k].is_string())
            return std::string("bad ") + k;
    if (!e.contains("request"))
        return "no request";
    if (auto f = checkMessage(e["request"], false); !f.empty())
        return "request: " + f;
    if (e.contains("response"))
        if (auto f = checkMessage(e["response"], true); !f.empty())
            return "response: " + f;
    if (e.contains("duration_ms") && !e["duration_ms"].is_number_unsigned())
        return "bad duration_ms";
    if (e.contains("app_name") && !e["app_name"].is_string())
        return "bad app_name";
    for (const char* k : {"map_local", "is_websocket", "breakpoint_user_abort", "receiving"})
        if (e.contains(k) && !e[k].is_boolean())
            return std::string("bad ") + k;
    return {};
}

bool curlAvailable() {
#ifdef OSTREVO_CURL
    return std::filesystem::exists(OSTREVO_CURL);
#else
    return false;
#endif
}

std::string runCurl(const std::vector<std::string>& args, int* exitCode) {
#ifdef OSTREVO_CURL
    int out[2];
    if (pipe(out) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        std::vector<char*> argv;
        std::string prog = OSTREVO_CURL;
        argv.push_back(prog.data());
        std::vector<std::string> copy = args;
        for (auto& a : copy)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(prog.c_str(), argv.data());
        _exit(127);
    }
    close(out[1]);
    std::string result;
    char data[65536];
    ssize_t n;
    while ((n = read(out[0], data, sizeof data)) > 0)
        result.append(data, static_cast<std::size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (exitCode)
        *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
#else
    (void)args;
    if (exitCode)
        *exitCode = -1;
    return {};
#endif
}

std::filesystem::path makeTempDir(const std::string& tag) {
    static std::atomic<int> counter{0};
    auto dir = std::filesystem::temp_directory_path() /
               ("ostrevo-" + tag + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

} // namespace ostrevo::test
