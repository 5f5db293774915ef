#include "Platform/UserDefaults.h"

#include "Platform/RuleFile.h"
#include "Platform/SaveFailures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSettings>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <sys/statvfs.h>
#include <unistd.h>

namespace Platform {

namespace {
QMutex& settingsMutex() {
    static QMutex mutex;
    return mutex;
}

// QSettings says only that a write failed; the likely cause is told in the system's words.
QString reasonForFailedWrite(const QString& folder) {
    struct statvfs fs {};
    if (::statvfs(QFile::encodeName(folder).constData(), &fs) == 0 && fs.f_bavail == 0) {
        return QString::fromLocal8Bit(std::strerror(ENOSPC));
    }
    if (!QFileInfo(folder).isWritable()) {
        return QString::fromLocal8Bit(std::strerror(EACCES));
    }
    return QString::fromLocal8Bit(std::strerror(EIO));
}
} // namespace

UserDefaults::UserDefaults() {
    // With OSTREVO_DATA_DIR set (tests, CI) the settings live beside the data files, never in the user's own.
    const QByteArray dataDir = qgetenv("OSTREVO_DATA_DIR");
    if (!dataDir.isEmpty()) {
        QDir().mkpath(QString::fromLocal8Bit(dataDir));
        path_ = QDir(QString::fromLocal8Bit(dataDir)).filePath("UserDefaults.ini");
    } else {
        path_ = QSettings(QSettings::IniFormat, QSettings::UserScope, "Ostrevo", "Ostrevo").fileName();
    }
    // The settings hold Map Local rules and their bodies: the folder is the owner's only.
    RuleFile::makeOwnerOnlyFolder(QFileInfo(path_).absolutePath());
    const QSettings stored(path_, QSettings::IniFormat);
    for (const QString& key : stored.allKeys()) {
        values_.insert(key, stored.value(key));
    }
}

std::optional<std::pair<QString, QString>> UserDefaults::persist(Values values) {
    // QSettings encodes the values into a scratch file beside the settings (the folder is owner-only); the
    // bytes then replace the settings through the atomic write, which QSettings' own writer is not.
    static std::atomic<unsigned> counter{0};
    const QString folder = QFileInfo(path_).absolutePath();
    const QString scratch = folder + QStringLiteral("/.") + QFileInfo(path_).fileName() +
                            QStringLiteral(".encode-") + QString::number(::getpid()) + QLatin1Char('-') +
                            QString::number(counter.fetch_add(1));
    QByteArray bytes;
    bool encoded = false;
    {
        QSettings out(scratch, QSettings::IniFormat);
        for (auto it = values.cbegin(); it != values.cend(); ++it) {
            out.setValue(it.key(), it.value());
        }
        out.sync();
        encoded = out.status() == QSettings::NoError;
    }
    if (encoded) {
        QFile file(scratch);
        encoded = values.isEmpty() || (file.open(QIODevice::ReadOnly) && !(bytes = file.readAll()).isEmpty());
    }
    QFile::remove(scratch);
    QFile::remove(scratch + QStringLiteral(".lock"));
    if (!encoded) {
        return std::pair(path_, reasonForFailedWrite(folder));
    }
    const SaveFailures::Quiet toldByTheCaller;
    if (!RuleFile::writeOwnerOnly(path_, bytes)) {
        if (toldByTheCaller.failure()) {
            return std::pair(toldByTheCaller.failure()->path, toldByTheCaller.failure()->reason);
        }
        return std::pair(path_, reasonForFailedWrite(folder));
    }
    values_ = std::move(values);
    return std::nullopt;
}

bool UserDefaults::tell(const std::optional<std::pair<QString, QString>>& failure) {
    if (failure) {
        SaveFailures::report(failure->first, failure->second);
    }
    return !failure;
}

UserDefaults& UserDefaults::standard() {
    static UserDefaults* instance = new UserDefaults();
    return *instance;
}

bool UserDefaults::contains(const QString& key) const {
    QMutexLocker lock(&settingsMutex());
    return values_.contains(key);
}

QVariant UserDefaults::value(const QString& key, const QVariant& fallback) const {
    QMutexLocker lock(&settingsMutex());
    return values_.value(key, fallback);
}

bool UserDefaults::setValue(const QString& key, const QVariant& value) {
    std::optional<std::pair<QString, QString>> failure;
    {
        QMutexLocker lock(&settingsMutex());
        const auto it = values_.constFind(key);
        if (it != values_.cend() && it.value() == value && it.value().metaType() == value.metaType()) {
            return true;
        }
        Values next = values_;
        next.insert(key, value);
        failure = persist(std::move(next));
    }
    return tell(failure);
}

bool UserDefaults::remove(const QString& key) {
    std::optional<std::pair<QString, QString>> failure;
    {
        QMutexLocker lock(&settingsMutex());
        const QString group = key + QLatin1Char('/');
        Values next = values_;
        const auto removed = next.removeIf(
            [&](const auto& item) { return item.key() == key || item.key().startsWith(group); });
        if (removed == 0) {
            return true;
        }
        failure = persist(std::move(next));
    }
    return tell(failure);
}

QByteArray UserDefaults::data(const QString& key) const { return value(key).toByteArray(); }

QString UserDefaults::string(const QString& key) const { return value(key).toString(); }

bool UserDefaults::boolValue(const QString& key, bool fallback) const {
    const QVariant v = value(key);
    return v.isValid() ? v.toBool() : fallback;
}

qint64 UserDefaults::integer(const QString& key, qint64 fallback) const {
    bool ok = false;
    const qint64 v = value(key).toLongLong(&ok);
    return ok ? v : fallback;
}

void UserDefaults::clearAll() {
    std::optional<std::pair<QString, QString>> failure;
    {
        QMutexLocker lock(&settingsMutex());
        if (values_.isEmpty()) {
            return;
        }
        failure = persist({});
    }
    tell(failure);
}

} // namespace Platform
