#include "Mapping/MapLocalManager.h"

#include "FakeCore.h"
#include "FakePlatform.h"
#include "ManualScheduler.h"
#include "Platform/Json.h"
#include "Platform/UserDefaults.h"
#include "TestSupport.h"
#include "Traffic/EntryReader.h"
#include "ostrevo_core.h"

#include <gtest/gtest.h>

#include <thread>

using nlohmann::json;

namespace {

// A store of its own per test.
class MapLocalStore : public MapLocalManager {
public:
    MapLocalStore() : MapLocalManager(testSettings()) {}
};

RequestMapping mapping(const QString& id, bool enabled = true) {
    RequestMapping m;
    m.id = id;
    m.name = id;
    m.method = "GET";
    m.url = "https://a.test/" + id;
    m.path = "/" + id;
    m.host = "a.test";
    m.isEnabled = enabled;
    m.statusCode = 200;
    m.contentType = "application/json";
    m.createdAt = 100.25;
    return m;
}

QStringList ids(const QList<RequestMapping>& list) {
    QStringList out;
    for (const auto& m : list) {
        out.append(m.id);
    }
    return out;
}

class MapLocalTest : public ::testing::Test {
protected:
    void SetUp() override { Platform::UserDefaults::standard().clearAll(); }

    // Map Local core calls in order: "clear", "add:<id>", "remove:<id>".
    static QStringList coreWrites() {
        QStringList out;
        for (const auto& call : FakeCore::instance().calls()) {
            if (call.function == "ostrevo_clear_mappings") {
                out.append("clear");
            } else if (call.function == "ostrevo_add_mapping") {
                out.append("add:" + QString::fromStdString(
                                        json::parse(call.args.at(0).value()).at("id").get<std::string>()));
            } else if (call.function == "ostrevo_remove_mapping") {
                out.append("remove:" + QString::fromStdString(call.args.at(0).value()));
            }
        }
        return out;
    }

    static QByteArray stored() {
        return Platform::UserDefaults::standard().data(MapLocalManager::mappingsStorageKey);
    }
    static void store(const QList<RequestMapping>& list) {
        Platform::UserDefaults::standard().setValue(MapLocalManager::mappingsStorageKey,
                                                    RequestMapping::listToJsonBytes(list));
    }

    // Runs the start-up load and waits for its last step on the main thread.
    void load() {
        bool applied = false;
        auto connection =
            QObject::connect(&store_, &MapLocalManager::requestMappingsChanged, [&] { applied = true; });
        store_.loadMappings();
        ASSERT_TRUE(waitUntil([&] { return applied; }));
        QObject::disconnect(connection);
    }

    MapLocalStore store_;
};

TEST_F(MapLocalTest, AddReplacesByIdMovesToEndAndResendsEnabledRules) {
    store_.addMapping(mapping("a"));
    store_.addMapping(mapping("b", false));
    store_.addMapping(mapping("c"));
    RequestMapping changed = mapping("a");
    changed.name = "renamed";
    store_.addMapping(changed);

    EXPECT_EQ(ids(store_.requestMappings()), (QStringList{"b", "c", "a"}));
    EXPECT_EQ(coreWrites(), (QStringList{"clear", "add:a", "clear", "add:a", "clear", "add:a", "add:c",
                                         "clear", "add:c", "add:a"}))
        << "disabled rules never reach the core";
    auto saved = RequestMapping::listFromJson(stored(), false);
    ASSERT_TRUE(saved);
    EXPECT_EQ(*saved, store_.requestMappings()) << "the stored copy holds every rule, disabled ones included";

    const auto lastAdd = FakeCore::instance().callsTo("ostrevo_add_mapping").back();
    EXPECT_EQ(json::parse(lastAdd.args.at(0).value()), json::parse(changed.toJsonBytes().toStdString()));
}

TEST_F(MapLocalTest, EnablingKeepsTheRulesPlaceAndUnchangedFlagsSendNothing) {
    store_.replaceMappings({mapping("a", false), mapping("b")});
    FakeCore::instance().reset();
    store_.setMappingEnabled("zzz", true);
    store_.setMappingEnabled("b", true);
    EXPECT_TRUE(coreWrites().isEmpty());
    store_.setMappingEnabled("a", true);
    EXPECT_EQ(ids(store_.requestMappings()), (QStringList{"a", "b"})) << "the first rule still wins";
    EXPECT_EQ(coreWrites(), (QStringList{"clear", "add:a", "add:b"}));
    EXPECT_EQ(ids(*RequestMapping::listFromJson(stored(), false)), (QStringList{"a", "b"}));

    FakeCore::instance().reset();
    store_.setAllMappingsEnabled(false);
    EXPECT_EQ(coreWrites(), QStringList{"clear"});
    EXPECT_FALSE(store_.requestMappings().at(0).isEnabled);
}

TEST_F(MapLocalTest, RemovalsSendOnlyWhatTheyName) {
    store_.replaceMappings({mapping("a"), mapping("b")});
    FakeCore::instance().reset();
    store_.removeMapping("ghost");
    store_.deleteMapping(mapping("a"));
    EXPECT_EQ(coreWrites(), (QStringList{"remove:ghost", "remove:a"}));
    EXPECT_EQ(ids(*RequestMapping::listFromJson(stored(), false)), QStringList{"b"});
    store_.removeAllMappings();
    EXPECT_EQ(coreWrites(), (QStringList{"remove:ghost", "remove:a", "clear"}));
    EXPECT_EQ(stored(), QByteArray("[]"));
}

TEST_F(MapLocalTest, CallsFromAnotherThreadHopToTheMainThread) {
    std::thread([&] { store_.addMapping(mapping("bg")); }).join();
    EXPECT_TRUE(store_.requestMappings().isEmpty()) << "the change shows only once the main thread ran it";
    ASSERT_TRUE(waitUntil([&] { return store_.requestMappings().size() == 1; }));
    EXPECT_EQ(coreWrites(), (QStringList{"clear", "add:bg"}));
}

TEST_F(MapLocalTest, LoadTakesTheCoresListWithStoredEnabledFlags) {
    store({mapping("a", false), mapping("a", true), mapping("gone")});
    FakeCore::instance().queueReply("ostrevo_get_all_mappings", R"([
        {"id":"new","name":"n","method":"GET","url":"u","path":"/","host":"h","is_enabled":false,"status_code":200,"content_type":""},
        {"id":"a","name":"A","method":"GET","url":"u","path":"/","host":"h","is_enabled":true,"status_code":200,"content_type":"","created_at":5.5}])");
    load();
    const auto& list = store_.requestMappings();
    EXPECT_EQ(ids(list), (QStringList{"new", "a"}));
    EXPECT_FALSE(list.at(0).isEnabled) << "an id the stored copy does not know keeps the core's flag";
    EXPECT_FALSE(list.at(1).isEnabled) << "the stored copy's flag wins for a known id";
    EXPECT_EQ(list.at(1).createdAt, 5.5);
    EXPECT_EQ(coreWrites(), QStringList{"clear"}) << "nothing enabled to send back";
    EXPECT_EQ(*RequestMapping::listFromJson(stored(), false), list);
    EXPECT_EQ(FakeCore::instance().outstandingAllocations(), 0u);
}

TEST_F(MapLocalTest, LoadWithEmptyCoreListEmptiesTheStore) {
    store({mapping("a")});
    FakeCore::instance().queueReply("ostrevo_get_all_mappings", "[]");
    load();
    EXPECT_TRUE(store_.requestMappings().isEmpty());
    EXPECT_EQ(stored(), QByteArray("[]"));
}

TEST_F(MapLocalTest, LoadFallsBackToStoredRulesWhoseFilesExist) {
    TempFolder folder;
    const QString existing = folder.filePath("body.json");
    ASSERT_TRUE(writeFile(existing, "{}"));
    RequestMapping withFile = mapping("file");
    withFile.responseFilePath = existing;
    RequestMapping missing = mapping("missing");
    missing.responseFilePath = folder.filePath("nope.json");
    store({mapping("plain"), mapping("off", false), withFile, missing});

    const std::optional<std::string> unreadable[] = {std::nullopt, "{\"not\":\"a list\"}"};
    FakeCore::instance().queueReply("ostrevo_get_all_mappings", unreadable[0]);
    load();
    EXPECT_EQ(ids(store_.requestMappings()), (QStringList{"plain", "off", "file"}));
    EXPECT_EQ(coreWrites(), (QStringList{"add:plain", "add:file"})) << "no clear before the fallback adds";
    EXPECT_EQ(ids(*RequestMapping::listFromJson(stored(), false)), (QStringList{"plain", "off", "file"}));

    const QByteArray before = stored();
    FakeCore::instance().reset();
    FakeCore::instance().queueReply("ostrevo_get_all_mappings", unreadable[1]);
    load();
    EXPECT_EQ(stored(), before) << "nothing dropped: the stored copy is not rewritten";
    EXPECT_EQ(FakeCore::instance().outstandingAllocations(), 0u);
}

TEST_F(MapLocalTest, AChangeMadeWhileTheLoadRunsLandsOnTopOfTheStoredRules) {
    store({mapping("a"), mapping("b", false)});
    store_.loadMappings();
    store_.addMapping(mapping("c")); // before the load has come back
    ASSERT_TRUE(waitUntil([&] { return store_.requestMappings().size() == 3; }))
        << ids(store_.requestMappings()).join(",").toStdString();
    EXPECT_EQ(ids(store_.requestMappings()), (QStringList{"a", "b", "c"}));
    EXPECT_EQ(ids(*RequestMapping::listFromJson(stored(), false)), (QStringList{"a", "b", "c"}))
        << "the stored rules survive the early change";
}

TEST_F(MapLocalTest, LoadWithNothingAnywhereLeavesEverythingEmpty) {
    load();
    EXPECT_TRUE(store_.requestMappings().isEmpty());
    EXPECT_TRUE(coreWrites().isEmpty());
    EXPECT_FALSE(Platform::UserDefaults::standard().contains(MapLocalManager::mappingsStorageKey));
}

TrafficEntry exchange(const QString& method, const QString& host, const QString& url, const QString& path) {
    TrafficEntry e;
    e.id = "e1";
    e.host = host;
    e.scheme = "https";
    e.request.method = method;
    e.request.url = url;
    e.request.path = path;
    return e;
}

TEST_F(MapLocalTest, MatcherTable) {
    RequestMapping exact = mapping("exact");
    exact.url = "https://other.test/exact";
    exact.host = "elsewhere.test";
    exact.path = "/exact";

    RequestMapping sub = mapping("sub");
    sub.method = "post";
    sub.url = "-";
    sub.path = "/api/users";
    sub.host = "API.test";
    sub.includeSubpaths = true;

    RequestMapping wild = mapping("wild");
    wild.matchMode = MappingMatchMode::Wildcard;
    wild.url = "https://nomatch/*";
    wild.path = "/api/*";
    wild.host = "w.test";
    wild.includeSubpaths = true;

    RequestMapping wildNoSub = wild;
    wildNoSub.id = "wildNoSub";
    wildNoSub.host = "n.test";
    wildNoSub.includeSubpaths = false;

    RequestMapping wildUrl = mapping("wildUrl");
    wildUrl.matchMode = MappingMatchMode::Wildcard;
    wildUrl.url = "https://cdn.test/*.js";
    wildUrl.host = "unrelated";

    store_.replaceMappings({exact, sub, wild, wildNoSub, wildUrl, mapping("off", false)});

    struct Case {
        TrafficEntry entry;
        const char* expected; // nullptr: no rule
    };
    const Case cases[] = {
        {exchange("GET", "x.test", "https://other.test/exact", "/zzz"), "exact"},
        {exchange("get", "ELSEWHERE.test", "https://q/", "/exact"), "exact"},
        {exchange("GET", "x.test", "https://q/", "/exact"), nullptr},
        {exchange("POST", "api.TEST", "https://api.test/api/users/7", "/api/users/7"), "sub"},
        {exchange("PUT", "api.test", "https://api.test/api/users/7", "/api/users/7"), nullptr},
        {exchange("GET", "w.test", "https://w.test/api", "/api"), "wild"},
        {exchange("GET", "w.test", "https://w.test/api/x/y", "/api/x/y"), "wild"},
        {exchange("GET", "n.test", "https://n.test/api/x/y", "/api/x/y"), "wildNoSub"},
        {exchange("GET", "n.test", "https://n.test/api", "/api"), nullptr},
        {exchange("GET", "any.host", "https://cdn.test/app.js", "/app.js"), "wildUrl"},
        {exchange("GET", "a.test", "https://a.test/off", "/off"), nullptr},
    };
    for (const auto& c : cases) {
        const auto found = store_.matchingMapping(c.entry);
        if (c.expected) {
            ASSERT_TRUE(found) << c.entry.request.url.toStdString();
            EXPECT_EQ(found->id, c.expected) << c.entry.request.url.toStdString();
        } else {
            EXPECT_FALSE(found) << c.entry.request.url.toStdString();
        }
    }
    EXPECT_EQ(FakeCore::instance().callCount("ostrevo_get_entry"), 0u) << "no body pattern: no re-read";
}

TEST_F(MapLocalTest, BodyPatternMatchesTheCoresFullRequestBody) {
    RequestMapping first = mapping("gql");
    first.method = "POST";
    first.bodyPattern = QString("\"operationName\":\"GetUser\"");
    RequestMapping second = mapping("gql2");
    second.method = "POST";
    second.url = first.url;
    store_.replaceMappings({first, second});
    ASSERT_TRUE(store_.anyEnabledMappingHasBodyPattern());

    // The row carries no body: the full copy is read in the background, never on the asking thread.
    TrafficEntry entry = exchange("POST", "a.test", first.url, "/gql");
    ManualScheduler scheduler;
    const EntryReader reader(scheduler);
    struct Case {
        const char* name;
        QByteArray body;
        const char* expected;
    };
    const Case cases[] = {
        {"the first answering rule wins", R"({"operationName":"GetUser"})", "gql"},
        {"a body that is not UTF-8 has no text", QByteArray("\xff\xfe\"operationName\":\"GetUser\"", 27),
         "gql2"},
    };
    for (const Case& c : cases) {
        TrafficEntry full = entry;
        full.request.body = c.body;
        FakeCore::instance().setReply("ostrevo_get_entry", full.toJsonBytes().toStdString());
        const size_t readsBefore = FakeCore::instance().callCount("ostrevo_get_entry");
        std::optional<QString> found;
        store_.findMapping(entry, reader, nullptr, [&](const std::optional<RequestMapping>& mapping) {
            found = mapping ? mapping->id : "";
        });
        EXPECT_FALSE(found) << c.name;
        EXPECT_EQ(FakeCore::instance().callCount("ostrevo_get_entry"), readsBefore) << c.name;
        scheduler.runAllJobs();
        EXPECT_EQ(found, QString::fromLatin1(c.expected)) << c.name;
    }
    EXPECT_EQ(store_.matchingMapping(entry)->id, "gql2") << "as given, the row has no body to match";
    EXPECT_EQ(FakeCore::instance().outstandingAllocations(), 0u);

    store_.setMappingEnabled("gql", false);
    EXPECT_FALSE(store_.anyEnabledMappingHasBodyPattern());
}

} // namespace
