#pragma once

#include "SystemProxy/GnomeSettings.h"
#include "SystemProxy/SystemProxyService.h"

#include <QList>

#include <memory>

// GNOME-family desktops (and the browsers that follow them): org.gnome.system.proxy through GSettings. The
// user's values are kept as gsettings prints them, so putting them back gives the very same values.
class GnomeProxyService : public SystemProxyService {
public:
    struct Setting {
        QString schema;
        QString key;
    };
    // Every setting that decides what the proxy is, as the restore file keeps them.
    static const QList<Setting>& keptSettings();
    // The ones enable writes, in the order they go back (the mode last, so where they cannot go as one
    // change no half-restored proxy is in force): only these are put back, so the others stay as the user
    // has them now.
    static const QList<Setting>& changedSettings();
    static constexpr const char* backendName = "gnome";
    static constexpr const char* proxySchema = "org.gnome.system.proxy";

    GnomeProxyService(std::shared_ptr<GnomeSettings> settings, QString restorePath);
    const std::shared_ptr<GnomeSettings>& settings() const { return settings_; }

    bool isManaged() const override { return true; }
    QStringList listServices() override;
    bool checkStatus(const QString& host, const QString& port, const QString& primary) override;
    SystemProxyResult enable(const QString& host, const QString& port, const QString& primary) override;
    bool verify(const QString& host, const QString& port) override;
    bool restore(const QString& primary) override;

private:
    std::optional<QString> get(const QString& schema, const QString& key);
    bool pointsAt(const QString& host, const QString& port);
    bool turnOffOurs();

    std::shared_ptr<GnomeSettings> settings_;
    QString restorePath_;
};
