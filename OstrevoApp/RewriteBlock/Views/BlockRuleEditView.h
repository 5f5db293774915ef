#pragma once

#include "RewriteBlock/BlockRuleForm.h"

#include "Widgets/SheetFrame.h"

class BlockListManager;
class QLabel;
class QLineEdit;
class QPushButton;

// The sheet that adds a block rule or changes an existing one's name and pattern. Nothing is stored until
// the confirm button; the close button, "Cancel", Escape and Ctrl+Esc discard the form.
class BlockRuleEditView : public SheetFrame {
    Q_OBJECT

public:
    BlockRuleEditView(std::optional<BlockRule> rule, const QString& name, const QString& urlPattern,
                      BlockListManager& manager, QWidget* parent = nullptr);

    const BlockRuleForm& form() const { return form_; }
    QLineEdit* patternField() const { return pattern_; }
    QLineEdit* nameField() const { return name_; }
    QLabel* patternHelp() const { return help_; }
    QPushButton* confirmButton() const;

    // "Use * to match any text, ? for a single character." with both wildcards in the accent colour.
    static QString patternHelpText(const QColor& secondary, const QColor& accent);
    // Stores the rule through the store and closes; does nothing while the pattern is blank.
    void save();

private:
    void refresh();

    BlockRuleForm form_;
    BlockListManager& manager_;
    QLineEdit* pattern_;
    QLineEdit* name_;
    QLabel* help_;
};
