#include "RewriteBlock/BlockListManager.h"

#include "Platform/AppSupport.h"
#include "RewriteBlock/RuleListEdits.h"

#include <ostrevo_core.h>

BlockListManager& BlockListManager::shared() {
    static BlockListManager* instance =
        new BlockListManager(Platform::applicationSupportFile(QLatin1String(fileName)));
    return *instance;
}

BlockListManager::BlockListManager(const QString& storagePath, QObject* parent)
    : QObject(parent), file_(storagePath, [](const char* json) { ostrevo_set_block_rules(json); }) {
    const auto bytes = file_.read();
    if (!bytes) {
        return;
    }
    auto decoded = BlockRule::listFromJson(*bytes);
    if (!decoded) {
        file_.markUnreadable();
        return;
    }
    rules_ = std::move(*decoded);
    pushToCore();
}

bool BlockListManager::contains(const QString& id) const {
    return RuleListEdits::contains(rules_, id);
}

void BlockListManager::setRules(const QList<BlockRule>& rules) {
    rules_ = rules;
    emit rulesChanged();
}

bool BlockListManager::replaceAll(const QList<BlockRule>& rules) {
    setRules(rules);
    return save();
}

bool BlockListManager::add(const BlockRule& rule) {
    rules_.append(rule);
    emit rulesChanged();
    return save();
}

bool BlockListManager::remove(const QString& id) {
    rules_.removeIf([&](const BlockRule& r) { return r.id == id; });
    emit rulesChanged();
    return save();
}

bool BlockListManager::save() {
    return file_.save(BlockRule::listToJson(rules_));
}

void BlockListManager::setAllEnabled(bool enabled) {
    RuleListEdits::setAllEnabled(rules_, enabled);
    emit rulesChanged();
    save();
}

void BlockListManager::toggle(const QString& id) {
    if (RuleListEdits::toggle(rules_, id)) {
        emit rulesChanged();
        save();
    }
}

bool BlockListManager::update(const BlockRule& rule) {
    if (!RuleListEdits::replace(rules_, rule)) {
        return false;
    }
    emit rulesChanged();
    save();
    return true;
}

void BlockListManager::pushToCore() {
    file_.push(BlockRule::listToJson(rules_));
}
