#pragma once

#include "SystemProxy/KioslavercFile.h"
#include "SystemProxy/SystemProxyService.h"

#include <memory>

// KDE Plasma: the "Proxy Settings" group of kioslaverc, edited in this process (the user's values may hold a
// password, which no command line may show) and announced to KIO with its reparse signal over D-Bus. A key
// the user never had is deleted again at restore, not left empty.
class KdeProxyService : public SystemProxyService {
public:
    static constexpr const char* backendName = "kde";
    static constexpr const char* group = "Proxy Settings";
    // What read gives when the file cannot be read.
    static constexpr const char* absentMarker = "\x01ostrevo-absent";
    static const QStringList& keptKeys();
    // The keys enable writes, in the order they go back (the type last): only these are put back, so the
    // others stay as the user has them now.
    static const QStringList& changedKeys();

    // dbusSend may be empty: then KIO is not told.
    KdeProxyService(std::shared_ptr<KioslavercFile> file, QString dbusSend, QString restorePath);

    bool isManaged() const override { return true; }
    QStringList listServices() override;
    bool checkStatus(const QString& host, const QString& port, const QString& primary) override;
    SystemProxyResult enable(const QString& host, const QString& port, const QString& primary) override;
    bool verify(const QString& host, const QString& port) override;
    bool restore(const QString& primary) override;

private:
    std::optional<QString> read(const QString& key);
    bool write(const KioslavercFile::Changes& changes);
    void announce();
    bool pointsAt(const QString& host, const QString& port);
    bool turnOffOurs();

    std::shared_ptr<KioslavercFile> file_;
    QString dbusSend_;
    QString restorePath_;
};
