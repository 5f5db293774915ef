#pragma once

#include "RewriteBlock/RewriteRuleForm.h"

#include "Widgets/SheetFrame.h"

class BodyChangeEditor;
class HeaderNameListEditor;
class HeaderPairListEditor;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTabBar;
class RewriteRulesManager;

// The sheet that adds or edits a rewrite rule: the match fields, then the request's and the response's
// changes on two tabs. It keeps its own copy of every field; the store sees the rule only on save.
class RewriteRuleEditView : public SheetFrame {
    Q_OBJECT

public:
    enum class RuleTab { request, response };

    RewriteRuleEditView(RewriteRuleForm form, RewriteRulesManager& manager, QWidget* parent = nullptr);

    struct SideEditors {
        HeaderPairListEditor* addHeaders;
        HeaderPairListEditor* replaceHeaders;
        HeaderNameListEditor* removeHeaders;
        BodyChangeEditor* body;
    };

    const RewriteRuleForm& form() const { return form_; }
    QLineEdit* nameField() const { return name_; }
    QLineEdit* patternField() const { return pattern_; }
    QLineEdit* methodField() const { return method_; }
    QLineEdit* statusCodeField() const { return statusCode_; }
    QTabBar* tabBar() const { return tabs_; }
    RuleTab selectedTab() const;
    void selectTab(RuleTab tab);
    const SideEditors& requestEditors() const { return request_; }
    const SideEditors& responseEditors() const { return response_; }
    QPushButton* saveButton() const;

    // Stores the rule and closes; does nothing while the pattern is blank.
    void save();

private:
    QWidget* buildSide(RewriteRuleForm::Side* side, bool isResponse, SideEditors& editors);

    RewriteRuleForm form_;
    RewriteRulesManager& manager_;
    QLineEdit* name_;
    QLineEdit* pattern_;
    QLineEdit* method_;
    QLineEdit* statusCode_ = nullptr;
    QTabBar* tabs_;
    QStackedWidget* pages_;
    SideEditors request_{};
    SideEditors response_{};
};
