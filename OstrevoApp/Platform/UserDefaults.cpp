#include "Platform/UserDefaults.h"

#include "Platform/RuleFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSettings>

namespace Platform {

namespace {
QMutex& settingsMutex() {
    static QMutex mutex;
    return mutex;
}
} // namespace

UserDefaults::UserDefaults() {
    // With OSTREVO_DATA_DIR set (tests, CI) the settings live beside the data files, never in the user's own.
    const QByteArray dataDir = qgetenv("OSTREVO_DATA_DIR");
    if (!dataDir.isEmpty()) {
        QDir().mkpath(QString::fromLocal8Bit(dataDir));
        settings_ = std::make_unique<QSettings>(QDir(QString::fromLocal8Bit(dataDir)).filePath("UserDefaults.ini"),
                                                QSettings::IniFormat);
    } else {
        settings_ = std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, "Ostrevo", "Ostrevo");
    }
    keepOwnerOnly(settings_->fileName());
}

void UserDefaults::keepOwnerOnly(const QString& path) {
    // The settings hold Map Local rules and their bodies. Qt's writes keep the mode of the file they
    // replace, so the file is made private before each change is written.
    RuleFile::makeOwnerOnlyFolder(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.exists() || file.open(QIODevice::WriteOnly)) {
        file.close();
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
}

UserDefaults& UserDefaults::standard() {
    static UserDefaults* instance = new UserDefaults();
    return *instance;
}

bool UserDefaults::contains(const QString& key) const {
    QMutexLocker lock(&settingsMutex());
    return settings_->contains(key);
}

QVariant UserDefaults::value(const QString& key, const QVariant& fallback) const {
    QMutexLocker lock(&settingsMutex());
    return settings_->value(key, fallback);
}

void UserDefaults::setValue(const QString& key, const QVariant& value) {
    QMutexLocker lock(&settingsMutex());
    settings_->setValue(key, value);
    keepOwnerOnly(settings_->fileName());
}

void UserDefaults::remove(const QString& key) {
    QMutexLocker lock(&settingsMutex());
    settings_->remove(key);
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

void UserDefaults::sync() {
    QMutexLocker lock(&settingsMutex());
    settings_->sync();
}

void UserDefaults::clearAll() {
    QMutexLocker lock(&settingsMutex());
    settings_->clear();
}

} // namespace Platform
