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
    // Every setting that decides what the proxy is, as the restore file keeps them.
    static const QList<Setting>& keptSettings();
    // The ones enable writes, in the order they go back (the mode last, so no half-restored proxy is in
    // force): only these are put back, so the others stay as the user has them now.
    static const QList<Setting>& changedSettings();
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
    // The key back at value: left alone when it is there already, else reset to its default when that is
    // the value (a key the user never set is not written), else set.
    void putBack(const QString& schema, const QString& key, const QString& value);
    bool pointsAt(const QString& host, const QString& port);
    bool turnOffOurs();

    QString gsettings_;
    QString restorePath_;
};
