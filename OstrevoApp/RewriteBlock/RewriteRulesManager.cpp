#include "RewriteBlock/RewriteRulesManager.h"

#include "Platform/AppSupport.h"
#include "RewriteBlock/RuleListEdits.h"

RewriteRulesManager::RewriteRulesManager(const QString& storagePath, QObject* parent)
    : QObject(parent), store_(Platform::kindStore<RewriteRule>(storagePath)) {
    if (auto stored = store_.load()) {
        rules_ = std::move(*stored);
        pushToCore();
    }
}

bool RewriteRulesManager::contains(const QString& id) const {
    return RuleListEdits::contains(rules_, id);
}

void RewriteRulesManager::setRules(const QList<RewriteRule>& rules) {
    rules_ = rules;
    emit rulesChanged();
}

bool RewriteRulesManager::replaceAll(const QList<RewriteRule>& rules) {
    setRules(rules);
    return save();
}

bool RewriteRulesManager::add(const RewriteRule& rule) {
    rules_.append(rule);
    emit rulesChanged();
    return save();
}

bool RewriteRulesManager::remove(const QString& id) {
    rules_.removeIf([&](const RewriteRule& r) { return r.id == id; });
    emit rulesChanged();
    return save();
}

bool RewriteRulesManager::save() {
    // A list that could not be written is not kept: the panel and the core go back to the stored one.
    const bool written = store_.saveOrRevert(rules_);
    if (!written) {
        emit rulesChanged();
    }
    Platform::RuleKind<RewriteRule>::sendToCore(store_.encode(rules_));
    return written;
}

void RewriteRulesManager::setAllEnabled(bool enabled) {
    RuleListEdits::setAllEnabled(rules_, enabled);
    emit rulesChanged();
    save();
}

void RewriteRulesManager::toggle(const QString& id) {
    if (RuleListEdits::toggle(rules_, id)) {
        emit rulesChanged();
        save();
    }
}

bool RewriteRulesManager::update(const RewriteRule& rule) {
    if (!RuleListEdits::replace(rules_, rule)) {
        return false;
    }
    emit rulesChanged();
    save();
    return true;
}

void RewriteRulesManager::pushToCore() {
    const QByteArray text = store_.encode(rules_);
    Platform::RuleKind<RewriteRule>::sendToCore(text);
}
