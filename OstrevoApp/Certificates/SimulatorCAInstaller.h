#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

class CaTrustEvents;
namespace Platform {
class FileDialogs;
}

// Puts the proxy's CA into an iOS simulator's trust store with the simulator tools, booting one when none
// runs. Everything here blocks on the tools: call it off the main thread, except showSimulatorInstallResult.
struct SimulatorInstallResult {
    enum class Kind { alreadyTrusted, installed, failed };
    Kind kind = Kind::failed;
    QString text; // the device name, or the failure message
};

struct ChosenSimulator {
    QString udid;
    QString name;
};

namespace SimulatorTools {
// Booting can take minutes; every other tool answers quickly or is stuck.
inline constexpr int bootStatusTimeLimitMs = 180000;
inline constexpr int toolTimeLimitMs = 60000;
// Only a canonical UDID may reach a command line or a file name.
bool isValidUDID(const QString& udid);
} // namespace SimulatorTools

// A simulator that trusts the CA afterwards is announced through events.
SimulatorInstallResult installCAInSimulator(const QByteArray& der, CaTrustEvents& events);
std::optional<ChosenSimulator> chooseSimulatorForInstall();
std::optional<ChosenSimulator> firstBootedIOSSimulator();
std::optional<QString> currentSimulatorUDIDFromDefaults();
std::optional<QString> firstAvailableIOSSimulatorUDID();
std::optional<QString> simulatorNameForUDID(const QString& udid);
// Main thread.
void showSimulatorInstallResult(Platform::FileDialogs& dialogs, const SimulatorInstallResult& result);
