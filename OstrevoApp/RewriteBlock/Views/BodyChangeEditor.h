#pragma once

#include "RewriteBlock/RewriteRuleForm.h"
#include "Widgets/ToggleSwitch.h"

#include <QWidget>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;

// "Modify body" with its mode menu, the find field (Find & Replace only) and the replacement text, over
// one side of the form. Turning the switch off keeps the texts, so turning it on again shows them.
class BodyChangeEditor : public QWidget {
    Q_OBJECT

public:
    BodyChangeEditor(const QString& title, RewriteRuleForm::Side* side, QWidget* parent = nullptr);

    ToggleSwitch* modifySwitch() const { return switch_; }
    QComboBox* modeMenu() const { return mode_; }
    QLineEdit* findField() const { return find_; }
    QPlainTextEdit* replacementEditor() const { return replacement_; }

private:
    void refresh();

    RewriteRuleForm::Side* side_;
    ToggleSwitch* switch_;
    QComboBox* mode_;
    QLineEdit* find_;
    QPlainTextEdit* replacement_;
};
