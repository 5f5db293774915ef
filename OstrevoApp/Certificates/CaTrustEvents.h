#pragma once

#include <QObject>
#include <QString>

namespace Platform {
class UserDefaults;
}

// How far the user got in trusting the proxy's CA, for whoever shows that progress, and the settings that
// progress is recorded in (which outlive it). May be emitted on any thread: a receiver on the main thread
// gets it there, queued.
class CaTrustEvents final : public QObject {
    Q_OBJECT

public:
    explicit CaTrustEvents(Platform::UserDefaults& settings, QObject* parent = nullptr)
        : QObject(parent), settings_(settings) {}

    Platform::UserDefaults& settings() const { return settings_; }

signals:
    // A simulator was found or made to trust the CA.
    void simulatorTrustsCA(const QString& udid);
    // A phone took the CA: "iosProfile" when an iPhone fetched the profile, "androidDER" when the Android
    // file was fetched or saved.
    void deviceTookCA(const QString& kind);
    // The CA was installed into or removed from this computer's stores.
    void trustChanged();

private:
    Platform::UserDefaults& settings_;
};
