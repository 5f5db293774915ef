// Rule sets the engine keeps for its pipeline: breakpoint rules and their file, Map Local bookkeeping.
#include "TestSupport.h"
#include "engine/Engine.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace ostrevo::test;
using nlohmann::json;

namespace {

std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::mutex deliveredMutex;
std::vector<std::string> delivered;

void rulesChanged(const char* text) {
    std::lock_guard lock(deliveredMutex);
    delivered.emplace_back(text);
}

TEST(BreakpointRules, BothKeyFormsAreReadAndTheEngineFormIsWrittenAndDelivered) {
    const auto dir = makeTempDir("bp");
    const auto path = dir / "breakpoint_rules.json";
    ostrevo::core::Engine engine;
    ASSERT_EQ(engine.setBreakpointRulesPath(path.c_str()), OSTREVO_OK);
    EXPECT_EQ(engine.allBreakpointRules(), "[]");
    engine.setRulesChangedCallback(rulesChanged);

    const char* appForm =
        R"({"id":"A","name":"POST /graphql · request","isEnabled":true,"breakOnRequest":true,)"
        R"("breakOnResponse":false,"conditions":{"urlPattern":"https://api.example.test/graphql",)"
        R"("method":"POST","statusCode":null,"bodyPattern":"\"operationName\":\"GetUser\""}})";
    const char* engineForm =
        R"({"id":"B","name":"host","is_enabled":false,"break_on_request":false,)"
        R"("break_on_response":true,"conditions":{"host":"api.example.test","status_code":500}})";
    EXPECT_EQ(engine.addBreakpointRule(appForm), OSTREVO_OK);
    EXPECT_EQ(engine.addBreakpointRule(engineForm), OSTREVO_OK);
    const std::string expected =
        R"([{"id":"A","name":"POST /graphql · request","is_enabled":true,"break_on_request":true,)"
        R"("break_on_response":false,"conditions":{"url_pattern":"https://api.example.test/graphql","method":"POST",)"
        R"("body_pattern":"\"operationName\":\"GetUser\""}},{"id":"B","name":"host","is_enabled":false,)"
        R"("break_on_request":false,"break_on_response":true,"conditions":{"host":"api.example.test","status_code":500}}])";
    EXPECT_EQ(engine.allBreakpointRules(), expected);
    EXPECT_EQ(readFile(path), expected);

    // Invalid rules change nothing.
    for (const char* bad :
         {"{", R"({"id":"C","name":"n","isEnabled":true,"breakOnRequest":true,"conditions":{}})",
          R"({"id":"C","name":"n","isEnabled":true,"breakOnRequest":true,"breakOnResponse":false,)"
          R"("conditions":{"statusCode":"500"}})"})
        EXPECT_EQ(engine.addBreakpointRule(bad), OSTREVO_ERR_INVALID_ARGUMENT) << bad;
    EXPECT_EQ(engine.removeBreakpointRule("nope"), OSTREVO_ERR_NOT_FOUND);
    EXPECT_EQ(engine.removeBreakpointRule("A"), OSTREVO_OK);
    EXPECT_EQ(json::parse(readFile(path)).size(), 1u);

    engine.drainNotifications();
    std::lock_guard lock(deliveredMutex);
    ASSERT_GE(delivered.size(), 4u) << "registration, two adds and a remove";
    EXPECT_EQ(delivered[0], "[]");
    EXPECT_NE(std::find(delivered.begin(), delivered.end(), expected), delivered.end());
    EXPECT_EQ(json::parse(delivered.back()).size(), 1u);
    std::filesystem::remove_all(dir);
}

TEST(BreakpointRules, ADamagedFileIsMovedAsideBeforeTheNextWrite) {
    const auto dir = makeTempDir("bp-corrupt");
    const auto path = dir / "breakpoint_rules.json";
    std::ofstream(path) << "[{\"id\":\"X\"}, this is not json";
    ostrevo::core::Engine engine;
    EXPECT_EQ(engine.setBreakpointRulesPath(path.c_str()), OSTREVO_OK);
    EXPECT_EQ(engine.allBreakpointRules(), "[]");
    EXPECT_EQ(engine.addBreakpointRule(R"({"id":"N","name":"n","is_enabled":true,"break_on_request":true,)"
                                       R"("break_on_response":false,"conditions":{"url_pattern":"*"}})"),
              OSTREVO_OK);
    int asides = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.path().filename().string().starts_with("breakpoint_rules.json.corrupt-")) {
            ++asides;
            EXPECT_EQ(readFile(e.path()), "[{\"id\":\"X\"}, this is not json");
        }
    EXPECT_EQ(asides, 1);
    EXPECT_EQ(json::parse(readFile(path)).size(), 1u);
    std::filesystem::remove_all(dir);
}

} // namespace
