// Breakpoint rule matching as the app calls it for every visible row: median time of
// ostrevo_breakpoint_rule_matching_entry_id over 20 rules that all miss, so each call walks them all.
// Prints "<name> <value> <unit>" lines.
#include "ostrevo_core.h"

#include <boost/asio.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

std::string rule(int i, const std::string& urlPattern) {
    return R"({"id":"r)" + std::to_string(i) + R"(","name":"rule )" + std::to_string(i) +
           R"(","is_enabled":true,"break_on_request":true,"break_on_response":true,"conditions":{"url_pattern":")" +
           urlPattern + R"(","method":"GET"}})";
}

// 20 patterns of the three kinds, none matching the recorded exchange.
std::vector<std::string> patterns(bool withRegex) {
    std::vector<std::string> out;
    for (int i = 0; out.size() < 20; ++i) {
        const auto n = std::to_string(i);
        out.push_back("checkout-" + n + ".example.test");
        if (out.size() < 20)
            out.push_back("https://*.shop" + n + ".test/v?/cart/*");
        if (out.size() < 20)
            out.push_back(withRegex ? R"(re:^https://pay)" + n + R"(\\.example\\.test/v[0-9]+/orders)"
                                    : "*/orders/" + n + "/*");
    }
    return out;
}

double medianMatchUs(const std::string& entryId) {
    for (int i = 0; i < 1000; ++i)
        ostrevo_free_string(ostrevo_breakpoint_rule_matching_entry_id(entryId.c_str()));
    std::vector<double> us;
    us.reserve(10000);
    for (int i = 0; i < 10000; ++i) {
        const auto t0 = Clock::now();
        char* answer = ostrevo_breakpoint_rule_matching_entry_id(entryId.c_str());
        const auto t1 = Clock::now();
        if (answer) {
            std::fprintf(stderr, "a rule matched: %s\n", answer);
            std::exit(1);
        }
        us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    std::sort(us.begin(), us.end());
    return us[us.size() / 2];
}

} // namespace

int main() {
    const auto dir =
        std::filesystem::temp_directory_path() / ("ostrevo-rule-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    ::setenv("OSTREVO_PORT", "0", 1);
    ::setenv("OSTREVO_DATA_DIR", dir.c_str(), 1);
    ostrevo_set_ssl_mitm_rules_path((dir / "ssl_mitm_rules.json").c_str());
    ostrevo_set_breakpoint_rules_path((dir / "breakpoint_rules.json").c_str());
    if (ostrevo_init(9090) != OSTREVO_OK || ostrevo_start() != OSTREVO_OK) {
        std::fprintf(stderr, "engine did not start\n");
        return 1;
    }

    // One recorded exchange: a request to a closed local port, answered 502 by the engine.
    {
        asio::io_context io;
        tcp::socket socket(io);
        socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), ostrevo_get_port()));
        const std::string request =
            "GET http://127.0.0.1:1/api/v1/catalog/items?id=42&locale=en-US HTTP/1.1\r\n"
            "Host: 127.0.0.1:1\r\nConnection: close\r\n\r\n";
        asio::write(socket, asio::buffer(request));
        boost::system::error_code ec;
        std::string sink(4096, '\0');
        while (!ec)
            socket.read_some(asio::buffer(sink), ec);
    }
    std::string entryId = "e1";
    for (int i = 0; i < 500; ++i) {
        if (char* entry = ostrevo_get_entry(entryId.c_str())) {
            ostrevo_free_string(entry);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    int next = 0;
    for (bool withRegex : {false, true}) {
        for (const auto& p : patterns(withRegex))
            ostrevo_add_breakpoint_rule(rule(next++, p).c_str());
        std::printf(withRegex ? "breakpoint_match_40_rules_with_re %.2f us\n"
                              : "breakpoint_match_20_rules_no_re %.2f us\n",
                    medianMatchUs(entryId));
    }
    // The figure asked for: 20 rules of substring, glob and re: patterns.
    for (int i = 0; i < 20; ++i)
        ostrevo_remove_breakpoint_rule(("r" + std::to_string(i)).c_str());
    std::printf("breakpoint_match_20_rules_mixed %.2f us\n", medianMatchUs(entryId));

    ostrevo_stop();
    std::filesystem::remove_all(dir);
    return 0;
}
