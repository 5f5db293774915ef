#include "Mapping/MapRemoteRulesManager.h"

#include "Platform/AppSupport.h"

MapRemoteRulesManager::MapRemoteRulesManager(QString storagePath, QObject* parent)
    : QObject(parent),
      store_(Platform::kindStore<MapRemoteRule>(
          storagePath.isEmpty() ? Platform::applicationSupportFile(QString::fromLatin1(fileName))
                                : std::move(storagePath))) {
    load();
}

void MapRemoteRulesManager::load() {
    if (auto stored = store_.load()) {
        setRules(std::move(*stored));
        applyToCore();
    }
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
    // A list that could not be written is not kept: the panel and the core go back to the stored one.
    const bool written = store_.saveOrRevert(rules_);
    if (!written) {
        emit rulesChanged();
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
    const QByteArray text = store_.encode(rules_);
    Platform::RuleKind<MapRemoteRule>::sendToCore(text);
}
