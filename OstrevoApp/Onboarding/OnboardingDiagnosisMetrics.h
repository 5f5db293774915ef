#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace Platform {
class SerialQueue;
class UserDefaults;
} // namespace Platform

// The onboarding funnel record kept in the user's settings for inspection from outside; this application only
// ever stamps the start of a device setup into it. The stamps are written on a queue of its own.
class OnboardingDiagnosisMetrics {
public:
    static constexpr const char* storageKey = "ostrevo.onboardingDiagnosis.metrics.v1";
    static constexpr const char* queueLabel = "com.ostrevo.onboardingDiagnosis.metrics";

    struct Snapshot {
        std::optional<std::uint64_t> funnelStartedAtMs;
        std::optional<std::uint64_t> firstVisibleTrafficAtMs;
        std::optional<std::int64_t> timeToFirstVisibleTrafficMs;
        std::optional<std::int64_t> timeToVerifyFromFunnelMs;
        std::optional<std::int64_t> timeToVerifyFromFirstTrafficMs;
        std::optional<std::uint64_t> lastVerifyAtMs;
        std::optional<QString> lastRuleId;
        std::optional<QString> lastClassification;
        std::optional<QString> lastRootCause;

        // Compact JSON object; fields without a value are left out.
        QByteArray toJson() const;
        // nullopt for anything but a JSON object whose listed keys hold null or a value of their exact type.
        static std::optional<Snapshot> fromJson(const QByteArray& data);
    };

    // The record is kept in settings, which outlive this.
    explicit OnboardingDiagnosisMetrics(Platform::UserDefaults& settings);
    // Finishes the writes; one still running after that is left to end on its own.
    ~OnboardingDiagnosisMetrics();
    OnboardingDiagnosisMetrics(const OnboardingDiagnosisMetrics&) = delete;
    OnboardingDiagnosisMetrics& operator=(const OnboardingDiagnosisMetrics&) = delete;

    // Main thread; returns at once, the read-modify-write runs on the metrics queue.
    void startFunnel();
    // Milliseconds from seconds since 1970, halves rounded away from zero.
    static std::uint64_t roundedMilliseconds(double secondsSince1970);
    // The queue, created on first use; tests wait on it. Main thread.
    Platform::SerialQueue& queue();
    // Waits, for at most writeWaitAtQuitMs, for the stamps still being written. Called as the app's services
    // end: a write cut off by the process exiting would find the settings and Qt already torn down.
    void finishWrites();
    static constexpr int writeWaitAtQuitMs = 1000;

private:
    Platform::UserDefaults& settings_;
    std::unique_ptr<Platform::SerialQueue> queue_;
};
