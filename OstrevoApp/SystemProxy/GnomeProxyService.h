#pragma once

#include "SystemProxy/SystemProxyService.h"

#include <QList>

// GNOME-family desktops (and the browsers that follow them): org.gnome.system.proxy through gsettings. The
// user's values are kept as gsettings prints them, so putting them back gives the very same values.
class GnomeProxyService : public SystemProxyService {
public:
    struct Setting {
        QString schema;
        QString key;
    };
    // Every setting enable may change or that decides what the proxy is, in the order they go back (the
    // mode last, so no half-restored proxy is ever in force).
    static const QList<Setting>& keptSettings();
    static constexpr const char* backendName = "gnome";

    GnomeProxyService(QString gsettingsPath, QString restorePath);

    bool isManaged() const override { return true; }
    QStringList listServices() override;
    bool checkStatus(const QString& host, const QString& port, const QString& primary) override;
    SystemProxyResult enable(const QString& host, const QString& port, const QString& primary) override;
    bool verify(const QString& host, const QString& port) override;
    bool restore(const QString& primary) override;

private:
    std::optional<QString> get(const QString& schema, const QString& key);
    bool set(const QString& schema, const QString& key, const QString& value, QString* error = nullptr);
    bool pointsAt(const QString& host, const QString& port);
    bool turnOffOurs();

    QString gsettings_;
    QString restorePath_;
};
