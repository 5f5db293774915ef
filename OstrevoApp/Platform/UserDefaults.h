#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <memory>

class QSettings;

namespace Platform {

// Key-value settings of the user; keys are used verbatim ("com.ostrevo.pinnedPatterns").
class UserDefaults {
public:
    static UserDefaults& standard();

    bool contains(const QString& key) const;
    QVariant value(const QString& key, const QVariant& fallback = {}) const;
    void setValue(const QString& key, const QVariant& value);
    void remove(const QString& key);

    QByteArray data(const QString& key) const;
    QString string(const QString& key) const;
    bool boolValue(const QString& key, bool fallback = false) const;
    qint64 integer(const QString& key, qint64 fallback = 0) const;

    void sync();
    // Drops every key; tests use it between cases.
    void clearAll();

private:
    UserDefaults();
    static void keepOwnerOnly(const QString& path);
    std::unique_ptr<QSettings> settings_;
};

} // namespace Platform
