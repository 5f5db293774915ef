#pragma once

#include "Traffic/TrafficEntryList.h"
#include "Traffic/TrafficRow.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class CaTrustStore;
namespace Platform {
class UserDefaults;
}

// The evidence that completes onboarding's steps by itself: fresh captured traffic, the device signals of the
// certificate servers, and what the keychain and booted simulators hold.
namespace OnboardingProbes {

// Only this many of the newest entries are looked at, so the cost does not grow with the capture.
inline constexpr int freshEntryWindow = 120;
// A hung keychain or simulator tool must not keep a probe waiting forever; running out answers false.
inline constexpr int toolTimeLimitMs = 15000;

// Entries among the last freshEntryWindow whose request timestamp is strictly after baselineMs, in order.
QList<TrafficRow> freshEntries(const TrafficEntryList& entries, quint64 baselineMs);
// The request's user agent, exact header name first, then any case; lower-cased, empty when absent.
QString userAgent(const TrafficHead& entry);
// An iPhone or iPad is sending through the proxy; a plain desktop user agent counts only once the
// certificate step is done.
bool iosTrafficSeen(bool proxyRunning, const TrafficEntryList& entries, quint64 baselineMs, bool certDone);
bool androidTrafficSeen(bool proxyRunning, const TrafficEntryList& entries, quint64 baselineMs);
// A device fetched the certificate: its timestamp inside the detection window counts, else the stored flag.
bool deviceSignalCounts(std::optional<quint64> signalAtMs, quint64 windowStartMs, bool storedFlag);

// The login keychain of the current user.
QString loginKeychainPath();
// The tools below block: call them off the main thread.
// Whether the login keychain holds this very CA (an older "Quenloft CA" does not count).
bool macKeychainHasCA(const std::optional<QString>& caPem);
// Whether this computer's certificate stores (the login keychain, or the browsers' databases) hold this CA.
bool computerTrustsCA(CaTrustStore& store, const std::optional<QString>& caPem);
QStringList bootedIOSSimulatorUDIDs();
QStringList bootedIOSSimulatorUDIDsFromListing(const QByteArray& json);
// A booted simulator is in the trusted list stored in settings, or its keychain holds the CA.
bool simulatorTrustsCA(const Platform::UserDefaults& settings, const std::optional<QString>& caPem);

} // namespace OnboardingProbes
