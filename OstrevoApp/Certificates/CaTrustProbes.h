#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

class CaTrustEvents;
namespace Platform {
class FileDialogs;
class UserDefaults;
} // namespace Platform

// How far the user got in putting the proxy's CA onto test devices, recorded in the settings of the
// CaTrustEvents handed in and announced through them, and whether a simulator already trusts the CA.
namespace CaTrust {

inline constexpr const char* trustedSimulatorsKey = "com.ostrevo.simulatorTrustedCAUDIDs";
inline constexpr const char* iosProfileFetchedKey = "com.ostrevo.onboardingIOSProfileFetched";
inline constexpr const char* iosProfileFetchedAtMsKey = "com.ostrevo.onboardingIOSProfileFetchedAtMs";
inline constexpr const char* androidDERExportedKey = "com.ostrevo.onboardingAndroidDERExported";
inline constexpr const char* androidDERExportedAtMsKey = "com.ostrevo.onboardingAndroidDERExportedAtMs";
inline constexpr const char* caCommonName = "Quenloft CA";
// A hung simulator tool must not hold its worker forever; a probe that runs out answers false.
inline constexpr int simulatorProbeTimeLimitMs = 20000;

// SHA-256 of DER bytes as lower-case hex.
QString fingerprint(const QByteArray& der);
// Whether some certificate block of a tool's PEM output has the same bytes as caDer.
bool pemOutputContainsCertificate(const QString& pemOutput, const QByteArray& caDer);

} // namespace CaTrust

// Any thread.
void markSimulatorCATrusted(const QString& udid, CaTrustEvents& events);
// Any thread; blocks while the simulator tool runs.
bool simulatorHasCA(const QString& udid, const QByteArray& caDer);
// Main thread.
void signalIOSProfileFetched(CaTrustEvents& events);
void signalAndroidDERExported(CaTrustEvents& events);
// Any thread.
std::optional<quint64> iosProfileFetchedAtMs(const Platform::UserDefaults& settings);
std::optional<quint64> androidDERExportedAtMs(const Platform::UserDefaults& settings);
// Main thread: saves the CA as a DER file for Android devices through a save panel of dialogs (which
// outlive the panel); a saved file is announced through events, unless they have gone by then.
void exportAndroidCA(Platform::FileDialogs& dialogs, const QString& pem, CaTrustEvents& events);
