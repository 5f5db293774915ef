#include "Certificates/SslMitmRulesManager.h"

#include "FakeCore.h"
#include "FakePlatform.h"
#include "Platform/Json.h"
#include "Platform/UserDefaults.h"

#include <gtest/gtest.h>

using nlohmann::json;
using Mode = SslMitmRulesManager::Mode;

namespace {

constexpr const char* kSet = "ostrevo_set_ssl_mitm_rules";
constexpr const char* kGet = "ostrevo_get_ssl_mitm_rules";

class SslMitmRulesManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        Platform::UserDefaults::standard().clearAll();
        manager().setMode(Mode::includeOnly);
        manager().setPatterns({});
    }

    SslMitmRulesManager& manager() { return interception; }
    SslMitmRulesManager interception{testSettings()};

    static std::vector<json> pushes() {
        std::vector<json> out;
        for (const auto& call : FakeCore::instance().callsTo(kSet)) {
            out.push_back(json::parse(call.args.at(0).value()));
        }
        return out;
    }

    static void setLegacy(const char* key, const QByteArray& data) {
        Platform::UserDefaults::standard().setValue(QString::fromLatin1(key), data);
    }
    static bool hasLegacy(const char* key) {
        return Platform::UserDefaults::standard().contains(QString::fromLatin1(key));
    }
};

json rules(const char* mode, std::vector<std::string> patterns) {
    return json{{"mode", mode}, {"patterns", patterns}};
}

struct MatchCase {
    const char* host;
    const char* pattern;
    bool matches;
};

TEST(SslMitmHostMatcher, TableOfHostsAndPatterns) {
    const MatchCase cases[] = {
        {"b.c", "b.c", true},
        {"a.b.c", "b.c", true},
        {"ab.c", "b.c", false},
        {"b.c", "*.b.c", true},
        {"a.b.c", "*.b.c", true},
        {"ab.c", "*.b.c", false},
        {"ab.c", "*b.c", true},
        {"a.b.c", "*b.c", true},
        {"b.c", "*b.c", true},
        {"api.example", "a*", true},
        {"example", "a*", false},
        {"xbx", "*b*", true},
        {"xyz", "*b*", false},
        {"anything", "**", false},
        {"abc", "a*c", false},
        {"a.", "*.", false},
        {"x.y", "*", true},
        {" A.B.C ", "  B.C", true},
        {"a.b.c:443", "b.c", false},
        {"a.b.c:443", "*.b.c", false},
        {"a.b.c:443", "a*", true},
        {"a.b.c:443", "*443", true},
        {"a.b.c:443", "*b*", true},
        {"", "*", false},
        {"a", "", false},
        {"a.b.c", "*.*.c", false},
        {"x.*.c", "*.*.c", true},
        {"a.b.c.", "b.c", false},
        {"a.b.c", "\xe2\x80\xa8*.B.C\xc2\x85", true},
        {"www.bücher.de", "*.BÜCHER.DE", true}, // every letter folds, not only ASCII
    };
    for (const auto& c : cases) {
        EXPECT_EQ(
            SslMitmRulesManager::hostMatchesPattern(QString::fromUtf8(c.host), QString::fromUtf8(c.pattern)),
            c.matches)
            << "host '" << c.host << "' pattern '" << c.pattern << "'";
    }
}

TEST_F(SslMitmRulesManagerTest, HostTestFollowsModeAndIgnoresBlankHosts) {
    EXPECT_FALSE(manager().isSslMitmEnabled("a.b")); // include-only, empty list: nothing
    manager().setMode(Mode::allExceptPatterns);
    EXPECT_TRUE(manager().isSslMitmEnabled("a.b")); // exclusion, empty list: everything
    manager().setPatterns({"*"});
    EXPECT_FALSE(manager().isSslMitmEnabled("a.b"));
    EXPECT_FALSE(manager().isSslMitmEnabled("  \n"));
    manager().setMode(Mode::includeOnly);
    EXPECT_TRUE(manager().isSslMitmEnabled("a.b"));
    EXPECT_FALSE(manager().isSslMitmEnabled("   "));
    EXPECT_EQ(FakeCore::instance().callCount(kSet), 0u) << "direct writes must not reach the core";
}

TEST_F(SslMitmRulesManagerTest, EnableUnderExclusionRemovesOnlyThatHostsEntries) {
    manager().setMode(Mode::allExceptPatterns);
    manager().setPatterns({"x.y", "api.example.com", "*.example.com", " API.example.com"});
    manager().enableSslForHost("  API.Example.COM \n");
    EXPECT_EQ(manager().mode(), Mode::allExceptPatterns);
    EXPECT_EQ(manager().patterns(), (QStringList{"x.y", "*.example.com"}));
    ASSERT_EQ(pushes().size(), 1u);
    EXPECT_EQ(pushes().back(), rules("all_except_patterns", {"x.y", "*.example.com"}));
}

TEST_F(SslMitmRulesManagerTest, EnableForHostAlreadyCoveredChangesNothing) {
    manager().setPatterns({"*.example.com"});
    manager().enableSslForHost("api.example.com");
    manager().enableSslForHost("   ");
    EXPECT_EQ(manager().patterns(), QStringList{"*.example.com"});
    EXPECT_EQ(FakeCore::instance().callCount(kSet), 0u);
}

TEST_F(SslMitmRulesManagerTest, DisableRemovesOnlyExactEntriesAndAlwaysPushes) {
    manager().setPatterns({"*.example.com", " API.example.com", "other.com", "api.example.com"});
    manager().disableSslForHost("api.example.com ");
    EXPECT_EQ(manager().patterns(), (QStringList{"*.example.com", "other.com"}));
    EXPECT_TRUE(manager().isSslMitmEnabled("api.example.com")) << "still covered by the wildcard";

    manager().disableSslForHost("api.example.com");
    ASSERT_EQ(pushes().size(), 2u) << "a disable that removes nothing still pushes";
    EXPECT_EQ(pushes().back(), rules("include_only", {"*.example.com", "other.com"}));

    manager().disableSslForHost(" ");
    EXPECT_EQ(pushes().size(), 2u);
}

struct HostToggleCase {
    const char* name;
    Mode mode;
    std::vector<std::string> before;
    bool enable;
    const char* host;
    std::vector<std::string> after; // also what the core receives
    bool pushes;
    bool interceptedAfter;
};

TEST_F(SslMitmRulesManagerTest, EnableAndDisablePerModeKeepTheModeAndPushTheList) {
    const HostToggleCase cases[] = {
        {"include: enable appends the normalised host", Mode::includeOnly, {"x.y"}, true, " API.Example.com ",
         {"x.y", "api.example.com"}, true, true},
        {"include: enable of a covered host does nothing", Mode::includeOnly, {"*.example.com"}, true,
         "api.example.com", {"*.example.com"}, false, true},
        {"include: disable drops exact entries only", Mode::includeOnly, {"*.a.b", "A.b", "c.d"}, false, "a.b",
         {"*.a.b", "c.d"}, true, true},
        {"include: disable of the only entry", Mode::includeOnly, {"a.b"}, false, "A.b", {}, true, false},
        {"exclusion: enable drops the host's exemptions, keeps the rest", Mode::allExceptPatterns,
         {"x.y", "a.b", "*.a.b"}, true, "A.B", {"x.y", "*.a.b"}, true, false},
        {"exclusion: enable of the only exemption", Mode::allExceptPatterns, {" A.b "}, true, "a.b", {}, true,
         true},
        {"exclusion: enable of an unlisted host keeps the list", Mode::allExceptPatterns, {"x.y"}, true, "a.b",
         {"x.y"}, true, true},
        {"exclusion: disable appends an exemption", Mode::allExceptPatterns, {"x.y"}, false, " New.Host ",
         {"x.y", "new.host"}, true, false},
        {"exclusion: disable of an exempted host adds nothing", Mode::allExceptPatterns, {"*.a.b"}, false,
         "api.a.b", {"*.a.b"}, true, false},
        {"exclusion: disable on an empty list", Mode::allExceptPatterns, {}, false, "a.b", {"a.b"}, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeCore::instance().reset();
        manager().setMode(c.mode);
        QStringList before;
        for (const auto& p : c.before) {
            before.append(QString::fromStdString(p));
        }
        manager().setPatterns(before);
        if (c.enable) {
            manager().enableSslForHost(QString::fromUtf8(c.host));
        } else {
            manager().disableSslForHost(QString::fromUtf8(c.host));
        }
        EXPECT_EQ(manager().mode(), c.mode);
        QStringList after;
        for (const auto& p : c.after) {
            after.append(QString::fromStdString(p));
        }
        EXPECT_EQ(manager().patterns(), after);
        const char* wireMode = c.mode == Mode::includeOnly ? "include_only" : "all_except_patterns";
        if (c.pushes) {
            ASSERT_EQ(pushes().size(), 1u);
            EXPECT_EQ(FakeCore::instance().callsTo(kSet).at(0).args.at(0).value(),
                      rules(wireMode, c.after).dump());
        } else {
            EXPECT_EQ(FakeCore::instance().callCount(kSet), 0u);
        }
        EXPECT_EQ(manager().isSslMitmEnabled(QString::fromUtf8(c.host)), c.interceptedAfter);
    }
}

TEST_F(SslMitmRulesManagerTest, RefusedPushWithUnreadableReadBackIsReportedUntilAnAcceptedPush) {
    QStringList announced;
    auto connection = QObject::connect(&manager(), &SslMitmRulesManager::pushErrorChanged,
                                       [&] { announced.append(manager().pushError()); });
    FakeCore::instance().queueStatus(kSet, -1);
    FakeCore::instance().queueReply(kGet, std::nullopt);
    manager().addPattern("mine.com");
    EXPECT_EQ(manager().patterns(), QStringList{"mine.com"}) << "the user's list stays on screen";
    EXPECT_EQ(manager().pushError(), "Interception rules were not applied by the proxy.");

    FakeCore::instance().queueStatus(kSet, -1);
    FakeCore::instance().queueReply(kGet, "not json");
    manager().addPattern("two.com");
    EXPECT_EQ(manager().pushError(), "Interception rules were not applied by the proxy.");

    manager().addPattern("three.com");
    EXPECT_TRUE(manager().pushError().isEmpty());
    QObject::disconnect(connection);
    EXPECT_EQ(announced, (QStringList{"Interception rules were not applied by the proxy.", ""}));
}

TEST_F(SslMitmRulesManagerTest, RefusedPushWithReadableReadBackIsNotAnError) {
    FakeCore::instance().queueStatus(kSet, -1);
    FakeCore::instance().queueReply(kGet, R"({"mode":"include_only","patterns":["core.com"]})");
    manager().addPattern("mine.com");
    EXPECT_EQ(manager().patterns(), QStringList{"core.com"});
    EXPECT_TRUE(manager().pushError().isEmpty());
}

TEST_F(SslMitmRulesManagerTest, PatternEditsCompareExactlyAndPushOnlyOnChange) {
    manager().setPatterns({"api.b.c"});
    manager().addPattern("  api.b.c  ");
    EXPECT_EQ(FakeCore::instance().callCount(kSet), 0u);
    manager().addPattern("Api.B.c");
    EXPECT_EQ(manager().patterns(), (QStringList{"api.b.c", "Api.B.c"}));
    EXPECT_EQ(pushes().back(), rules("include_only", {"api.b.c", "Api.B.c"}));

    manager().removePattern(" api.b.c");
    manager().removePattern("API.B.C");
    EXPECT_EQ(FakeCore::instance().callCount(kSet), 1u);

    manager().removePatterns({});
    EXPECT_EQ(FakeCore::instance().callCount(kSet), 2u) << "an empty set still pushes";
    manager().removePatterns({0, 7});
    EXPECT_EQ(pushes().back(), rules("include_only", {"Api.B.c"}));

    manager().removeAllPatterns();
    manager().removeAllPatterns();
    EXPECT_EQ(FakeCore::instance().callCount(kSet), 4u);
    EXPECT_EQ(pushes().back(), rules("include_only", {}));
}

TEST_F(SslMitmRulesManagerTest, RefusedPushShowsTheCoresRules) {
    manager().setPatterns({"mine.com"});
    FakeCore::instance().queueStatus(kSet, -1);
    FakeCore::instance().queueReply(kGet, R"({"mode":"all_except_patterns","patterns":["Core.com"," x "]})");
    EXPECT_FALSE(manager().syncRulesToCore());
    EXPECT_EQ(manager().mode(), Mode::allExceptPatterns);
    EXPECT_EQ(manager().patterns(), (QStringList{"Core.com", " x "}));
    EXPECT_EQ(FakeCore::instance().outstandingAllocations(), 0u);
}

TEST_F(SslMitmRulesManagerTest, UnreadableCoreRepliesLeaveRulesUnchanged) {
    const std::optional<std::string> replies[] = {
        std::nullopt,
        "not json",
        R"({"mode":"everything","patterns":["a"]})",
        R"({"mode":"all_except_patterns"})",
        R"({"mode":"all_except_patterns","patterns":[1]})",
    };
    manager().setPatterns({"keep.me"});
    for (const auto& reply : replies) {
        FakeCore::instance().queueReply(kGet, reply);
        manager().pullRulesFromCore();
        EXPECT_EQ(manager().mode(), Mode::includeOnly) << reply.value_or("NULL");
        EXPECT_EQ(manager().patterns(), QStringList{"keep.me"}) << reply.value_or("NULL");
    }
    EXPECT_EQ(FakeCore::instance().outstandingAllocations(), 0u) << "every string released";
}

TEST_F(SslMitmRulesManagerTest, PullAnnouncesTheChangeBeforeApplyingIt) {
    manager().setPatterns({"z"});
    QStringList seenBefore;
    auto connection = QObject::connect(&manager(), &SslMitmRulesManager::aboutToChange,
                                       [&] { seenBefore.append(manager().patterns().join(',')); });
    FakeCore::instance().queueReply(kGet, R"({"mode":"include_only","patterns":["a","a"]})");
    manager().pullRulesFromCore();
    QObject::disconnect(connection);
    EXPECT_EQ(manager().patterns(), (QStringList{"a", "a"})) << "duplicates kept verbatim";
    ASSERT_EQ(seenBefore.size(), 3);
    EXPECT_EQ(seenBefore.at(1), "z") << "observers hear of the patterns change before it happens";
    EXPECT_EQ(seenBefore.at(2), "a,a") << "and once more afterwards";
}

TEST_F(SslMitmRulesManagerTest, MigrationTakesVersion2RulesOnceAndRemovesBothKeys) {
    setLegacy(SslMitmRulesManager::legacyUserDefaultsKey,
              R"({"mode":"all_except_patterns","patterns":["Old.com"]})");
    setLegacy(SslMitmRulesManager::legacyV1Key, R"({"mode":"include_only","patterns":["v1.com"]})");
    manager().migrateLegacySslRules();
    EXPECT_EQ(manager().mode(), Mode::allExceptPatterns);
    EXPECT_EQ(manager().patterns(), QStringList{"Old.com"});
    EXPECT_FALSE(hasLegacy(SslMitmRulesManager::legacyUserDefaultsKey));
    EXPECT_FALSE(hasLegacy(SslMitmRulesManager::legacyV1Key));
    ASSERT_EQ(pushes().size(), 1u);
    EXPECT_EQ(pushes().back(), rules("all_except_patterns", {"Old.com"}));

    manager().migrateLegacySslRules();
    EXPECT_EQ(pushes().size(), 1u) << "the second run finds nothing";
}

TEST_F(SslMitmRulesManagerTest, MigrationFallsBackToVersion1WhenVersion2IsUnreadable) {
    setLegacy(SslMitmRulesManager::legacyUserDefaultsKey, "garbage");
    setLegacy(SslMitmRulesManager::legacyV1Key, R"({"mode":"include_only","patterns":["v1.com"]})");
    manager().migrateLegacySslRules();
    EXPECT_EQ(manager().patterns(), QStringList{"v1.com"});
    EXPECT_FALSE(hasLegacy(SslMitmRulesManager::legacyUserDefaultsKey));
    EXPECT_FALSE(hasLegacy(SslMitmRulesManager::legacyV1Key));
}

TEST_F(SslMitmRulesManagerTest, MigrationKeepsKeysWhenNothingReadable) {
    setLegacy(SslMitmRulesManager::legacyUserDefaultsKey, "garbage");
    manager().migrateLegacySslRules();
    EXPECT_TRUE(hasLegacy(SslMitmRulesManager::legacyUserDefaultsKey));
    setLegacy(SslMitmRulesManager::legacyV1Key, R"({"mode":"sometimes","patterns":[]})");
    manager().migrateLegacySslRules();
    EXPECT_TRUE(hasLegacy(SslMitmRulesManager::legacyUserDefaultsKey));
    EXPECT_TRUE(hasLegacy(SslMitmRulesManager::legacyV1Key));
    EXPECT_TRUE(manager().patterns().isEmpty());
    EXPECT_EQ(FakeCore::instance().callCount(kSet), 0u);
}

TEST_F(SslMitmRulesManagerTest, MigrationDropsKeysUnreadWhenCoreHasRules) {
    manager().setPatterns({"core.com"});
    setLegacy(SslMitmRulesManager::legacyUserDefaultsKey,
              R"({"mode":"include_only","patterns":["old.com"]})");
    manager().migrateLegacySslRules();
    EXPECT_EQ(manager().patterns(), QStringList{"core.com"});
    EXPECT_FALSE(hasLegacy(SslMitmRulesManager::legacyUserDefaultsKey));
    EXPECT_EQ(FakeCore::instance().callCount(kSet), 0u);
}

TEST_F(SslMitmRulesManagerTest, StripRemovesDeprecatedPatternsOnceAndFallsBackToIncludeOnly) {
    ASSERT_EQ(SslMitmRulesManager::deprecatedStreamingPatterns().size(), 8);
    const QString deprecated = *SslMitmRulesManager::deprecatedStreamingPatterns().cbegin();
    manager().setMode(Mode::allExceptPatterns);
    manager().setPatterns({"  " + deprecated.toUpper() + " "});
    manager().stripDeprecatedStreamingPatterns();
    EXPECT_TRUE(manager().patterns().isEmpty());
    EXPECT_EQ(manager().mode(), Mode::includeOnly);
    ASSERT_EQ(pushes().size(), 1u);
    EXPECT_EQ(pushes().back(), rules("include_only", {}));

    manager().setPatterns({deprecated});
    manager().stripDeprecatedStreamingPatterns();
    EXPECT_EQ(manager().patterns(), QStringList{deprecated}) << "runs once per installation";
    EXPECT_EQ(pushes().size(), 1u);
}

TEST_F(SslMitmRulesManagerTest, StripWithNothingToRemoveSetsFlagWithoutPushing) {
    manager().setPatterns({"keep.com"});
    manager().stripDeprecatedStreamingPatterns();
    EXPECT_EQ(FakeCore::instance().callCount(kSet), 0u);
    EXPECT_TRUE(Platform::UserDefaults::standard().boolValue(
        QString::fromLatin1(SslMitmRulesManager::didStripDeprecatedStreamingPatternsKey)));
    EXPECT_EQ(manager().patterns(), QStringList{"keep.com"});
}

TEST_F(SslMitmRulesManagerTest, HasExactPatternComparesNormalisedTexts) {
    manager().setPatterns({" API.b.c ", "*.x.y"});
    EXPECT_TRUE(manager().hasExactPattern("api.B.C"));
    EXPECT_FALSE(manager().hasExactPattern("z.x.y"));
    EXPECT_FALSE(manager().hasExactPattern(""));
    manager().setPatterns({"  "});
    EXPECT_TRUE(manager().hasExactPattern("")) << "a blank entry equals the empty host";
}

} // namespace
