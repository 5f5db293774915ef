#include "Onboarding/OnboardingDiagnosisMetrics.h"

#include "Platform/Json.h"
#include "Platform/SerialQueue.h"
#include "Platform/UserDefaults.h"

#include <chrono>
#include <cmath>
#include <limits>

namespace {

using Platform::Json::json;

// A key may be missing or null; anything else must be exactly the field's type, or the record is unreadable.
template <class T> bool readField(const json& object, const char* key, std::optional<T>& field) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return true;
    }
    if constexpr (std::is_same_v<T, std::uint64_t>) {
        if (!it->is_number_unsigned()) {
            return false;
        }
        field = it->template get<std::uint64_t>();
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
        if (it->is_number_unsigned()) {
            if (it->template get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max())) {
                return false;
            }
            field = std::int64_t(it->template get<std::uint64_t>());
        } else if (it->is_number_integer()) {
            field = it->template get<std::int64_t>();
        } else {
            return false;
        }
    } else {
        if (!it->is_string()) {
            return false;
        }
        field = QString::fromStdString(it->template get<std::string>());
    }
    return true;
}

template <class T> void writeField(json& object, const char* key, const std::optional<T>& field) {
    if (!field) {
        return;
    }
    if constexpr (std::is_same_v<T, QString>) {
        object[key] = field->toStdString();
    } else {
        object[key] = *field;
    }
}

} // namespace

QByteArray OnboardingDiagnosisMetrics::Snapshot::toJson() const {
    json object = json::object();
    writeField(object, "funnelStartedAtMs", funnelStartedAtMs);
    writeField(object, "firstVisibleTrafficAtMs", firstVisibleTrafficAtMs);
    writeField(object, "timeToFirstVisibleTrafficMs", timeToFirstVisibleTrafficMs);
    writeField(object, "timeToVerifyFromFunnelMs", timeToVerifyFromFunnelMs);
    writeField(object, "timeToVerifyFromFirstTrafficMs", timeToVerifyFromFirstTrafficMs);
    writeField(object, "lastVerifyAtMs", lastVerifyAtMs);
    writeField(object, "lastRuleId", lastRuleId);
    writeField(object, "lastClassification", lastClassification);
    writeField(object, "lastRootCause", lastRootCause);
    return Platform::Json::dumpBytes(object);
}

std::optional<OnboardingDiagnosisMetrics::Snapshot>
OnboardingDiagnosisMetrics::Snapshot::fromJson(const QByteArray& data) {
    const std::optional<json> parsed = Platform::Json::parse(data);
    if (!parsed || !parsed->is_object()) {
        return std::nullopt;
    }
    Snapshot s;
    const bool ok = readField(*parsed, "funnelStartedAtMs", s.funnelStartedAtMs) &&
                    readField(*parsed, "firstVisibleTrafficAtMs", s.firstVisibleTrafficAtMs) &&
                    readField(*parsed, "timeToFirstVisibleTrafficMs", s.timeToFirstVisibleTrafficMs) &&
                    readField(*parsed, "timeToVerifyFromFunnelMs", s.timeToVerifyFromFunnelMs) &&
                    readField(*parsed, "timeToVerifyFromFirstTrafficMs", s.timeToVerifyFromFirstTrafficMs) &&
                    readField(*parsed, "lastVerifyAtMs", s.lastVerifyAtMs) &&
                    readField(*parsed, "lastRuleId", s.lastRuleId) &&
                    readField(*parsed, "lastClassification", s.lastClassification) &&
                    readField(*parsed, "lastRootCause", s.lastRootCause);
    if (!ok) {
        return std::nullopt;
    }
    return s;
}

std::uint64_t OnboardingDiagnosisMetrics::roundedMilliseconds(double secondsSince1970) {
    // The field is unsigned: a clock before 1970 is stored as 0.
    if (!(secondsSince1970 > 0)) {
        return 0;
    }
    return std::uint64_t(std::round(secondsSince1970 * 1000.0));
}

OnboardingDiagnosisMetrics::OnboardingDiagnosisMetrics(Platform::UserDefaults& settings)
    : settings_(settings) {}

OnboardingDiagnosisMetrics::~OnboardingDiagnosisMetrics() {
    finishWrites();
    // A write stuck past the wait must not hold up quitting.
    Platform::SerialQueue::abandon(std::move(queue_));
}

Platform::SerialQueue& OnboardingDiagnosisMetrics::queue() {
    if (!queue_) {
        queue_ = std::make_unique<Platform::SerialQueue>(queueLabel);
    }
    return *queue_;
}

void OnboardingDiagnosisMetrics::finishWrites() {
    if (queue_) {
        queue_->drainFor(std::chrono::milliseconds(writeWaitAtQuitMs));
    }
}

void OnboardingDiagnosisMetrics::startFunnel() {
    queue().async([&defaults = settings_] {
        const QString key = QString::fromLatin1(storageKey);
        Snapshot snapshot = Snapshot::fromJson(defaults.data(key)).value_or(Snapshot{});
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        const double seconds = std::chrono::duration<double>(now).count();
        snapshot.funnelStartedAtMs = roundedMilliseconds(seconds);
        snapshot.firstVisibleTrafficAtMs.reset();
        snapshot.timeToFirstVisibleTrafficMs.reset();
        defaults.setValue(key, snapshot.toJson());
    });
}
