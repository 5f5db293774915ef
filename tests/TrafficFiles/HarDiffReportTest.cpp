#include "TrafficFiles/HarDiffReport.h"

#include "TrafficFilesTestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using nlohmann::json;
using namespace sessions_test;

namespace {

json entry(const std::string& method, const std::string& url, int status, double time) {
    return json{{"time", time},
                {"request",
                 {{"method", method}, {"url", url}, {"httpVersion", "HTTP/1.1"}, {"headers", json::array()}}},
                {"response",
                 {{"status", status},
                  {"statusText", ""},
                  {"httpVersion", "HTTP/1.1"},
                  {"headers", json::array()},
                  {"content", json::object()}}}};
}

QByteArray har(const std::vector<json>& entries) {
    return QByteArray::fromStdString(json{{"log", {{"entries", entries}}}}.dump());
}

const QString kHeaderOfEmptyComparison = "# HAR Diff Report\n\n"
                                         "- A entries: 0\n- B entries: 0\n"
                                         "- Unique endpoints in A: 0\n- Unique endpoints in B: 0\n"
                                         "- Only in A: 0\n- Only in B: 0\n- In both: 0\n"
                                         "- Status changed (same method+URL key): 0\n"
                                         "- Duration changed (same method+URL key): 0\n\n"
                                         "## Endpoint key format\n`METHOD URL`\n";

TEST(HarDiffReport, TwoRecordingsGiveTheExpectedText) {
    const QByteArray a = fixture("diff-a.har");
    const QByteArray b = fixture("diff-b.har");
    ASSERT_FALSE(a.isEmpty());
    ASSERT_FALSE(b.isEmpty());
    EXPECT_EQ(harDiffReport(a, b).toStdString(), fixture("diff-a-vs-b.md").toStdString());
}

TEST(HarDiffReport, SameFileAndUnreadableFiles) {
    const QString self = harDiffReport(fixture("diff-a.har"), fixture("diff-a.har"));
    EXPECT_TRUE(self.contains("- Only in A: 0\n- Only in B: 0\n- In both: 5\n"));
    EXPECT_TRUE(self.contains(
        "- Status changed (same method+URL key): 0\n- Duration changed (same method+URL key): 0\n"));
    EXPECT_TRUE(self.endsWith("\n`METHOD URL`\n"));

    EXPECT_EQ(harDiffReport("nonsense", "{}"), kHeaderOfEmptyComparison);

    const QString oneSided = harDiffReport("nonsense", har({entry("get", "https://b.test/", 200, 1)}));
    EXPECT_TRUE(oneSided.endsWith("## Only in B (first 100)\n- GET https://b.test/\n"));
    EXPECT_TRUE(oneSided.contains("- B entries: 1\n"));
}

TEST(HarDiffReport, StatusAndDurationComparisons) {
    struct Case {
        const char* name;
        json a;
        json b;
        int statusChanged;
        int durationChanged;
    } cases[] = {
        {"equal", entry("GET", "https://x/", 200, 120), entry("get", "https://x/", 200, 120), 0, 0},
        {"status vs none", entry("GET", "https://x/", 200, 0), entry("GET", "https://x/", 0, 0), 1, 0},
        {"none vs none", entry("GET", "https://x/", 0, 0), entry("GET", "https://x/", -1, 0), 0, 0},
        {"duration vs none", entry("GET", "https://x/", 200, 120), entry("GET", "https://x/", 200, 0), 0, 1},
        {"one millisecond", entry("GET", "https://x/", 200, 120), entry("GET", "https://x/", 200, 121), 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString report = harDiffReport(har({c.a}), har({c.b}));
        EXPECT_TRUE(report.contains(QString("- In both: 1\n- Status changed (same method+URL key): %1\n"
                                            "- Duration changed (same method+URL key): %2\n")
                                        .arg(c.statusChanged)
                                        .arg(c.durationChanged)))
            << report.toStdString();
    }
}

TEST(HarDiffReport, OnlyListsAreSortedAndCutAt100) {
    std::vector<json> many;
    for (int i = 149; i >= 0; --i) {
        many.push_back(entry("GET", "https://x/" + std::to_string(1000 + i), 200, 1));
    }
    // Different query or trailing slash: different keys.
    many.push_back(entry("GET", "https://x/q?a=1", 200, 1));
    const QString report = harDiffReport(har(many), har({entry("GET", "https://x/q?a=2", 200, 1)}));
    EXPECT_TRUE(report.contains("- Only in A: 151\n- Only in B: 1\n- In both: 0\n"));
    const QString section = report.section("## Only in A (first 100)\n", 1).section("\n\n", 0, 0);
    const QStringList lines = section.split('\n');
    ASSERT_EQ(lines.size(), 100);
    EXPECT_EQ(lines.first(), "- GET https://x/1000");
    EXPECT_EQ(lines.last(), "- GET https://x/1099");
}

} // namespace
