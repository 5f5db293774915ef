#include "Onboarding/TargetOption.h"

#include "Platform/PlatformTexts.h"
namespace OnboardingTargets {

const QList<TargetOption>& allCases() {
    static const QList<TargetOption> cases = {TargetOption::iosSimulator, TargetOption::iosDevice,
                                              TargetOption::android, TargetOption::browser};
    return cases;
}

QString rawValue(TargetOption target) {
    switch (target) {
    case TargetOption::iosSimulator:
        return QStringLiteral("iOS Simulator");
    case TargetOption::iosDevice:
        return QStringLiteral("iOS Physical Device");
    case TargetOption::android:
        return QStringLiteral("Android Device");
    case TargetOption::browser:
        return QStringLiteral("Browser/Desktop");
    }
    return {};
}

std::optional<TargetOption> fromRawValue(const QString& text) {
    for (TargetOption target : allCases()) {
        if (rawValue(target) == text) {
            return target;
        }
    }
    return std::nullopt;
}

QString iconName(TargetOption target) {
    switch (target) {
    case TargetOption::iosSimulator:
        return QStringLiteral("iphone.gen3");
    case TargetOption::iosDevice:
        return QStringLiteral("iphone");
    case TargetOption::android:
        return QStringLiteral("ipad");
    case TargetOption::browser:
        return QStringLiteral("safari");
    }
    return {};
}

QString subtitle(TargetOption target) {
    switch (target) {
    case TargetOption::iosSimulator:
        return Platform::platformText(QStringLiteral("Xcode Simulator on this Mac"));
    case TargetOption::iosDevice:
        return QStringLiteral("iPhone or iPad on your network");
    case TargetOption::android:
        return QStringLiteral("Phone, tablet, or emulator");
    case TargetOption::browser:
        return Platform::platformText(QStringLiteral("Safari, Chrome, and other Mac apps"));
    }
    return {};
}

QString accessibilityHint(TargetOption target) {
    return subtitle(target) + QStringLiteral(". Opens setup for this environment.");
}

bool isDeviceTarget(TargetOption target) {
    return target != TargetOption::browser;
}

} // namespace OnboardingTargets
