#include "SystemProxy/ProxyRestoreFile.h"

#include "Platform/RuleFile.h"
#include "Platform/SaveFailures.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

bool ProxyRestoreFile::exists() const {
    return QFileInfo(path_).isFile();
}

ProxyRestoreFile::State ProxyRestoreFile::read(Platform::Json::json& out) const {
    QFile file(path_);
    if (!file.exists()) {
        return State::absent;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        return State::unreadable;
    }
    auto document = Platform::Json::parse(file.readAll());
    if (!document || !document->is_object()) {
        return State::unreadable;
    }
    out = std::move(*document);
    return State::present;
}

std::optional<QString> ProxyRestoreFile::write(const Platform::Json::json& document) const {
    // The enable that needs the file fails with this reason, which the user is shown.
    const Platform::SaveFailures::Quiet quiet;
    // Owner-only: the values may name the user's own proxies and PAC address.
    QString error;
    if (!Platform::RuleFile::writeOwnerOnly(path_, Platform::Json::dumpBytes(document), &error)) {
        return QStringLiteral("Could not save the current proxy settings: ") + error;
    }
    return std::nullopt;
}

QString ProxyRestoreFile::keepAside() const {
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = path_ + QStringLiteral(".unreadable-") + stamp;
    for (int n = 2; QFileInfo::exists(target); ++n) {
        target = path_ + QStringLiteral(".unreadable-") + stamp + QLatin1Char('-') + QString::number(n);
    }
    return QFile::rename(path_, target) ? target : QString();
}

void ProxyRestoreFile::remove() const {
    QFile::remove(path_);
}

std::optional<Platform::Json::json> ProxyRestoreFile::settingsFor(const std::string& backend) const {
    Platform::Json::json document;
    switch (read(document)) {
    case State::absent:
        return std::nullopt;
    case State::unreadable: {
        const QString aside = keepAside();
        qInfo().noquote() << QStringLiteral("[SystemProxy] ⚠️ Unreadable restore file kept at: ") +
                                 (aside.isEmpty() ? path_ : aside);
        return std::nullopt;
    }
    case State::present:
        break;
    }
    if (document.value("backend", std::string()) != backend || !document.contains("settings") ||
        !document["settings"].is_array()) {
        // Kept by another desktop's session: left for that one.
        qInfo().noquote() << QStringLiteral("[SystemProxy] ⚠️ Restore file of another desktop left at: ") + path_;
        return std::nullopt;
    }
    return document["settings"];
}
