#include "RewriteBlock/BlockRuleForm.h"

#include "Platform/Json.h"
#include "RewriteBlock/BlockListManager.h"
#include "RewriteBlock/FormTrimming.h"

BlockRuleForm::BlockRuleForm(std::optional<BlockRule> rule, QString name, QString urlPattern)
    : name(std::move(name)), urlPattern(std::move(urlPattern)), rule_(std::move(rule)) {
    if (!rule_) {
        newId_ = Platform::newUuidString();
    }
}

QString BlockRuleForm::title() const {
    return isEditing() ? QStringLiteral("Edit Block Rule") : QStringLiteral("Add Block Rule");
}

QString BlockRuleForm::confirmTitle() const {
    return isEditing() ? QStringLiteral("Save") : QStringLiteral("Add Rule");
}

QString BlockRuleForm::namePlaceholder() const {
    const QString pattern = trimSpacesAndTabs(urlPattern);
    return pattern.isEmpty() ? QStringLiteral("e.g. Block Analytics") : QStringLiteral("Block ") + pattern;
}

bool BlockRuleForm::canSave() const {
    return !trimSpacesAndTabs(urlPattern).isEmpty();
}

BlockRule BlockRuleForm::buildRule() const {
    BlockRule out;
    if (rule_) {
        // A method or a status-code action brought in by a rule pack is not the editor's to drop.
        out = *rule_;
    } else {
        out.id = newId_;
        out.isEnabled = true;
        out.method.reset();
        out.action = BlockRule::BlockAction::networkError();
    }
    const QString trimmedName = trimSpacesAndTabs(name);
    out.name = trimmedName.isEmpty() ? namePlaceholder() : trimmedName;
    out.urlPattern = trimSpacesAndTabs(urlPattern);
    return out;
}

BlockRule BlockRuleForm::save(BlockListManager& manager) const {
    const BlockRule built = buildRule();
    if (!isEditing() || !manager.update(built)) {
        manager.add(built);
    }
    return built;
}
