#include "Onboarding/OnboardingDiagnosisMetrics.h"

#include "Platform/Json.h"
#include "Platform/SerialQueue.h"
#include "Platform/UserDefaults.h"

#include <QDateTime>

#include <gtest/gtest.h>

namespace {

using Metrics = OnboardingDiagnosisMetrics;
using Platform::Json::json;

class OnboardingMetricsTest : public ::testing::Test {
protected:
    void SetUp() override { Platform::UserDefaults::standard().clearAll(); }

    static void store(const QByteArray& data) {
        Platform::UserDefaults::standard().setValue(QLatin1String(Metrics::storageKey), data);
    }
    // Starts the funnel and waits for the queue; returns the stored object and the clock around the call.
    json startAndRead(qint64& before, qint64& after) {
        before = QDateTime::currentMSecsSinceEpoch();
        metrics.startFunnel();
        metrics.queue().drain();
        after = QDateTime::currentMSecsSinceEpoch() + 1;
        const QByteArray stored = Platform::UserDefaults::standard().data(QLatin1String(Metrics::storageKey));
        return Platform::Json::parse(stored).value_or(json());
    }

    Metrics metrics{Platform::UserDefaults::standard()};
};

TEST_F(OnboardingMetricsTest, StartingTheFunnelStampsItsStart) {
    struct Case {
        const char* name;
        std::optional<QByteArray> stored;
        json kept; // keys besides funnelStartedAtMs that must remain, with their values
    };
    const Case cases[] = {
        {"nothing stored", std::nullopt, json::object()},
        {"a full record",
         QByteArray(
             R"({"funnelStartedAtMs":5,"firstVisibleTrafficAtMs":18446744073709551615,)"
             R"("timeToFirstVisibleTrafficMs":-3,"timeToVerifyFromFunnelMs":9007199254740993,)"
             R"("lastVerifyAtMs":12,"lastRootCause":"tls handshake","lastRuleId":"R-1","extra":true})"),
         json{{"timeToVerifyFromFunnelMs", 9007199254740993LL},
              {"lastVerifyAtMs", 12},
              {"lastRootCause", "tls handshake"},
              {"lastRuleId", "R-1"}}},
        {"not JSON", QByteArray("garbage{"), json::object()},
        {"a field of the wrong type", QByteArray(R"({"lastVerifyAtMs":-1,"lastRootCause":"x"})"),
         json::object()},
        {"a fractional number", QByteArray(R"({"lastVerifyAtMs":1.5,"lastRootCause":"x"})"), json::object()},
        {"nulls", QByteArray(R"({"lastVerifyAtMs":null,"lastRootCause":"kept"})"),
         json{{"lastRootCause", "kept"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Platform::UserDefaults::standard().clearAll();
        if (c.stored) {
            store(*c.stored);
        }
        qint64 before = 0;
        qint64 after = 0;
        json record = startAndRead(before, after);
        ASSERT_TRUE(record.is_object());
        ASSERT_TRUE(record.contains("funnelStartedAtMs"));
        const auto started = record["funnelStartedAtMs"].get<std::uint64_t>();
        EXPECT_GE(started, std::uint64_t(before));
        EXPECT_LE(started, std::uint64_t(after));
        record.erase("funnelStartedAtMs");
        EXPECT_EQ(record, c.kept) << record.dump();
    }
}

TEST_F(OnboardingMetricsTest, TheLaterOfTwoCallsWins) {
    store(R"({"funnelStartedAtMs":1})");
    metrics.startFunnel();
    qint64 before = 0;
    qint64 after = 0;
    const json record = startAndRead(before, after);
    EXPECT_GE(record["funnelStartedAtMs"].get<std::uint64_t>(), std::uint64_t(before));
    EXPECT_EQ(metrics.queue().label(), "com.ostrevo.onboardingDiagnosis.metrics");
}

TEST_F(OnboardingMetricsTest, MillisecondsRoundHalvesAwayFromZero) {
    // Binary fractions, so the products are exact halves and quarters.
    EXPECT_EQ(Metrics::roundedMilliseconds(1.0625), 1063u);
    EXPECT_EQ(Metrics::roundedMilliseconds(1.03125), 1031u);
    EXPECT_EQ(Metrics::roundedMilliseconds(1'760'000'000.5), 1'760'000'000'500u);
    EXPECT_EQ(Metrics::roundedMilliseconds(-5), 0u);
}

TEST_F(OnboardingMetricsTest, RecordRoundTripsExactIntegers) {
    Metrics::Snapshot s;
    s.firstVisibleTrafficAtMs = 18446744073709551615ull;
    s.timeToVerifyFromFirstTrafficMs = -9223372036854775807LL - 1;
    s.lastClassification = "blocked";
    const QByteArray text = s.toJson();
    EXPECT_EQ(text, R"({"firstVisibleTrafficAtMs":18446744073709551615,"lastClassification":"blocked",)"
                    R"("timeToVerifyFromFirstTrafficMs":-9223372036854775808})");
    const auto back = Metrics::Snapshot::fromJson(text);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->firstVisibleTrafficAtMs, s.firstVisibleTrafficAtMs);
    EXPECT_EQ(back->timeToVerifyFromFirstTrafficMs, s.timeToVerifyFromFirstTrafficMs);
    EXPECT_EQ(back->lastClassification, s.lastClassification);
    EXPECT_FALSE(
        Metrics::Snapshot::fromJson(R"({"timeToFirstVisibleTrafficMs":9223372036854775808})").has_value());
}

} // namespace
