#include "Mapping/MapRemoteRulesManager.h"

#include "Platform/AppSupport.h"

#include "ostrevo_core.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

MapRemoteRulesManager::MapRemoteRulesManager(QString storagePath, QObject* parent)
    : QObject(parent),
      storagePath_(storagePath.isEmpty() ? Platform::applicationSupportFile(QString::fromLatin1(fileName))
                                         : std::move(storagePath)) {
    load();
}

MapRemoteRulesManager& MapRemoteRulesManager::shared() {
    static MapRemoteRulesManager* instance = new MapRemoteRulesManager();
    return *instance;
}

void MapRemoteRulesManager::load() {
    QFile file(storagePath_);
    if (!file.exists()) {
        return;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        fileUnreadable_ = true;
        return;
    }
    auto decoded = MapRemoteRule::listFromJson(file.readAll());
    if (!decoded) {
        fileUnreadable_ = true;
        return;
    }
    fileUnreadable_ = false;
    setRules(std::move(*decoded));
    applyToCore();
}

void MapRemoteRulesManager::setRules(QList<MapRemoteRule> rules) {
    rules_ = std::move(rules);
    emit rulesChanged();
}

void MapRemoteRulesManager::replaceRules(QList<MapRemoteRule> rules) {
    setRules(std::move(rules));
    save();
}

bool MapRemoteRulesManager::save() {
    bool written = false;
    // The user's rules in a damaged file are moved aside, never replaced without a trace.
    bool mayWrite = true;
    if (fileUnreadable_ && QFileInfo::exists(storagePath_)) {
        const QString aside =
            storagePath_ + QStringLiteral(".corrupt-") + QString::number(QDateTime::currentSecsSinceEpoch());
        mayWrite = QFile::rename(storagePath_, aside);
    }
    if (mayWrite) {
        fileUnreadable_ = false;
        const QByteArray bytes = MapRemoteRule::listToJsonBytes(rules_);
        QSaveFile file(storagePath_);
        written = file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
    }
    applyToCore();
    return written;
}

void MapRemoteRulesManager::update(const MapRemoteRule& rule) {
    for (qsizetype i = 0; i < rules_.size(); ++i) {
        if (rules_[i].id == rule.id) {
            QList<MapRemoteRule> next = rules_;
            next[i] = rule;
            setRules(std::move(next));
            save();
            return;
        }
    }
}

void MapRemoteRulesManager::toggle(const QString& id) {
    for (qsizetype i = 0; i < rules_.size(); ++i) {
        if (rules_[i].id == id) {
            QList<MapRemoteRule> next = rules_;
            next[i].enabled = !next[i].enabled;
            setRules(std::move(next));
            save();
            return;
        }
    }
}

void MapRemoteRulesManager::applyToCore() {
    const QByteArray text = MapRemoteRule::listToJsonBytes(rules_);
    ostrevo_set_map_remote_rules(text.constData());
}
