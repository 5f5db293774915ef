// Files the engine writes, on a disk that refuses a write: the earlier file stays byte for byte, nothing is
// left behind, and the caller gets an error status with the file and the reason to show.
#include "TestSupport.h"
#include "engine/Engine.h"
#include "ostrevo_core.h"
#include "tls/AtomicFile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace ostrevo::test::write_failure {
namespace {

namespace fs = std::filesystem;
using core::WriteStep;

// Every file under dir with its bytes.
std::map<std::string, std::string> filesIn(const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& item : fs::recursive_directory_iterator(dir)) {
        if (!item.is_regular_file())
            continue;
        std::ifstream in(item.path(), std::ios::binary);
        files[fs::relative(item.path(), dir).string()] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return files;
}

std::string breakpointRule(const std::string& id) {
    return R"({"id":")" + id + R"(","name":")" + id +
           R"(","is_enabled":true,"break_on_request":true,"break_on_response":false,)"
           R"("conditions":{"url_pattern":"/hello"}})";
}

struct Step {
    WriteStep step;
    const char* name;
};
constexpr Step kSteps[] = {{WriteStep::open, "open"},
                           {WriteStep::write, "write"},
                           {WriteStep::sync, "sync"},
                           {WriteStep::rename, "rename"}};

class FaultGuard {
public:
    explicit FaultGuard(core::WriteFault fault) { core::setWriteFaultForTesting(fault); }
    ~FaultGuard() { core::setWriteFaultForTesting(std::nullopt); }
};

std::unique_ptr<core::Engine> initialisedEngine(const fs::path& dir) {
    core::EngineConfig config;
    config.bindAddress = "127.0.0.1";
    config.portOverride = 0;
    config.dataDir = dir;
    auto engine = std::make_unique<core::Engine>(config);
    EXPECT_EQ(engine->setMitmRulesPath((dir / "ssl_mitm_rules.json").c_str()), OSTREVO_OK);
    EXPECT_EQ(engine->init(9090), OSTREVO_OK);
    return engine;
}

TEST(EngineWriteFailure, AFailedWriteKeepsTheEarlierFileAndNamesItWithTheReason) {
    struct Kind {
        const char* name;
        const char* file;
        std::function<void(core::Engine&, const fs::path&)> prepare; // writes the earlier version
        std::function<std::int32_t(core::Engine&)> change;
    };
    const Kind kinds[] = {
        {"API-client workspace", "api_client_saved_requests.json",
         [](core::Engine& e, const fs::path&) {
             ASSERT_EQ(e.saveSavedRequests(R"([{"id":"A","name":"first"}])"), OSTREVO_OK);
         },
         [](core::Engine& e) { return e.saveSavedRequests(R"([{"id":"B","name":"second"}])"); }},
        {"breakpoint rules", "breakpoint_rules.json",
         [](core::Engine& e, const fs::path& dir) {
             ASSERT_EQ(e.setBreakpointRulesPath((dir / "breakpoint_rules.json").c_str()), OSTREVO_OK);
             ASSERT_EQ(e.addBreakpointRule(breakpointRule("first").c_str()), OSTREVO_OK);
         },
         [](core::Engine& e) { return e.addBreakpointRule(breakpointRule("second").c_str()); }},
        {"SSL interception rules", "ssl_mitm_rules.json",
         [](core::Engine& e, const fs::path&) {
             ASSERT_EQ(e.setMitmRules(R"({"mode":"include_only","patterns":["first.test"]})"), OSTREVO_OK);
         },
         [](core::Engine& e) {
             return e.setMitmRules(R"({"mode":"include_only","patterns":["second.test"]})");
         }},
    };
    for (const Kind& kind : kinds) {
        const fs::path dir = makeTempDir("write-failure");
        auto engine = initialisedEngine(dir);
        kind.prepare(*engine, dir);
        const auto before = filesIn(dir);
        ASSERT_TRUE(before.count(kind.file)) << kind.name;
        core::takeLastWriteFailure();
        for (const Step& step : kSteps) {
            SCOPED_TRACE(std::string(kind.name) + ", failing at " + step.name);
            std::int32_t status = OSTREVO_OK;
            {
                FaultGuard fault({step.step, ENOSPC});
                status = kind.change(*engine);
            }
            EXPECT_EQ(status, OSTREVO_ERR_IO);
            EXPECT_EQ(filesIn(dir), before) << "the earlier bytes stay and nothing is left beside them";
            const auto failure = core::takeLastWriteFailure();
            ASSERT_TRUE(failure.has_value());
            EXPECT_EQ(failure->path, (dir / kind.file).string());
            EXPECT_EQ(failure->reason, std::strerror(ENOSPC));
        }
        EXPECT_EQ(kind.change(*engine), OSTREVO_OK) << kind.name << ": written once the disk has room";
        EXPECT_NE(filesIn(dir).at(kind.file), before.at(kind.file));
        engine.reset();
        fs::remove_all(dir);
    }
}

TEST(EngineWriteFailure, ACertificateAuthorityThatCannotBeWrittenLeavesNoHalfOfIt) {
    // skip 1: the key is written and the certificate fails, the worst place to stop.
    for (const int skip : {0, 1}) {
        for (const Step& step : kSteps) {
            SCOPED_TRACE(std::string("failing at ") + step.name + " of write " + std::to_string(skip + 1));
            const fs::path dir = makeTempDir("ca-write-failure");
            core::takeLastWriteFailure();
            {
                FaultGuard fault({step.step, ENOSPC, skip});
                core::EngineConfig config;
                config.bindAddress = "127.0.0.1";
                config.portOverride = 0;
                config.dataDir = dir;
                core::Engine engine(config);
                EXPECT_NE(engine.init(9090), OSTREVO_OK);
            }
            EXPECT_TRUE(filesIn(dir).empty()) << "neither the key nor the certificate is kept alone";
            const auto failure = core::takeLastWriteFailure();
            ASSERT_TRUE(failure.has_value());
            EXPECT_EQ(failure->path, (dir / (skip == 0 ? "ca-key.pem" : "ca-cert.pem")).string());
            EXPECT_EQ(failure->reason, std::strerror(ENOSPC));
            fs::remove_all(dir);
        }
    }
}

} // namespace
} // namespace ostrevo::test::write_failure
