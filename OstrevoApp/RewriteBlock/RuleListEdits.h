#pragma once

#include <QList>
#include <QString>

#include <algorithm>

// List edits the block and rewrite stores share; a rule has `id` and `isEnabled`.
namespace RuleListEdits {

template <class Rule> bool contains(const QList<Rule>& rules, const QString& id) {
    return std::any_of(rules.cbegin(), rules.cend(), [&](const Rule& r) { return r.id == id; });
}

template <class Rule> void setAllEnabled(QList<Rule>& rules, bool enabled) {
    for (Rule& rule : rules) {
        rule.isEnabled = enabled;
    }
}

// Flips the first rule with the id; false when there is none.
template <class Rule> bool toggle(QList<Rule>& rules, const QString& id) {
    const auto it = std::find_if(rules.begin(), rules.end(), [&](const Rule& r) { return r.id == id; });
    if (it == rules.end()) {
        return false;
    }
    it->isEnabled = !it->isEnabled;
    return true;
}

// Replaces the first rule with the rule's id; false when there is none.
template <class Rule> bool replace(QList<Rule>& rules, const Rule& rule) {
    const auto it = std::find_if(rules.begin(), rules.end(), [&](const Rule& r) { return r.id == rule.id; });
    if (it == rules.end()) {
        return false;
    }
    *it = rule;
    return true;
}

} // namespace RuleListEdits
