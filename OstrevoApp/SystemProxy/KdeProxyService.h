#pragma once

#include "SystemProxy/SystemProxyService.h"

// KDE Plasma: the "Proxy Settings" group of kioslaverc, written with kwriteconfig5/6 and announced to KIO
// with its reparse signal. A key the user never had is deleted again at restore, not left empty.
class KdeProxyService : public SystemProxyService {
public:
    static constexpr const char* backendName = "kde";
    static constexpr const char* group = "Proxy Settings";
    // What kreadconfig prints for a key that is not there.
    static constexpr const char* absentMarker = "\x01ostrevo-absent";
    static const QStringList& keptKeys();
    // The keys enable writes, in the order they go back (the type last): only these are put back, so the
    // others stay as the user has them now.
    static const QStringList& changedKeys();

    // readTool and writeTool: kreadconfig and kwriteconfig of the same Plasma version; dbusSend may be empty.
    KdeProxyService(QString readTool, QString writeTool, QString dbusSend, QString restorePath);

    bool isManaged() const override { return true; }
    QStringList listServices() override;
    bool checkStatus(const QString& host, const QString& port, const QString& primary) override;
    SystemProxyResult enable(const QString& host, const QString& port, const QString& primary) override;
    bool verify(const QString& host, const QString& port) override;
    bool restore(const QString& primary) override;

private:
    std::optional<QString> read(const QString& key);
    bool write(const QString& key, const std::optional<QString>& value);
    void announce();
    bool pointsAt(const QString& host, const QString& port);
    bool turnOffOurs();

    QString readTool_;
    QString writeTool_;
    QString dbusSend_;
    QString restorePath_;
};
