#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <QMap>

#include <optional>
#include <utility>

namespace Platform {

// Key-value settings of the user; keys are used verbatim ("com.ostrevo.pinnedPatterns"). Held in memory and
// written whole, in QSettings' INI form, through the atomic write after every change: a change that cannot
// be written (a full disk) leaves the file as it was and is told to the user.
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

    // Writes the values again when the last change could not be written; false when it still cannot.
    bool sync();
    // Drops every key; tests use it between cases.
    void clearAll();

private:
    UserDefaults();
    // Caller holds the lock. The file and reason when it was not written, for the caller to tell the user
    // once the lock is released (an alert must not run under it).
    std::optional<std::pair<QString, QString>> persist();
    static void tell(const std::optional<std::pair<QString, QString>>& failure);

    QString path_;
    QMap<QString, QVariant> values_;
    bool dirty_ = false;
};

} // namespace Platform
