// An engine on 127.0.0.1 with an ephemeral port and its own data folder, plus helpers to read its traffic.
#pragma once

#include "TestSupport.h"
#include "engine/Engine.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace ostrevo::test {

inline std::unique_ptr<core::Engine> startEngine(const std::filesystem::path& dir,
                                                 bool trustTestOrigin = true,
                                                 const std::string& peerAddressOverride = {}) {
    core::EngineConfig config;
    config.bindAddress = "127.0.0.1";
    config.portOverride = 0;
    config.dataDir = dir;
    config.peerAddressOverride = peerAddressOverride;
    if (trustTestOrigin)
        config.extraCaPem = TestPki::shared().caCertPem;
    auto engine = std::make_unique<core::Engine>(config);
    EXPECT_EQ(engine->setMitmRulesPath((dir / "ssl_mitm_rules.json").c_str()), OSTREVO_OK);
    EXPECT_EQ(engine->init(9090), OSTREVO_OK);
    EXPECT_EQ(engine->start(), OSTREVO_OK);
    EXPECT_FALSE(engine->startError().has_value()) << engine->startError().value_or("");
    EXPECT_NE(engine->port(), 0);
    return engine;
}

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = makeTempDir("engine");
        engine = startEngine(dir);
    }
    void TearDown() override {
        engine.reset();
        std::filesystem::remove_all(dir);
    }

    nlohmann::json snapshot() const { return nlohmann::json::parse(engine->filteredTraffic()); }

    // Waits for an entry whose request url ends with suffix and which satisfies done.
    nlohmann::json waitForEntry(
        const std::string& urlSuffix, const std::function<bool(const nlohmann::json&)>& done =
                                          [](const nlohmann::json& e) { return e.contains("duration_ms"); }) {
        nlohmann::json found;
        waitForSnapshot([this] { return engine->filteredTraffic(); },
                        [&](const nlohmann::json& list) {
                            for (const auto& e : list)
                                if (e["request"]["url"].get<std::string>().ends_with(urlSuffix) && done(e)) {
                                    found = e;
                                    return true;
                                }
                            return false;
                        });
        return found;
    }

    nlohmann::json fullEntry(const nlohmann::json& e) const {
        auto text = engine->entryJson(e["id"].get<std::string>());
        return text ? nlohmann::json::parse(*text) : nlohmann::json();
    }

    static std::string bodyOf(const nlohmann::json& message) {
        std::string out;
        for (const auto& b : message["body"])
            out += static_cast<char>(b.get<int>());
        return out;
    }

    std::filesystem::path dir;
    std::unique_ptr<core::Engine> engine;
};

} // namespace ostrevo::test
