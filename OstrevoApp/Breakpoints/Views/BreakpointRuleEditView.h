#pragma once

#include "Breakpoints/BreakpointRuleForm.h"

#include "Widgets/SheetFrame.h"

#include <optional>

class BreakpointBridge;
class QAbstractButton;
class ToggleSwitch;
class QVBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;

// The sheet that adds a breakpoint rule or edits one. Save hands the rule to the core, which adds it or
// replaces the rule with the same id, and closes (accepted); Cancel and Escape close it (rejected). The
// rule list changes only when the core reports it again.
class BreakpointRuleEditView : public SheetFrame {
    Q_OBJECT

public:
    static constexpr int sheetWidth = 500;
    // The sheets' margin; the preset segments' gap and their labels' inset, as the app's buttons have.
    static constexpr int sheetMargin = SheetFrame::margin;
    static constexpr int segmentGap = 8;
    static constexpr int segmentInset = 12;

    BreakpointRuleEditView(const std::optional<BreakpointRule>& rule, BreakpointBridge& bridge,
                           QWidget* parent = nullptr);

    const BreakpointRuleForm& form() const { return form_; }
    QPushButton* saveButton() const;

    void save();

private:
    // Build steps of the constructor, in the order the widgets are made.
    QVBoxLayout* buildGeneral();
    QVBoxLayout* buildBreakOn();
    QVBoxLayout* buildConditions();

    void refresh();

    BreakpointRuleForm form_;
    BreakpointBridge& bridge_;
    QLineEdit* name_ = nullptr;
    ToggleSwitch* enabled_ = nullptr;
    QList<QAbstractButton*> presets_;
    ToggleSwitch* request_ = nullptr;
    ToggleSwitch* response_ = nullptr;
    QLineEdit* statusCode_ = nullptr;
    QLabel* statusHint_ = nullptr;
};
