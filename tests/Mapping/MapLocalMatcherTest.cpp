#include "Mapping/MapLocalMatcher.h"

#include <gtest/gtest.h>

namespace {

TrafficEntry post(const QString& path, const QByteArray& body) {
    TrafficEntry entry;
    entry.id = "e";
    entry.host = "shop.test";
    entry.scheme = "https";
    entry.request.method = "POST";
    entry.request.url = "https://shop.test" + path;
    entry.request.path = path;
    entry.request.body = body;
    return entry;
}

RequestMapping rule(const char* id, const char* urlPattern, std::optional<QString> bodyPattern,
                    bool enabled = true) {
    RequestMapping mapping;
    mapping.id = id;
    mapping.method = "POST";
    mapping.url = urlPattern;
    mapping.matchMode = MappingMatchMode::Wildcard;
    mapping.bodyPattern = std::move(bodyPattern);
    mapping.isEnabled = enabled;
    return mapping;
}

// Rows of the list carry no body; a rule list whose enabled rules all look at the body must still answer
// as the whole list of rules does, whatever else the list holds.
TEST(MapLocalMatcherBodyRules, AnswersAsEachRuleWouldWithAndWithoutABody) {
    const RequestMapping express = rule("express", "https://shop.test/orders/*", QString("\"express\""));
    const RequestMapping gift = rule("gift", "https://shop.test/*", QString("\"gift\""));
    const RequestMapping offPlain = rule("off", "https://shop.test/*", std::nullopt, false);
    const RequestMapping plain = rule("plain", "https://shop.test/orders/*", std::nullopt);

    struct Case {
        const char* name;
        QList<RequestMapping> rules;
        TrafficEntry entry;
        const char* expected; // nullptr: no rule
    };
    const Case cases[] = {
        {"body rules, no body", {express, gift}, post("/orders/1", {}), nullptr},
        {"body rules, body of the first",
         {express, gift},
         post("/orders/1", R"({"x":"express"})"),
         "express"},
        {"body rules, body of the second", {express, gift}, post("/orders/1", R"({"x":"gift"})"), "gift"},
        {"body rules, other body", {express, gift}, post("/orders/1", R"({"x":"slow"})"), nullptr},
        {"body rules, body not UTF-8", {express, gift}, post("/orders/1", "\xff\"express\""), nullptr},
        {"body rule, other url", {express}, post("/cart", R"({"x":"express"})"), nullptr},
        {"a disabled plain rule beside", {offPlain, express}, post("/orders/1", {}), nullptr},
        {"a plain rule beside, no body", {express, plain}, post("/orders/1", {}), "plain"},
        {"a plain rule beside, body", {express, plain}, post("/orders/1", R"({"x":"express"})"), "express"},
        {"a plain rule beside, other url", {express, plain}, post("/cart", {}), nullptr},
    };
    for (const Case& c : cases) {
        const MapLocalMatcher matcher(c.rules);
        const std::optional<RequestMapping> found = matcher.firstMatch(c.entry);
        if (c.expected) {
            ASSERT_TRUE(found) << c.name;
            EXPECT_EQ(found->id, c.expected) << c.name;
        } else {
            EXPECT_FALSE(found) << c.name << ": " << (found ? found->id.toStdString() : "");
        }
    }
}

} // namespace
