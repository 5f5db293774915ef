#include "tls/MitmRules.h"

#include "TlsTestSupport.h"

#include <thread>
#include <vector>

namespace ostrevo::core {
namespace {

using namespace ostrevo::core::testing;

struct MatchCase {
    std::string host;
    std::string pattern;
    bool matches;
};

TEST(MitmHostMatcher, PatternTable) {
    const std::vector<MatchCase> cases = {
        // plain domain: itself and subdomains, not names that merely end alike
        {"b.c", "b.c", true},
        {"a.b.c", "b.c", true},
        {"ab.c", "b.c", false},
        {"b.c.d", "b.c", false},
        // "*." prefix
        {"b.c", "*.b.c", true},
        {"a.b.c", "*.b.c", true},
        {"ab.c", "*.b.c", false},
        {"a.b.c", "*.", false},
        {"x.*.c", "*.*.c", true}, // the second star is literal
        {"a.b.c", "*.*.c", false},
        // leading star: plain suffix, no dot needed
        {"ab.c", "*b.c", true},
        {"a.b.c", "*b.c", true},
        {"b.c", "*b.c", true},
        {"b.cd", "*b.c", false},
        // trailing star: prefix
        {"api.example.com", "api*", true},
        {"a", "a*", true},
        {"xapi.example.com", "api*", false},
        // both: substring
        {"xxbyy", "*b*", true},
        {"b", "*b*", true},
        {"a.c", "*b*", false},
        {"anything", "**", false},
        // a star only inside: never
        {"abc", "a*c", false},
        {"a*c", "a*c", false},
        // "*" alone matches any non-empty host
        {"x", "*", true},
        {"", "*", false},
        {"   ", "*", false},
        // empty pattern
        {"a.b.c", "", false},
        {"a.b.c", "  \t", false},
        // case and surrounding blanks ignored on both sides
        {" A.B.C ", "  B.C", true},
        {"API.EXAMPLE.COM", "*.example.com\n", true},
        {"a.b.c",
         "\xc2\xa0"
         "B.c\xe2\x80\xa8",
         true}, // no-break space, line separator
        // ports are not stripped
        {"a.b.c:443", "b.c", false},
        {"a.b.c:443", "*.b.c", false},
        {"a.b.c:443", "a*", true},
        {"a.b.c:443", "*443", true},
        {"a.b.c:443", "*b*", true},
        // no other wildcard characters
        {"abc", "a?c", false},
        {"a?c", "a?c", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MitmRules::hostMatchesPattern(c.host, c.pattern), c.matches)
            << "host \"" << c.host << "\" pattern \"" << c.pattern << "\"";
}

TEST(MitmHostMatcher, ModesDecideInterception) {
    using Mode = MitmRules::Mode;
    struct Case {
        Mode mode;
        std::vector<std::string> patterns;
        std::string host;
        bool intercepted;
    };
    const std::vector<Case> cases = {
        {Mode::IncludeOnly, {}, "example.com", false},
        {Mode::AllExceptPatterns, {}, "example.com", true},
        {Mode::IncludeOnly, {"nomatch.org", "example.com"}, "api.example.com", true},
        {Mode::IncludeOnly, {"nomatch.org"}, "api.example.com", false},
        {Mode::AllExceptPatterns, {"nomatch.org", "*.example.com"}, "api.example.com", false},
        {Mode::AllExceptPatterns, {"nomatch.org"}, "api.example.com", true},
        {Mode::IncludeOnly, {"*"}, "", false},
        {Mode::AllExceptPatterns, {}, "", false},
        {Mode::AllExceptPatterns, {}, " \n", false},
    };
    for (const auto& c : cases) {
        MitmRules rules;
        rules.mode = c.mode;
        rules.patterns = c.patterns;
        EXPECT_EQ(rules.shouldIntercept(c.host), c.intercepted)
            << rules.toJson() << " host \"" << c.host << "\"";
    }
}

TEST(MitmRulesJson, AcceptedRulesComeBackVerbatim) {
    const std::string in =
        R"({"extra":{"x":[1,2]},"patterns":[" Api.B.c ","api.b.c","api.b.c","*.ex/ample","ünï","tab\tq\"s\\"],)"
        R"("mode":"all_except_patterns"})";
    auto rules = MitmRules::parse(in);
    ASSERT_TRUE(rules);
    EXPECT_EQ(rules->mode, MitmRules::Mode::AllExceptPatterns);
    EXPECT_EQ(
        rules->toJson(),
        R"({"mode":"all_except_patterns","patterns":[" Api.B.c ","api.b.c","api.b.c","*.ex/ample","ünï",)"
        R"("tab\tq\"s\\"]})");
    EXPECT_EQ(MitmRules().toJson(), R"({"mode":"include_only","patterns":[]})");
}

TEST(MitmRulesJson, BadShapesAreRefused) {
    const std::vector<std::string> bad = {
        "",
        "not json",
        "[]",
        "null",
        R"({"mode":"include_only"})",
        R"({"patterns":[]})",
        R"({"mode":"Include_Only","patterns":[]})",
        R"({"mode":"all","patterns":[]})",
        R"({"mode":1,"patterns":[]})",
        R"({"mode":"include_only","patterns":"a.com"})",
        R"({"mode":"include_only","patterns":null})",
        R"({"mode":"include_only","patterns":["a.com",1]})",
        R"({"mode":"include_only","patterns":["a.com",null]})",
        R"({"mode":"include_only","patterns":[["a.com"]]})",
        R"({"mode":"include_only","patterns":[]} trailing)",
        "{\"mode\":\"include_only\",\"patterns\":[\"\xff\xfe\"]}", // not UTF-8
    };
    for (const auto& text : bad)
        EXPECT_FALSE(MitmRules::parse(text)) << text;
}

class MitmRulesStoreTest : public ::testing::Test {
protected:
    fs::path rulesFile() const { return dir_.path() / "ssl_mitm_rules.json"; }
    TempDir dir_;
    MitmRulesStore store_;
};

TEST_F(MitmRulesStoreTest, MissingFileGivesDefaultsAndAcceptedRulesAreWritten) {
    EXPECT_EQ(store_.setPath(rulesFile().string()), 0);
    EXPECT_EQ(store_.get()->toJson(), R"({"mode":"include_only","patterns":[]})");
    EXPECT_FALSE(fs::exists(rulesFile())) << "loading writes nothing";

    const std::string rules = R"({"mode":"include_only","patterns":["B.example "," a"],"ignored":true})";
    EXPECT_EQ(store_.set(rules), 0);
    EXPECT_EQ(slurp(rulesFile()), R"({"mode":"include_only","patterns":["B.example "," a"]})");
    EXPECT_EQ(fileMode(rulesFile()), 0600u);
    EXPECT_EQ(namesIn(dir_.path()), std::vector<std::string>{"ssl_mitm_rules.json"});
    EXPECT_TRUE(store_.get()->shouldIntercept("x.b.example"));

    // A new store on the same file reads the rules back.
    MitmRulesStore reopened;
    EXPECT_EQ(reopened.setPath(rulesFile().string()), 0);
    EXPECT_EQ(reopened.get()->toJson(), R"({"mode":"include_only","patterns":["B.example "," a"]})");
}

TEST_F(MitmRulesStoreTest, InvalidRulesChangeNothing) {
    ASSERT_EQ(store_.setPath(rulesFile().string()), 0);
    ASSERT_EQ(store_.set(R"({"mode":"all_except_patterns","patterns":["keep.me"]})"), 0);
    const std::string onDisk = slurp(rulesFile());
    auto before = store_.get();
    EXPECT_EQ(store_.set(R"({"mode":"include_only","patterns":[1]})"), -1);
    EXPECT_EQ(store_.set("garbage"), -1);
    EXPECT_EQ(store_.get(), before);
    EXPECT_EQ(slurp(rulesFile()), onDisk);
}

TEST_F(MitmRulesStoreTest, SnapshotsStayAsTheyWereTaken) {
    ASSERT_EQ(store_.set(R"({"mode":"include_only","patterns":["old.test"]})"), 0);
    auto old = store_.get();
    ASSERT_EQ(store_.set(R"({"mode":"all_except_patterns","patterns":[]})"), 0);
    EXPECT_EQ(old->toJson(), R"({"mode":"include_only","patterns":["old.test"]})");
    EXPECT_EQ(store_.get()->toJson(), R"({"mode":"all_except_patterns","patterns":[]})");
}

TEST_F(MitmRulesStoreTest, UnreadableFileGivesDefaultsAndIsMovedAsideOnlyWhenWritten) {
    struct Case {
        const char* name;
        std::string content;
    };
    for (const Case& c : {Case{"not JSON", "{\"mode\":\"include_on"}, Case{"wrong shape", R"({"mode":"x"})"},
                          Case{"empty", ""}}) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto file = dir.path() / "ssl_mitm_rules.json";
        spill(file, c.content);
        MitmRulesStore store;
        EXPECT_EQ(store.setPath(file.string()), 0);
        EXPECT_EQ(store.get()->toJson(), R"({"mode":"include_only","patterns":[]})");
        EXPECT_EQ(slurp(file), c.content) << "untouched until the next write";

        EXPECT_EQ(store.set(R"({"mode":"include_only","patterns":["new.test"]})"), 0);
        EXPECT_EQ(slurp(file), R"({"mode":"include_only","patterns":["new.test"]})");
        const auto names = namesIn(dir.path());
        ASSERT_EQ(names.size(), 2u);
        const auto& aside = names[0] == "ssl_mitm_rules.json" ? names[1] : names[0];
        EXPECT_TRUE(isAsideName(aside, "ssl_mitm_rules.json")) << aside;
        EXPECT_EQ(slurp(dir.path() / aside), c.content);

        // Only the unreadable file is moved aside, not the good one written since.
        EXPECT_EQ(store.set(R"({"mode":"include_only","patterns":[]})"), 0);
        EXPECT_EQ(namesIn(dir.path()).size(), 2u);
    }
}

TEST_F(MitmRulesStoreTest, UnwritableFileKeepsTheRulesInForce) {
    spill(dir_.path() / "not-a-folder", "x");
    const auto file = dir_.path() / "not-a-folder" / "ssl_mitm_rules.json";
    EXPECT_EQ(store_.setPath(file.string()), 0);
    EXPECT_EQ(store_.set(R"({"mode":"all_except_patterns","patterns":["a.test"]})"), -3);
    EXPECT_EQ(store_.get()->toJson(), R"({"mode":"all_except_patterns","patterns":["a.test"]})");
    EXPECT_FALSE(store_.get()->shouldIntercept("a.test"));
}

TEST_F(MitmRulesStoreTest, PathChangesReloadAndAnEmptyPathKeepsRulesInMemory) {
    TempDir other;
    const auto otherFile = other.path() / "ssl_mitm_rules.json";
    spill(otherFile, R"({"mode":"all_except_patterns","patterns":["other.test"]})");
    ASSERT_EQ(store_.setPath(rulesFile().string()), 0);
    ASSERT_EQ(store_.set(R"({"mode":"include_only","patterns":["first.test"]})"), 0);

    EXPECT_EQ(store_.setPath(otherFile.string()), 0);
    EXPECT_EQ(store_.get()->toJson(), R"({"mode":"all_except_patterns","patterns":["other.test"]})");

    EXPECT_EQ(store_.setPath(""), -1);
    EXPECT_EQ(store_.set(R"({"mode":"include_only","patterns":["mem.test"]})"), 0);
    EXPECT_EQ(store_.get()->toJson(), R"({"mode":"include_only","patterns":["mem.test"]})");
    EXPECT_EQ(slurp(otherFile), R"({"mode":"all_except_patterns","patterns":["other.test"]})");
    EXPECT_EQ(slurp(rulesFile()), R"({"mode":"include_only","patterns":["first.test"]})");
}

TEST_F(MitmRulesStoreTest, MissingDataFolderIsCreated) {
    const auto file = dir_.path() / "Ostrevo" / "ssl_mitm_rules.json";
    ASSERT_EQ(store_.setPath(file.string()), 0);
    EXPECT_EQ(store_.set(R"({"mode":"include_only","patterns":[]})"), 0);
    EXPECT_EQ(fileMode(dir_.path() / "Ostrevo"), 0700u);
    EXPECT_EQ(slurp(file), R"({"mode":"include_only","patterns":[]})");
}

TEST_F(MitmRulesStoreTest, ConcurrentWritersLeaveTheFileMatchingTheRulesInForce) {
    ASSERT_EQ(store_.setPath(rulesFile().string()), 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) {
                const std::string json = R"({"mode":"include_only","patterns":["t)" + std::to_string(t) +
                                         "-" + std::to_string(i) + "\"]}";
                EXPECT_EQ(store_.set(json), 0);
                EXPECT_TRUE(MitmRules::parse(store_.get()->toJson()));
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(slurp(rulesFile()), store_.get()->toJson());
    EXPECT_EQ(namesIn(dir_.path()), std::vector<std::string>{"ssl_mitm_rules.json"});
}

} // namespace
} // namespace ostrevo::core
