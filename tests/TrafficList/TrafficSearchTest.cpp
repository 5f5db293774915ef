#include "TrafficListTestSupport.h"

#include "TrafficList/Model/TrafficSearch.h"

TEST(TrafficSearchTest, TokensAreTrimmedSplitAtWhiteSpaceAndLowerCased) {
    EXPECT_EQ(trafficSearchTokens(QStringLiteral("  GET\t404\n m:POST  ")),
              QStringList({"get", "404", "m:post"}));
    EXPECT_TRUE(trafficSearchTokens(QStringLiteral(" \n\t ")).isEmpty());
    EXPECT_EQ(trafficSearchTokens(QStringLiteral("\"a b\"")), QStringList({"\"a", "b\""}));
}

TEST(TrafficSearchTest, TokenTable) {
    EntryFields fields;
    fields.id = QStringLiteral("e1");
    fields.method = QStringLiteral("POST");
    fields.host = QStringLiteral("Api.Example.com");
    fields.path = QStringLiteral("/v2/Login");
    fields.status = 404;
    fields.statusText = QStringLiteral("Not Found");
    fields.appName = QStringLiteral("Slack");
    const TrafficEntry entry = makeEntry(fields);

    EntryFields pendingSpec = fields;
    pendingSpec.status = std::nullopt;
    pendingSpec.appName = std::nullopt;
    const TrafficEntry pending = makeEntry(pendingSpec); // no response, no app name

    struct Case {
        const char* search;
        bool matchesEntry;
        bool matchesPending;
    };
    const Case cases[] = {
        {"M:POST", true, true}, // method field, case-insensitive
        {"m:get", false, false},
        {"method:os", true, true},
        {"status:40", true, false}, // status code contains 40
        {"s:found", true, false},   // else the status text
        {"s:2", false, false},      // no response: empty code and text
        {"h:api.example", true, true},
        {"host:login", false, false}, // host only, not the path
        {"u:https://api", true, true},
        {"p:/v2/login", true, true},
        {"a:slack", true, false}, // the stored app name, never the derived client name
        {"a:unknown", false, false},
        {"t:not", true, false},    // all fields
        {"u:", true, true},        // empty value passes
        {"x:y", false, false},     // unknown key: the whole token in all fields
        {"v2/login", true, true},  // free text
        {"post 404", true, false}, // every token must match
        {"get 404", false, false},
        {"https://api.example.com/v2/login", true, true},
        {"", true, true},
        {"   ", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.search);
        const QStringList tokens = trafficSearchTokens(QString::fromUtf8(c.search));
        EXPECT_EQ(entryMatchesSearchTokens(entry, tokens), c.matchesEntry);
        EXPECT_EQ(entryMatchesSearchTokens(pending, tokens), c.matchesPending);
    }
}

TEST(TrafficSearchTest, ValueMayContainColonsAndUnknownKeyMatchesLiterally) {
    EntryFields fields;
    fields.id = QStringLiteral("e1");
    fields.host = QStringLiteral("localhost:8080");
    fields.path = QStringLiteral("/x:y/z");
    const TrafficEntry entry = makeEntry(fields);
    EXPECT_TRUE(entryMatchesSearchTokens(entry, trafficSearchTokens(QStringLiteral("h:localhost:8080"))));
    EXPECT_TRUE(entryMatchesSearchTokens(entry, trafficSearchTokens(QStringLiteral("x:y"))));
    EXPECT_FALSE(entryMatchesSearchTokens(entry, trafficSearchTokens(QStringLiteral("y:z"))));
}
