#pragma once

#include <QList>
#include <QString>

#include <optional>

// Where the user's app runs; the order is the order of the choice list.
enum class TargetOption { iosSimulator, iosDevice, android, browser };

namespace OnboardingTargets {

const QList<TargetOption>& allCases();
// The row title and the setup screen's title.
QString rawValue(TargetOption target);
// Exactly one of the four titles, nothing else.
std::optional<TargetOption> fromRawValue(const QString& text);
QString iconName(TargetOption target);
QString subtitle(TargetOption target);
// Read out by assistive technology for the target's row.
QString accessibilityHint(TargetOption target);
// Simulator, iPhone and Android: targets whose traffic comes from another device.
bool isDeviceTarget(TargetOption target);

} // namespace OnboardingTargets
