#include "RewriteBlock/BlockListManager.h"

#include "Platform/AppSupport.h"
#include "RewriteBlock/RuleListEdits.h"

BlockListManager::BlockListManager(const QString& storagePath, QObject* parent)
    : QObject(parent), store_(Platform::kindStore<BlockRule>(storagePath)) {
    if (auto stored = store_.load()) {
        rules_ = std::move(*stored);
        pushToCore();
    }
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
    // A list that could not be written is not kept: the panel and the core go back to the stored one.
    const bool written = store_.saveOrRevert(rules_);
    if (!written) {
        emit rulesChanged();
    }
    Platform::RuleKind<BlockRule>::sendToCore(store_.encode(rules_));
    return written;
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
    const QByteArray text = store_.encode(rules_);
    Platform::RuleKind<BlockRule>::sendToCore(text);
}
