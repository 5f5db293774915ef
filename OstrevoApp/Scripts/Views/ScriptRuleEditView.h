#pragma once

#include "Scripts/ScriptRule.h"

#include "Widgets/SheetFrame.h"

#include <optional>

class QAbstractButton;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class ScriptCodeEditor;
class ScriptRulesManager;

// The sheet that adds a script rule or edits one. It keeps its own form and writes to the store only on
// Add/Save: a new rule goes to the end of the list, an edited one replaces the rule with its id. A script
// that does not compile is saved all the same, and the sheet stays open saying why it will change nothing.
class ScriptRuleEditView : public SheetFrame {
    Q_OBJECT

public:
    ScriptRuleEditView(std::optional<ScriptRule> rule, ScriptRulesManager& manager,
                       QWidget* parent = nullptr);

    // The code a new rule of that phase starts from.
    static QString codeTemplate(ScriptRule::AppliesTo phase);
    static QString hint(ScriptRule::AppliesTo phase);

    QLineEdit* nameField() const { return name_; }
    QLineEdit* urlPatternField() const { return urlPattern_; }
    QLineEdit* methodField() const { return method_; }
    QComboBox* appliesToChooser() const { return appliesTo_; }
    ScriptCodeEditor* codeEditor() const { return code_; }
    QAbstractButton* enabledSwitch() const { return enabled_; }
    QPushButton* saveButton() const { return save_; }
    // Shown after a save whose script does not compile.
    QLabel* compileMessage() const { return compileMessage_; }

    const QString& scriptCode() const { return scriptCode_; }
    ScriptRule::AppliesTo appliesTo() const { return appliesToValue_; }

    // Writes the form to the store; from then on the sheet edits the saved rule. The compiler's error when
    // the script does not compile.
    std::optional<QString> save();

private:
    // Build steps of the constructor, in the order the widgets are made.
    QVBoxLayout* buildFields();
    QVBoxLayout* buildCodeSection();
    void buildFooter();

    void loadRule();
    // An untouched template follows the phase; edited code never changes.
    void swapTemplate(ScriptRule::AppliesTo phase);
    void setScriptCode(const QString& code);
    void refreshSaveEnabled();
    static bool isTemplate(const QString& code);

    std::optional<ScriptRule> rule_;
    ScriptRulesManager& manager_;
    QString scriptCode_;
    ScriptRule::AppliesTo appliesToValue_ = ScriptRule::AppliesTo::response;
    QLineEdit* name_ = nullptr;
    QLineEdit* urlPattern_ = nullptr;
    QLineEdit* method_ = nullptr;
    QComboBox* appliesTo_ = nullptr;
    QLabel* hint_ = nullptr;
    QLabel* compileMessage_ = nullptr;
    ScriptCodeEditor* code_ = nullptr;
    QAbstractButton* enabled_ = nullptr;
    QPushButton* save_ = nullptr;
};
