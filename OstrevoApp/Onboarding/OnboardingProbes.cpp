#include "Onboarding/OnboardingProbes.h"

#include "BodyPreview/PemCertificates.h"
#include "Certificates/CaTrustProbes.h"
#include "Certificates/CaTrustStore.h"
#include "Platform/Json.h"
#include "Platform/ProcessRunner.h"
#include "Platform/UserDefaults.h"
#include "Traffic/TrafficEntryDisplay.h"

#include <QDir>

namespace OnboardingProbes {

QList<TrafficRow> freshEntries(const TrafficEntryList& entries, quint64 baselineMs) {
    QList<TrafficRow> fresh;
    const qsizetype first = std::max<qsizetype>(0, entries.size() - freshEntryWindow);
    for (qsizetype i = first; i < entries.size(); ++i) {
        if (entries[i].request.timestamp > baselineMs) {
            fresh.append(entries[i]);
        }
    }
    return fresh;
}

QString userAgent(const TrafficHead& entry) {
    return entry.request.headerValue(QStringLiteral("user-agent")).value_or(QString()).toLower();
}

namespace {

bool hasUserAgent(const TrafficHead& entry) {
    return !userAgent(entry).trimmed().isEmpty();
}

} // namespace

bool iosTrafficSeen(bool proxyRunning, const TrafficEntryList& entries, quint64 baselineMs,
                    bool certDone) {
    if (!proxyRunning) {
        return false;
    }
    const QList<TrafficRow> fresh = freshEntries(entries, baselineMs);
    for (const TrafficHead& entry : fresh) {
        if (isMobileClient(entry)) {
            return true;
        }
    }
    if (certDone && !fresh.isEmpty()) {
        return std::any_of(fresh.cbegin(), fresh.cend(), hasUserAgent);
    }
    return false;
}

bool androidTrafficSeen(bool proxyRunning, const TrafficEntryList& entries, quint64 baselineMs) {
    if (!proxyRunning) {
        return false;
    }
    const QList<TrafficRow> fresh = freshEntries(entries, baselineMs);
    for (const TrafficHead& entry : fresh) {
        const QString agent = userAgent(entry);
        if (agent.contains(QLatin1String("android")) || agent.contains(QLatin1String("dalvik")) ||
            agent.contains(QLatin1String(" okhttp"))) {
            return true;
        }
    }
    for (const TrafficHead& entry : fresh) {
        if (entry.request.method.compare(QLatin1String("CONNECT"), Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    for (const TrafficHead& entry : fresh) {
        if (entry.scheme.compare(QLatin1String("http"), Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return std::any_of(fresh.cbegin(), fresh.cend(), hasUserAgent);
}

bool deviceSignalCounts(std::optional<quint64> signalAtMs, quint64 windowStartMs, bool storedFlag) {
    if (signalAtMs.value_or(0) >= windowStartMs) {
        return true;
    }
    return storedFlag;
}

QString loginKeychainPath() {
    return QDir::home().filePath(QStringLiteral("Library/Keychains/login.keychain-db"));
}

bool macKeychainHasCA(const std::optional<QString>& caPem) {
    // Only the current CA completes the step; without it nothing can be compared.
    const std::optional<QByteArray> der = caPem ? extractFirstPemCertificate(*caPem) : std::nullopt;
    if (!der) {
        return false;
    }
    const ProcessResult result = runProcess(QStringLiteral("/usr/bin/security"),
                                            {QStringLiteral("find-certificate"), QStringLiteral("-c"),
                                             QString::fromLatin1(CaTrust::caCommonName), QStringLiteral("-a"),
                                             QStringLiteral("-p"), loginKeychainPath()},
                                            toolTimeLimitMs);
    if (result.status != 0 || result.standardOutput.trimmed().isEmpty()) {
        return false;
    }
    return CaTrust::pemOutputContainsCertificate(result.standardOutput, *der);
}

bool computerTrustsCA(CaTrustStore& store, const std::optional<QString>& caPem) {
    const std::optional<QByteArray> der = caPem ? extractFirstPemCertificate(*caPem) : std::nullopt;
    return der && store.contains(CaTrust::fingerprint(*der));
}

QStringList bootedIOSSimulatorUDIDsFromListing(const QByteArray& json) {
    QStringList udids;
    const std::optional<Platform::Json::json> parsed = Platform::Json::parse(json);
    if (!parsed || !parsed->is_object()) {
        return udids;
    }
    const auto devices = parsed->find("devices");
    if (devices == parsed->end() || !devices->is_object()) {
        return udids;
    }
    for (auto runtime = devices->begin(); runtime != devices->end(); ++runtime) {
        if (!QString::fromStdString(runtime.key()).contains(QLatin1String("iOS")) || !runtime->is_array()) {
            continue;
        }
        for (const auto& device : *runtime) {
            if (!device.is_object()) {
                continue;
            }
            const auto state = device.find("state");
            const auto udid = device.find("udid");
            if (state != device.end() && state->is_string() && state->get<std::string>() == "Booted" &&
                udid != device.end() && udid->is_string()) {
                udids.append(QString::fromStdString(udid->get<std::string>()));
            }
        }
    }
    return udids;
}

QStringList bootedIOSSimulatorUDIDs() {
    const ProcessResult result =
        runProcess(QStringLiteral("/usr/bin/xcrun"),
                   {QStringLiteral("simctl"), QStringLiteral("list"), QStringLiteral("devices"),
                    QStringLiteral("booted"), QStringLiteral("-j")},
                   toolTimeLimitMs);
    if (result.status != 0) {
        return {};
    }
    return bootedIOSSimulatorUDIDsFromListing(result.standardOutput.toUtf8());
}

namespace {

QStringList trustedSimulatorUDIDs(const Platform::UserDefaults& settings) {
    const QVariant value = settings.value(QLatin1String(CaTrust::trustedSimulatorsKey));
    // The settings file gives a one-element list back as plain text.
    if (value.typeId() == QMetaType::QString) {
        return {value.toString()};
    }
    return value.toStringList();
}

} // namespace

bool simulatorTrustsCA(const Platform::UserDefaults& settings, const std::optional<QString>& caPem) {
    const QStringList udids = bootedIOSSimulatorUDIDs();
    if (udids.isEmpty()) {
        return false;
    }
    const std::optional<QByteArray> der = caPem ? extractFirstPemCertificate(*caPem) : std::nullopt;
    for (const QString& udid : udids) {
        const QString trimmed = udid.trimmed();
        if (!trimmed.isEmpty() && trustedSimulatorUDIDs(settings).contains(trimmed)) {
            return true;
        }
        if (der && simulatorHasCA(udid, *der)) {
            return true;
        }
    }
    return false;
}

} // namespace OnboardingProbes
