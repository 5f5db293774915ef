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
// be written (a full disk) leaves the file as it was, is told to the user and is dropped, so what is read
// back is what the next launch reads. Whoever shows a value reads it again when its change answers false.
class UserDefaults {
public:
    static UserDefaults& standard();

    bool contains(const QString& key) const;
    QVariant value(const QString& key, const QVariant& fallback = {}) const;
    // False when the change could not be written: the stored value stays.
    bool setValue(const QString& key, const QVariant& value);
    bool remove(const QString& key);

    QByteArray data(const QString& key) const;
    QString string(const QString& key) const;
    bool boolValue(const QString& key, bool fallback = false) const;
    qint64 integer(const QString& key, qint64 fallback = 0) const;

    // Nothing is ever left to write (a change is written when made, or dropped); for callers that flush
    // before going away.
    bool sync() { return true; }
    // Drops every key; tests use it between cases.
    void clearAll();

private:
    UserDefaults();
    using Values = QMap<QString, QVariant>;
    // Caller holds the lock. Writes values and makes them the ones held; the file and reason when they were
    // not written, for the caller to tell the user once the lock is released (an alert must not run under
    // it).
    std::optional<std::pair<QString, QString>> persist(Values values);
    static bool tell(const std::optional<std::pair<QString, QString>>& failure);

    QString path_;
    Values values_;
};

} // namespace Platform
