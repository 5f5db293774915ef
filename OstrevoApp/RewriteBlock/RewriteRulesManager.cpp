#include "RewriteBlock/RewriteRulesManager.h"

#include "Platform/AppSupport.h"

#include <ostrevo_core.h>

RewriteRulesManager& RewriteRulesManager::shared() {
    static RewriteRulesManager* instance =
        new RewriteRulesManager(Platform::applicationSupportFile(QLatin1String(fileName)));
    return *instance;
}

RewriteRulesManager::RewriteRulesManager(const QString& storagePath, QObject* parent)
    : QObject(parent), file_(storagePath, [](const char* json) { ostrevo_set_rewrite_rules(json); }) {
    const auto bytes = file_.read();
    if (!bytes) {
        return;
    }
    auto decoded = RewriteRule::listFromJson(*bytes);
    if (!decoded) {
        file_.markUnreadable();
        return;
    }
    rules_ = std::move(*decoded);
    pushToCore();
}

bool RewriteRulesManager::contains(const QString& id) const {
    return std::any_of(rules_.cbegin(), rules_.cend(), [&](const RewriteRule& r) { return r.id == id; });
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
    return file_.save(RewriteRule::listToJson(rules_));
}

void RewriteRulesManager::setAllEnabled(bool enabled) {
    for (RewriteRule& rule : rules_) {
        rule.isEnabled = enabled;
    }
    emit rulesChanged();
    save();
}

void RewriteRulesManager::toggle(const QString& id) {
    for (RewriteRule& rule : rules_) {
        if (rule.id == id) {
            rule.isEnabled = !rule.isEnabled;
            emit rulesChanged();
            save();
            return;
        }
    }
}

bool RewriteRulesManager::update(const RewriteRule& rule) {
    for (RewriteRule& stored : rules_) {
        if (stored.id == rule.id) {
            stored = rule;
            emit rulesChanged();
            save();
            return true;
        }
    }
    return false;
}

void RewriteRulesManager::pushToCore() {
    file_.push(RewriteRule::listToJson(rules_));
}
