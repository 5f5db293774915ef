#pragma once

#include "RewriteBlock/BlockRule.h"

#include <optional>

class BlockListManager;

// The block rule editor's state and save, apart from its widgets. It edits the name and the pattern only.
class BlockRuleForm {
public:
    BlockRuleForm(std::optional<BlockRule> rule, QString name, QString urlPattern);

    const std::optional<BlockRule>& rule() const { return rule_; }
    bool isEditing() const { return rule_.has_value(); }

    QString name;
    QString urlPattern;

    QString title() const;        // "Add Block Rule" / "Edit Block Rule"
    QString confirmTitle() const; // "Add Rule" / "Save"
    // "e.g. Block Analytics" while the pattern is blank, else "Block " and the trimmed pattern.
    QString namePlaceholder() const;
    bool canSave() const;

    // The rule the form stands for: a new rule blocks every method with a network error; an edited one keeps
    // its id, state, method and action.
    BlockRule buildRule() const;
    // Stores the rule. An edited rule that has left the list meanwhile is added back at the end, so a
    // confirmed edit is never dropped. Returns the rule stored.
    BlockRule save(BlockListManager& manager) const;

private:
    std::optional<BlockRule> rule_;
    QString newId_;
};
