// Bodies past the memory budget: written to the data folder's body file and read back whole; when the file
// cannot be written or reached its limit, bodies are dropped with a note on the entry and capture goes on.
#include "EngineTestFixture.h"
#include "store/BodyFile.h"
#include "store/BodySpill.h"

#include <fstream>
#include <sys/stat.h>

using namespace ostrevo;
using namespace ostrevo::test;
using nlohmann::json;

namespace {

class BodyFileTest : public ::testing::Test {
protected:
    void start(std::size_t budget, std::optional<std::uint64_t> fileLimit = std::nullopt) {
        dir = makeTempDir("bodies");
        core::EngineConfig config;
        config.bindAddress = "127.0.0.1";
        config.portOverride = 0;
        config.dataDir = dir;
        config.bodyMemoryBudget = budget;
        config.bodyFileLimit = fileLimit;
        engine = std::make_unique<core::Engine>(config);
        ASSERT_EQ(engine->init(9090), OSTREVO_OK);
        ASSERT_EQ(engine->start(), OSTREVO_OK);
    }
    void TearDown() override {
        engine.reset();
        std::filesystem::remove_all(dir);
    }

    std::filesystem::path bodyFile() const { return dir / core::BodyFile::kFileName; }

    // The stored entry of the exchange whose url ends with suffix, in full, once it is complete and named.
    json storedEntry(const std::string& suffix) {
        json found;
        waitForSnapshot([this] { return engine->filteredTraffic(); },
                        [&](const json& list) {
                            for (const auto& e : list)
                                if (e["request"]["url"].get<std::string>().ends_with(suffix) &&
                                    e.contains("duration_ms") && e.contains("app_name")) {
                                    found = e;
                                    return true;
                                }
                            return false;
                        });
        if (found.is_null())
            return found;
        const auto text = engine->entryJson(found["id"].get<std::string>());
        return text ? json::parse(*text) : json();
    }

    static std::string bodyOf(const json& message) {
        std::string out;
        for (const auto& b : message["body"])
            out += static_cast<char>(b.get<int>());
        return out;
    }

    std::filesystem::path dir;
    std::unique_ptr<core::Engine> engine;
};

TEST_F(BodyFileTest, BodiesReadBackByteForByteWhereverTheyAreKept) {
    struct Case {
        const char* name;
        std::size_t budget;
        std::size_t bodySize;
        bool inFile;
    };
    const Case cases[] = {
        {"one byte past the budget", 0, 1, true},
        {"a small body past the budget", 0, 1500, true},
        {"a body above the inline size past the budget", 0, 70000, true},
        {"a large body past the budget", 0, 400000, true},
        {"a body within the budget", std::size_t{1} << 30, 1500, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start(c.budget);
        OriginServer origin;
        ProxyClient client(engine->port());
        const std::string body = deterministicBytes(c.bodySize);
        const auto answer = client.request("POST", origin.base() + "/echo?case", body);
        ASSERT_TRUE(answer.ok);
        EXPECT_EQ(answer.body, body);

        const json entry = storedEntry("/echo?case");
        ASSERT_TRUE(entry.is_object());
        EXPECT_EQ(bodyOf(entry["request"]), body);
        EXPECT_EQ(bodyOf(entry["response"]), body);
        EXPECT_FALSE(entry.contains("response_body_not_kept"));
        EXPECT_EQ(validateEntry(entry), "");
        EXPECT_TRUE(engine->decodeEntryBody(entry["id"].get<std::string>()).has_value());
        EXPECT_EQ(std::filesystem::exists(bodyFile()), c.inFile);
        if (c.inFile) {
            struct stat st {};
            ASSERT_EQ(::stat(bodyFile().c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0600u);
        }
        TearDown();
    }
}

TEST_F(BodyFileTest, TheFileGoesOnClearAndWhenTheEngineStopsAndALeftOneGoesAtInit) {
    // Ones left by a run that ended without removing them.
    dir = makeTempDir("bodies");
    std::ofstream(dir / core::BodyFile::kFileName) << "left over";
    std::ofstream(dir / core::BodySpill::kEntryFileName) << "left over";
    core::EngineConfig config;
    config.bindAddress = "127.0.0.1";
    config.portOverride = 0;
    config.dataDir = dir;
    config.bodyMemoryBudget = 0;
    engine = std::make_unique<core::Engine>(config);
    ASSERT_EQ(engine->init(9090), OSTREVO_OK);
    EXPECT_FALSE(std::filesystem::exists(bodyFile()));
    EXPECT_FALSE(std::filesystem::exists(dir / core::BodySpill::kEntryFileName));
    ASSERT_EQ(engine->start(), OSTREVO_OK);

    OriginServer origin;
    ProxyClient client(engine->port());
    ASSERT_TRUE(client.request("GET", origin.base() + "/bytes/3000?first").ok);
    ASSERT_TRUE(storedEntry("?first").is_object());
    EXPECT_TRUE(std::filesystem::exists(bodyFile()));
    EXPECT_EQ(engine->clearTraffic(), OSTREVO_OK);
    EXPECT_FALSE(std::filesystem::exists(bodyFile()));
    EXPECT_FALSE(std::filesystem::exists(dir / core::BodySpill::kEntryFileName));

    // After the clear a new file takes the next bodies.
    ASSERT_TRUE(client.request("GET", origin.base() + "/bytes/3000?second").ok);
    const json second = storedEntry("?second");
    EXPECT_EQ(bodyOf(second["response"]), deterministicBytes(3000));
    EXPECT_TRUE(std::filesystem::exists(bodyFile()));

    // Stopped (the app quits so): the name goes, the entry still reads back.
    EXPECT_EQ(engine->stop(), OSTREVO_OK);
    EXPECT_FALSE(std::filesystem::exists(bodyFile()));
    EXPECT_FALSE(std::filesystem::exists(dir / core::BodySpill::kEntryFileName));
    const auto again = engine->entryJson(second["id"].get<std::string>());
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(bodyOf(json::parse(*again)["response"]), deterministicBytes(3000));
}

TEST_F(BodyFileTest, AFullDiskDropsBodiesWithANoteAndCaptureGoesOn) {
    start(0);
    OriginServer origin;
    ProxyClient client(engine->port());
    const std::string kept = deterministicBytes(2000);
    ASSERT_TRUE(client.request("POST", origin.base() + "/echo?kept", kept).ok);
    const json first = storedEntry("?kept");
    ASSERT_TRUE(first.is_object());
    const auto used = std::filesystem::file_size(bodyFile());

    json dropped;
    json after;
    {
        FileSizeLimit limit(used + 100);
        const std::string body = deterministicBytes(5000);
        const auto answer = client.request("POST", origin.base() + "/echo?full", body);
        ASSERT_TRUE(answer.ok);
        EXPECT_EQ(answer.body, body);
        dropped = storedEntry("?full");
        // Capture goes on; bodies are not kept from then on.
        const auto next = client.request("GET", origin.base() + "/bytes/10?after");
        ASSERT_TRUE(next.ok);
        EXPECT_EQ(next.body, deterministicBytes(10));
        after = storedEntry("?after");
    }

    struct Expect {
        const char* name;
        const json& entry;
        bool requestNoted;
    };
    const Expect expects[] = {{"the exchange that hit the full disk", dropped, true},
                              {"the exchange after it", after, false}};
    for (const auto& e : expects) {
        SCOPED_TRACE(e.name);
        ASSERT_TRUE(e.entry.is_object());
        EXPECT_EQ(e.entry["response"]["status_code"], 200);
        EXPECT_EQ(e.entry["response"]["body"], json::array());
        EXPECT_EQ(e.entry.value("response_body_not_kept", ""), "body not kept: the disk is full");
        EXPECT_EQ(e.entry.value("request_body_not_kept", ""),
                  e.requestNoted ? "body not kept: the disk is full" : "");
        EXPECT_EQ(validateEntry(e.entry), "");
    }
    // What the file took before still reads back whole.
    const auto again = engine->entryJson(first["id"].get<std::string>());
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(bodyOf(json::parse(*again)["response"]), kept);
}

TEST_F(BodyFileTest, PastTheFileLimitBodiesAreNotKeptWithANoteOnceAndCaptureGoesOn) {
    start(0, 5000);
    OriginServer origin;
    ProxyClient client(engine->port());
    const std::string kept = deterministicBytes(2000);
    ASSERT_TRUE(client.request("POST", origin.base() + "/echo?kept", kept).ok);
    const json first = storedEntry("?kept");
    EXPECT_FALSE(engine->takeBodyFileNotice().has_value());

    // 4000 bytes held: the next request body would take the file past 5000; from then on nothing is written,
    // however small, and every exchange is still answered.
    const std::string body = deterministicBytes(2000);
    const auto answer = client.request("POST", origin.base() + "/echo?past", body);
    ASSERT_TRUE(answer.ok);
    EXPECT_EQ(answer.body, body);
    const json past = storedEntry("?past");
    const auto notice = engine->takeBodyFileNotice();
    const auto next = client.request("GET", origin.base() + "/bytes/10?after");
    ASSERT_TRUE(next.ok);
    EXPECT_EQ(next.body, deterministicBytes(10));
    const json after = storedEntry("?after");

    const std::string note = "body not kept: the body file reached its limit of 5 KB";
    struct Expect {
        const char* name;
        const json& entry;
        bool requestNoted;
    };
    const Expect expects[] = {{"the exchange that met the limit", past, true},
                              {"the exchange after it", after, false}};
    for (const auto& e : expects) {
        SCOPED_TRACE(e.name);
        ASSERT_TRUE(e.entry.is_object());
        EXPECT_EQ(e.entry["response"]["status_code"], 200);
        EXPECT_EQ(e.entry["response"]["body"], json::array());
        EXPECT_EQ(e.entry.value("response_body_not_kept", ""), note);
        EXPECT_EQ(e.entry.value("request_body_not_kept", ""), e.requestNoted ? note : "");
        EXPECT_EQ(validateEntry(e.entry), "");
    }
    EXPECT_LE(std::filesystem::file_size(bodyFile()), 5000u);
    // Told once, however many bodies meet the limit.
    EXPECT_EQ(notice, std::optional<std::string>(
                          "Bodies are no longer kept: the body file reached its limit of 5 KB"));
    EXPECT_FALSE(engine->takeBodyFileNotice().has_value());
    // What the file took before still reads back whole.
    const auto again = engine->entryJson(first["id"].get<std::string>());
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(bodyOf(json::parse(*again)["response"]), kept);

    // A clear starts a new file: bodies are kept again.
    EXPECT_EQ(engine->clearTraffic(), OSTREVO_OK);
    ASSERT_TRUE(client.request("POST", origin.base() + "/echo?cleared", kept).ok);
    const json cleared = storedEntry("?cleared");
    EXPECT_EQ(bodyOf(cleared["response"]), kept);
    EXPECT_FALSE(cleared.contains("response_body_not_kept"));
}

TEST_F(BodyFileTest, TheLimitSetThroughTheInterfaceIsTheOneInForceAndItsNotesName) {
    struct Case {
        std::uint64_t limit;
        const char* shown;
    };
    const Case cases[] = {{20'000'000'000ULL, "20 GB"},
                          {1'500'000'000ULL, "1.5 GB"},
                          {250'000'000ULL, "250 MB"},
                          {5000, "5 KB"},
                          {999, "999 bytes"}};
    start(0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        engine->setBodyFileLimit(c.limit);
        EXPECT_EQ(engine->bodyFileLimit(), c.limit);
        EXPECT_EQ(core::BodySpill::limitText(c.limit), c.shown);
    }
    // 0: the default again, the smaller of 20 GB and a quarter of the disk's free space.
    engine->setBodyFileLimit(0);
    EXPECT_GT(engine->bodyFileLimit(), 0u);
    EXPECT_LE(engine->bodyFileLimit(), 20'000'000'000ULL);
}

} // namespace
