#include "FakePlatform.h"
#include "TrafficFiles/QuenloftRulePack.h"
#include "TrafficFiles/RulePackBuilder.h"
#include "TrafficFiles/RulePackDecoder.h"
#include "TrafficFiles/RulePackEncoder.h"
#include "TrafficFiles/RulePackKinds.h"

#include "App/AppServices.h"
#include "Breakpoints/BreakpointBridge.h"
#include "Breakpoints/BreakpointsServices.h"
#include "Mapping/MapLocalManager.h"
#include "Mapping/MapRemoteRulesManager.h"
#include "Mapping/MappingServices.h"
#include "RewriteBlock/BlockListManager.h"
#include "RewriteBlock/RewriteBlockServices.h"
#include "RewriteBlock/RewriteRulesManager.h"
#include "Scripts/ScriptRulesManager.h"
#include "Scripts/ScriptsServices.h"

#include "TestSupport.h"
#include "TrafficFilesTestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QRegularExpression>

#include <functional>
#include <string>
#include <vector>

using nlohmann::json;
using nlohmann::ordered_json;

namespace {

// 2026-01-31T09:05:00Z as seconds since 2001, the Map Local store's form.
constexpr double januaryReferenceSeconds = 791543100;

QDateTime utc(const char* text) {
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate).toUTC();
}

RequestMapping mapping(const QString& id, const QString& name) {
    RequestMapping m;
    m.id = id;
    m.name = name;
    m.method = QStringLiteral("GET");
    m.url = QStringLiteral("https://api.test/users");
    m.path = QStringLiteral("/users");
    m.host = QStringLiteral("api.test");
    m.contentType = QStringLiteral("application/json");
    m.createdAt = januaryReferenceSeconds;
    return m;
}

// Every rule kind, every optional field once set and once absent.
QuenloftRulePack fullPack() {
    QuenloftRulePack pack;
    pack.exportedAt = utc("2026-02-01T10:20:30Z");
    pack.mapRemoteRules = {{"R1", true, "api.test", "https", "staging.test", 8443},
                           {"R2", false, "*.cdn.test", "http", "localhost", std::nullopt}};

    RewriteRule rewrite;
    rewrite.id = "W1";
    rewrite.name = "Auth header";
    rewrite.urlPattern = "https://api.test/*";
    rewrite.method = "POST";
    rewrite.request.addHeaders = {RewriteHeaderPair::make("X-Token", "a/b")};
    rewrite.request.removeHeaders = {"Cookie"};
    rewrite.request.body = BodyReplace{BodyReplaceMode::findAndReplace, QString("foo"), "bar"};
    rewrite.response.statusCode = 418;
    rewrite.response.replaceHeaders = {RewriteHeaderPair::make("Cache-Control", "no-store")};
    rewrite.response.body = BodyReplace{BodyReplaceMode::append, std::nullopt, "!"};
    RewriteRule plainRewrite;
    plainRewrite.id = "W2";
    plainRewrite.name = "Nothing yet";
    plainRewrite.isEnabled = false;
    plainRewrite.urlPattern = "*";
    pack.rewriteRules = {rewrite, plainRewrite};

    pack.blockRules = {{"B1", "Ads", true, "*/ads/*", std::nullopt, BlockRule::BlockAction::networkError()},
                       {"B2", "Forbidden", false, "https://api.test/admin", QString("DELETE"),
                        BlockRule::BlockAction::statusCode(403)}};

    pack.scriptRules = {
        {"S1", "Stamp", true, "https://api.test/*", std::nullopt, ScriptRule::AppliesTo::both,
         "function modifyRequest(r) { return r; }"},
        {"S2", "Late", false, "*", QString("GET"), ScriptRule::AppliesTo::response, "// none"}};

    BreakpointRule breakpoint;
    breakpoint.id = "P1";
    breakpoint.name = "Everything";
    breakpoint.breakOnResponse = true;
    breakpoint.conditions = {QString("https://api.test/*"), QString("PUT"), QString("api.test"), 500,
                             QString("error")};
    BreakpointRule bare;
    bare.id = "P2";
    bare.name = "Bare";
    bare.isEnabled = false;
    pack.breakpointRules = {breakpoint, bare};

    RequestMapping inlineBody = mapping("M1", "Users");
    inlineBody.responseBody = QStringLiteral("[{\"id\":1}]");
    inlineBody.bodyPattern = QStringLiteral("name=*");
    inlineBody.matchMode = MappingMatchMode::Wildcard;
    inlineBody.includeSubpaths = true;
    inlineBody.statusCode = 201;
    RequestMapping empty = mapping("M2", "Empty");
    empty.isEnabled = false;
    pack.requestMappings = {inlineBody, empty};
    return pack;
}

QByteArray encoded(const QuenloftRulePack& pack) {
    return makeRulePackEncoder().encode(pack);
}

// The pack's JSON with one change made to it.
QByteArray packWith(const std::function<void(json&)>& change) {
    json document = json::parse(encoded(fullPack()).toStdString());
    document["request_mappings"].push_back(document["request_mappings"][0]);
    change(document);
    return QByteArray::fromStdString(document.dump());
}

std::optional<QString> errorText(const QByteArray& bytes) {
    const auto result = decodeRulePack(bytes);
    if (const auto* error = std::get_if<RulePackError>(&result)) {
        return error->description();
    }
    return std::nullopt;
}

// Keys of every object, at every depth, in the order the text gives them.
void expectSortedKeys(const ordered_json& value, const std::string& where) {
    if (value.is_object()) {
        std::vector<std::string> keys;
        for (const auto& [key, member] : value.items()) {
            keys.push_back(key);
            expectSortedKeys(member, where + "." + key);
        }
        EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end())) << where;
    } else if (value.is_array()) {
        for (size_t i = 0; i < value.size(); ++i) {
            expectSortedKeys(value[i], where + "[" + std::to_string(i) + "]");
        }
    }
}

const QRegularExpression isoSecondsZ(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$"));

struct RulePackStores : ::testing::Test {
    AppServices app{fakePlatform()};

    void fill(const QuenloftRulePack& pack) {
        app.mapping().mapLocal().setRequestMappings(pack.requestMappings);
        app.mapping().mapRemote().setRules(pack.mapRemoteRules);
        app.rewriteBlock().rewrite().setRules(pack.rewriteRules);
        app.rewriteBlock().block().setRules(pack.blockRules);
        app.scripts().rules().setRules(pack.scriptRules);
        app.breakpoints().bridge().replaceRules(pack.breakpointRules);
    }
};

TEST_F(RulePackStores, EmptyStoresGiveNineSortedKeysAndSixEmptyLists) {
    fill(QuenloftRulePack{});
    const auto built = buildRulePack(app.ruleStores());
    ASSERT_TRUE(std::holds_alternative<QuenloftRulePack>(built));
    const QByteArray text = encoded(std::get<QuenloftRulePack>(built));

    const ordered_json document = ordered_json::parse(text.toStdString());
    std::vector<std::string> keys;
    for (const auto& [key, value] : document.items()) {
        keys.push_back(key);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"block_rules", "breakpoint_rules", "exported_at", "format",
                                              "map_remote_rules", "request_mappings", "rewrite_rules",
                                              "schema_version", "script_rules"}));
    for (const char* list : {"block_rules", "breakpoint_rules", "map_remote_rules", "request_mappings",
                             "rewrite_rules", "script_rules"}) {
        EXPECT_EQ(document[list], ordered_json::array()) << list;
    }
    EXPECT_EQ(document["format"], "quenloft_rule_pack");
    EXPECT_EQ(document["schema_version"], 1);
    const QString exportedAt = QString::fromStdString(document["exported_at"].get<std::string>());
    EXPECT_TRUE(isoSecondsZ.match(exportedAt).hasMatch()) << exportedAt.toStdString();
    EXPECT_LE(qAbs(QDateTime::fromString(exportedAt, Qt::ISODate).secsTo(QDateTime::currentDateTimeUtc())),
              60);
    EXPECT_TRUE(text.contains("\n  \"block_rules\": []")) << "pretty-printed, one member per line";
}

TEST_F(RulePackStores, PackBuiltFromTheStoresReadsBackWithEveryRule) {
    TempFolder folder;
    const QString mockFile = folder.filePath("users.json");
    ASSERT_TRUE(writeFile(mockFile, "{\"from\":\"file\"}"));
    QuenloftRulePack stores = fullPack();
    RequestMapping fromFile = mapping("M3", "From file");
    fromFile.responseFilePath = mockFile;
    stores.requestMappings.append(fromFile);
    fill(stores);

    const auto built = buildRulePack(app.ruleStores());
    ASSERT_TRUE(std::holds_alternative<QuenloftRulePack>(built));
    const QByteArray text = encoded(std::get<QuenloftRulePack>(built));
    const auto decoded = decodeRulePack(text);
    ASSERT_TRUE(std::holds_alternative<QuenloftRulePack>(decoded)) << errorText(text)->toStdString();
    const QuenloftRulePack& pack = std::get<QuenloftRulePack>(decoded);

    QuenloftRulePack expected = fullPack();
    fromFile.responseBody = QStringLiteral("{\"from\":\"file\"}");
    fromFile.responseFilePath.reset();
    expected.requestMappings.append(fromFile);
    expected.exportedAt = pack.exportedAt;
    EXPECT_EQ(pack, expected);
    EXPECT_EQ(pack.blockRules, app.rewriteBlock().block().rules());
    EXPECT_EQ(pack.scriptRules, app.scripts().rules().rules());
    EXPECT_EQ(pack.breakpointRules, app.breakpoints().bridge().rules());
    EXPECT_EQ(pack.mapRemoteRules, app.mapping().mapRemote().rules());
    EXPECT_FALSE(text.contains("responseFilePath"));
}

TEST(RulePackEncoder, WritesTheReferenceTextForEveryRuleKind) {
    const QByteArray text = encoded(fullPack());
    EXPECT_EQ(text, sessions_test::fixture("every-rule-kind.quenpack"));

    expectSortedKeys(ordered_json::parse(text.toStdString()), "pack");
    EXPECT_TRUE(text.contains(R"("urlPattern": "https:\/\/api.test\/*")"));
    EXPECT_FALSE(QString::fromUtf8(text).contains(QRegularExpression(QStringLiteral("[^\\\\]/"))))
        << "every slash is escaped";
    EXPECT_TRUE(text.contains(R"("exported_at": "2026-02-01T10:20:30Z")"));
    EXPECT_TRUE(text.contains(R"("createdAt": "2026-01-31T09:05:00Z")"));
    const json document = json::parse(text.toStdString());
    EXPECT_EQ(document["rewrite_rules"][0]["request"]["addHeaders"],
              json::parse(R"([{"name":"X-Token","value":"a/b"}])"))
        << "a header pair's id is not written";
}

// Each kind's rules file is written by the codec a pack uses too: the reference pack's rules, saved as each
// kind's file, keep the bytes those files have always had.
TEST(RulePackEncoder, EveryKindsRulesFileKeepsItsBytesBesideThePack) {
    const auto decoded = decodeRulePack(sessions_test::fixture("every-rule-kind.quenpack"));
    ASSERT_TRUE(std::holds_alternative<QuenloftRulePack>(decoded));
    const QuenloftRulePack& pack = std::get<QuenloftRulePack>(decoded);
    const std::vector<std::pair<const char*, QByteArray>> files = {
        {"block_rules.json", BlockRule::listToJson(pack.blockRules)},
        {"rewrite_rules.json", RewriteRule::listToJson(pack.rewriteRules)},
        {"map_remote_rules.json", MapRemoteRule::listToJsonBytes(pack.mapRemoteRules)},
        {"scripts.json", ScriptRule::listToJsonBytes(pack.scriptRules)},
        {"breakpoint_rules.json", BreakpointRule::listToJsonBytes(pack.breakpointRules)},
        {"the stored Map Local rules", RequestMapping::listToJsonBytes(pack.requestMappings)},
    };
    const QList<QByteArray> expected = sessions_test::fixture("every-rule-kind.rule-files").split('\n');
    ASSERT_GE(expected.size(), qsizetype(files.size()));
    for (size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(files[i].second, expected[qsizetype(i)]) << files[i].first;
    }
}

TEST(RulePackEncoder, MapLocalDatesLoseOnlyTheirFraction) {
    struct Case {
        double referenceSeconds;
        const char* text;
    };
    const Case cases[] = {
        {januaryReferenceSeconds + 0.75, "2026-01-31T09:05:00Z"},
        {0, "2001-01-01T00:00:00Z"},
        {-0.5, "2000-12-31T23:59:59Z"},
        {-978307200, "1970-01-01T00:00:00Z"},
    };
    for (const Case& c : cases) {
        QuenloftRulePack pack;
        pack.exportedAt = utc("2026-02-01T10:20:30Z");
        RequestMapping m = mapping("M", "Dated");
        m.createdAt = c.referenceSeconds;
        pack.requestMappings = {m};
        const QByteArray text = encoded(pack);
        EXPECT_TRUE(text.contains(QByteArray("\"createdAt\": \"") + c.text + "\"")) << c.text << "\n"
                                                                                    << text.toStdString();
    }
}

TEST(RulePackEncoder, ExportLargerThanAnImportAcceptsIsRefused) {
    QuenloftRulePack pack = fullPack();
    const auto small = makeRulePackEncoder().encodeForExport(pack);
    ASSERT_TRUE(std::holds_alternative<QByteArray>(small));
    EXPECT_EQ(std::get<QByteArray>(small), encoded(pack));

    pack.scriptRules[0].scriptCode = QString(int(rulePackMaxBytes), QLatin1Char('x'));
    const auto large = makeRulePackEncoder().encodeForExport(pack);
    ASSERT_TRUE(std::holds_alternative<QString>(large));
    EXPECT_EQ(std::get<QString>(large),
              "The rule pack would be larger than 64 MiB, the most a rule pack may hold.");
}

TEST(RulePackDecoder, ReadsWhatItWrote) {
    const auto decoded = decodeRulePack(encoded(fullPack()));
    ASSERT_TRUE(std::holds_alternative<QuenloftRulePack>(decoded));
    EXPECT_EQ(std::get<QuenloftRulePack>(decoded), fullPack());
    EXPECT_EQ(encoded(std::get<QuenloftRulePack>(decoded)), encoded(fullPack()));
}

// Each kind on its own: its rules go out under its own key and come back into its own list, no other.
TEST(RulePackDecoder, EachKindAloneReadsBackIntoItsOwnList) {
    const QuenloftRulePack full = fullPack();
    std::vector<std::string> keys;
    forEachRulePackKind([&](const auto& kind) {
        keys.push_back(kind.key);
        QuenloftRulePack only;
        only.exportedAt = full.exportedAt;
        only.*kind.list = full.*kind.list;
        ASSERT_FALSE((only.*kind.list).isEmpty()) << kind.key;
        const QByteArray bytes = encoded(only);
        const json document = json::parse(bytes.toStdString());
        for (const auto& [key, value] : document.items()) {
            if (value.is_array()) {
                EXPECT_EQ(value.size(), key == kind.key ? std::size_t((only.*kind.list).size()) : 0u)
                    << kind.key << " wrote into " << key;
            }
        }
        const auto decoded = decodeRulePack(bytes);
        ASSERT_TRUE(std::holds_alternative<QuenloftRulePack>(decoded)) << kind.key;
        EXPECT_EQ(std::get<QuenloftRulePack>(decoded), only) << kind.key;
    });
    EXPECT_EQ(keys, (std::vector<std::string>{"map_remote_rules", "rewrite_rules", "block_rules",
                                              "script_rules", "breakpoint_rules", "request_mappings"}));
}

// Today's pack as an older version wrote it (a kind missing) and as a newer one would (a kind this version
// does not know): each reads what it knows; the unknown list is named, not imported.
TEST(RulePackDecoder, APackFromAnotherVersionReadsTheKindsItKnows) {
    const QByteArray today = sessions_test::fixture("every-rule-kind.quenpack");
    const auto full = decodeRulePack(today);
    ASSERT_TRUE(std::holds_alternative<QuenloftRulePack>(full));
    const QuenloftRulePack& whole = std::get<QuenloftRulePack>(full);
    EXPECT_TRUE(whole.unknownKinds.isEmpty());

    forEachRulePackKind([&](const auto& kind) {
        SCOPED_TRACE(kind.key);
        json document = json::parse(today.toStdString());
        document.erase(kind.key);
        const auto decoded = decodeRulePack(QByteArray::fromStdString(document.dump()));
        ASSERT_TRUE(std::holds_alternative<QuenloftRulePack>(decoded));
        QuenloftRulePack expected = whole;
        expected.*kind.list = {};
        EXPECT_EQ(std::get<QuenloftRulePack>(decoded), expected);
    });

    json newer = json::parse(today.toStdString());
    newer["teapot_rules"] = json::array({{{"id", "T1"}, {"isEnabled", true}, {"brew", "earl grey"}}});
    newer["exported_by"] = "a newer Quenloft";
    const auto decoded = decodeRulePack(QByteArray::fromStdString(newer.dump()));
    ASSERT_TRUE(std::holds_alternative<QuenloftRulePack>(decoded));
    QuenloftRulePack expected = whole;
    expected.unknownKinds = {QStringLiteral("teapot_rules")};
    EXPECT_EQ(std::get<QuenloftRulePack>(decoded), expected);
    EXPECT_EQ(encoded(std::get<QuenloftRulePack>(decoded)), encoded(whole)) << "left out for good";
}

TEST(RulePackDecoder, AcceptedVariantsReadAsTheirMeaning) {
    struct Case {
        const char* name;
        std::function<void(json&)> change;
        std::function<void(const QuenloftRulePack&)> check;
    };
    const Case cases[] = {
        {"schema 0", [](json& d) { d["schema_version"] = 0; },
         [](const QuenloftRulePack& p) { EXPECT_EQ(p.schemaVersion, 0); }},
        {"negative schema", [](json& d) { d["schema_version"] = -3; },
         [](const QuenloftRulePack& p) { EXPECT_EQ(p.schemaVersion, -3); }},
        {"zone offset", [](json& d) { d["exported_at"] = "2026-02-01T12:20:30+02:00"; },
         [](const QuenloftRulePack& p) { EXPECT_EQ(p.exportedAt, utc("2026-02-01T10:20:30Z")); }},
        {"unknown keys",
         [](json& d) {
             d["extra"] = {{"a", 1}};
             d["block_rules"][0]["note"] = "x";
         },
         [](const QuenloftRulePack& p) { EXPECT_EQ(p.blockRules, fullPack().blockRules); }},
        {"null optionals",
         [](json& d) {
             d["block_rules"][0]["method"] = nullptr;
             d["map_remote_rules"][1]["destinationPort"] = nullptr;
         },
         [](const QuenloftRulePack& p) {
             EXPECT_EQ(p.blockRules[0].method, std::nullopt);
             EXPECT_EQ(p.mapRemoteRules[1].destinationPort, std::nullopt);
         }},
        {"Map Local defaults",
         [](json& d) {
             for (const char* key : {"name", "matchMode", "includeSubpaths", "isEnabled"}) {
                 d["request_mappings"][0].erase(key);
             }
         },
         [](const QuenloftRulePack& p) {
             const RequestMapping& m = p.requestMappings[0];
             EXPECT_EQ(m.name, "Untitled");
             EXPECT_EQ(m.matchMode, MappingMatchMode::Exact);
             EXPECT_FALSE(m.includeSubpaths);
             EXPECT_TRUE(m.isEnabled);
         }},
        {"absolute file path",
         [](json& d) { d["request_mappings"][0]["responseFilePath"] = "/srv/mock.json"; },
         [](const QuenloftRulePack& p) {
             EXPECT_EQ(p.requestMappings[0].responseFilePath, "/srv/mock.json");
         }},
        {"nesting of 64 levels",
         [](json& d) {
             json deep = json::array();
             for (int level = 2; level < rulePackMaxDepth; ++level) {
                 deep = json::array({deep});
             }
             d["extra"] = deep;
         },
         [](const QuenloftRulePack&) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = packWith(c.change);
        const auto decoded = decodeRulePack(bytes);
        ASSERT_TRUE(std::holds_alternative<QuenloftRulePack>(decoded)) << errorText(bytes)->toStdString();
        c.check(std::get<QuenloftRulePack>(decoded));
    }
}

QByteArray nested(int depth) {
    QByteArray bytes = R"({"format":"quenloft_rule_pack","x":)";
    bytes += QByteArray(depth - 1, '[') + QByteArray(depth - 1, ']') + "}";
    return bytes;
}

TEST(RulePackDecoder, RefusesWhatIsNotAGoodPackWithItsReason) {
    const QString read = QStringLiteral("Could not read the rule pack: ");
    struct Case {
        const char* name;
        std::function<QByteArray()> bytes;
        QString description;
    };
    const auto with = [](std::function<void(json&)> change) { return [change] { return packWith(change); }; };
    const Case cases[] = {
        {"schema 2", with([](json& d) { d["schema_version"] = 2; }),
         "This rule pack needs a newer version of Quenloft (schema 2)."},
        {"format in other letter case", with([](json& d) { d["format"] = "Quenloft_Rule_Pack"; }),
         "This file is not a Quenloft rule pack (format: Quenloft_Rule_Pack)."},
        {"other format that also lacks a kind", with([](json& d) {
             d["format"] = "other";
             d.erase("script_rules");
         }),
         "This file is not a Quenloft rule pack (format: other)."},
        {"missing exported_at", with([](json& d) { d.erase("exported_at"); }),
         read + "exported_at: required key is missing"},
        {"snake_case keys inside a rule", with([](json& d) {
             json& rule = d["block_rules"][1];
             rule["is_enabled"] = rule["isEnabled"];
             rule["url_pattern"] = rule["urlPattern"];
             rule.erase("isEnabled");
             rule.erase("urlPattern");
         }),
         read + "block_rules[1].isEnabled: required key is missing"},
        {"numeric createdAt",
         with([](json& d) { d["request_mappings"][1]["createdAt"] = januaryReferenceSeconds; }),
         read + "request_mappings[1].createdAt: expected a date such as \"2026-01-31T09:05:00Z\""},
        {"date with a fraction", with([](json& d) { d["exported_at"] = "2026-02-01T10:20:30.5Z"; }),
         read + "exported_at: expected a date such as \"2026-01-31T09:05:00Z\""},
        {"wrong type names the key path",
         with([](json& d) { d["request_mappings"][2]["statusCode"] = "200"; }),
         read + "request_mappings[2].statusCode: expected an integer"},
        {"wrong type deep inside",
         with([](json& d) { d["rewrite_rules"][0]["request"]["addHeaders"][0]["value"] = 7; }),
         read + "rewrite_rules[0].request.addHeaders[0].value: expected a string"},
        {"empty header list left out",
         with([](json& d) { d["rewrite_rules"][1]["response"].erase("addHeaders"); }),
         read + "rewrite_rules[1].response.addHeaders: required key is missing"},
        {"block action without code", with([](json& d) { d["block_rules"][1]["action"].erase("code"); }),
         read + "block_rules[1].action.code: required key is missing"},
        {"unknown script target", with([](json& d) { d["script_rules"][0]["appliesTo"] = "request"; }),
         read + "script_rules[0].appliesTo: \"request\" is not one of \"Request\", \"Response\", "
                "\"Request & Response\""},
        {"breakpoint without conditions", with([](json& d) { d["breakpoint_rules"][1].erase("conditions"); }),
         read + "breakpoint_rules[1].conditions: required key is missing"},
        {"list that is not an array", with([](json& d) { d["map_remote_rules"] = json::object(); }),
         read + "map_remote_rules: expected an array"},
        {"file path with ..",
         with([](json& d) { d["request_mappings"][0]["responseFilePath"] = "/srv/mocks/../../etc/passwd"; }),
         read +
             "request_mappings[0].responseFilePath: Map Local rule \u201CUsers\u201D (M1) names a file path "
             "with a \"..\" component"},
        {"relative file path",
         with([](json& d) { d["request_mappings"][1]["responseFilePath"] = "mocks/a.json"; }),
         read + "request_mappings[1].responseFilePath: Map Local rule \u201CEmpty\u201D (M2) names a "
                "relative file "
                "path"},
        {"top level is an array", [] { return QByteArray("[]"); },
         read + "the top level is not a JSON object"},
        {"not JSON", [] { return QByteArray("{\"format\": "); },
         read + "the data is not valid JSON: parse error at line 1, column 12: syntax error while parsing "
                "value - "
                "unexpected end of input; expected '[', '{', or a literal"},
        {"65 MiB",
         with([](json& d) { d["script_rules"][0]["scriptCode"] = std::string(65 * 1024 * 1024, 'x'); }),
         read + "the file is larger than 64 MiB"},
        {"nesting of 65 levels", [] { return nested(65); },
         read + "the document is nested deeper than 64 levels"},
        {"nesting 10,000 deep", [] { return nested(10000); },
         read + "the document is nested deeper than 64 levels"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(errorText(c.bytes()).value_or("(decoded)").toStdString(), c.description.toStdString());
    }
}

TEST(RulePackBuilder, InlinesMapLocalBodiesSoThePackNeedsNoFiles) {
    TempFolder folder;
    const QString textFile = folder.filePath("body.txt");
    const QString emptyFile = folder.filePath("empty.txt");
    const QString imageFile = folder.filePath("image.png");
    ASSERT_TRUE(writeFile(textFile, "h\xC3\xA9llo"));
    ASSERT_TRUE(writeFile(emptyFile, ""));
    ASSERT_TRUE(writeFile(imageFile, QByteArray("\x89PNG\r\n\x1a\n\xff\xfe\x00", 11)));

    struct Case {
        const char* name;
        std::optional<QString> body;
        std::optional<QString> path;
        std::optional<QString> expectedBody; // the body exported; nothing when the build fails
        bool fails;
    };
    const Case cases[] = {
        {"body and path", QString("inline"), textFile, QString("inline"), false},
        {"empty body and UTF-8 file", QString(""), textFile, QString::fromUtf8("h\xC3\xA9llo"), false},
        {"neither", std::nullopt, std::nullopt, std::nullopt, false},
        {"empty body and empty path", QString(""), QString(""), std::nullopt, false},
        {"missing file", std::nullopt, folder.filePath("gone.json"), std::nullopt, true},
        {"empty file", std::nullopt, emptyFile, std::nullopt, true},
        {"image file", std::nullopt, imageFile, std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RequestMapping m = mapping("A1B2", "Users list");
        m.responseBody = c.body;
        m.responseFilePath = c.path;
        const auto result = inlineMapLocalBodies({mapping("OK", "Fine"), m});
        if (c.fails) {
            ASSERT_TRUE(std::holds_alternative<RulePackError>(result));
            EXPECT_EQ(
                std::get<RulePackError>(result).description(),
                "Mock \u201CUsers list\u201D (A1B2) uses only a local file for the response body. Inline the "
                "body or pick a UTF\u20118 file before exporting.");
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<QList<RequestMapping>>(result));
        const QList<RequestMapping>& list = std::get<QList<RequestMapping>>(result);
        ASSERT_EQ(list.size(), 2);
        RequestMapping expected = m;
        expected.responseBody = c.expectedBody;
        expected.responseFilePath.reset();
        EXPECT_EQ(list[1], expected);
        EXPECT_EQ(list[0], mapping("OK", "Fine"));
    }
}

TEST_F(RulePackStores, BuildStopsAtAMockWithoutASharableBody) {
    RequestMapping broken = mapping("X9", "Logo");
    broken.responseFilePath = QStringLiteral("/nonexistent/logo.png");
    QuenloftRulePack stores = fullPack();
    stores.requestMappings = {broken};
    fill(stores);
    const auto built = buildRulePack(app.ruleStores());
    ASSERT_TRUE(std::holds_alternative<RulePackError>(built));
    EXPECT_EQ(std::get<RulePackError>(built).kind(), RulePackError::Kind::mappingMissingSharableBody);
    EXPECT_EQ(std::get<RulePackError>(built).mappingId(), "X9");
}

TEST(RulePackRecognition, LooksOnlyAtTheTopLevelFormat) {
    struct Case {
        const char* name;
        QByteArray bytes;
        bool isPack;
    };
    const Case cases[] = {
        {"format alone", R"({"format":"quenloft_rule_pack"})", true},
        {"whole pack", encoded(fullPack()), true},
        {"last of two formats", R"({"format":"x","format":"quenloft_rule_pack"})", true},
        {"deep nesting beside the format", nested(10000), true},
        {"top-level array", R"([{"format":"quenloft_rule_pack"}])", false},
        {"format is a number", R"({"format":1})", false},
        {"format in other case", R"({"format":"Quenloft_Rule_Pack"})", false},
        {"format only nested", R"({"a":{"format":"quenloft_rule_pack"}})", false},
        {"format key then object", R"({"format":{"format":"quenloft_rule_pack"}})", false},
        {"HAR", sessions_test::fixture("browser.har"), false},
        {"not JSON", "quenloft_rule_pack", false},
        {"trailing text", R"({"format":"quenloft_rule_pack"} x)", false},
        {"empty", "", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isRulePackData(c.bytes), c.isPack) << c.name;
    }
}

} // namespace
