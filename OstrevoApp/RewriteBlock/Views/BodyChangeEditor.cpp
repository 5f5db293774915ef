#include "RewriteBlock/Views/BodyChangeEditor.h"

#include "RewriteBlock/Views/RewriteFormStyle.h"
#include "Widgets/MonospaceFont.h"
#include "Widgets/RulePalette.h"
#include "Widgets/TypeScale.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

BodyChangeEditor::BodyChangeEditor(const QString& title, RewriteRuleForm::Side* side, QWidget* parent)
    : QWidget(parent), side_(side) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(RewriteFormStyle::fieldLabel(title, this));
    auto* line = new QHBoxLayout();
    switch_ = new ToggleSwitch(QStringLiteral("Modify body"), this);
    mode_ = new QComboBox(this);
    mode_->setFixedWidth(210);
    for (BodyReplaceMode mode : BodyReplace::allModes()) {
        mode_->addItem(RewriteRuleForm::modeTitle(mode), int(mode));
    }
    line->addWidget(switch_);
    line->addStretch(1);
    line->addWidget(mode_);
    column->addLayout(line);
    find_ = RewriteFormStyle::monospacedField(QStringLiteral("Find (text)"), this);
    find_->setText(side_->bodyFind);
    column->addWidget(find_);
    replacement_ = new QPlainTextEdit(this);
    replacement_->setFont(TypeScale::font(TypeScale::Role::body, monospaceFont()));
    replacement_->setFixedHeight(80);
    replacement_->setPlainText(side_->bodyReplace);
    const QColor frame = RulePalette::primary(palette(), 0.12);
    replacement_->setStyleSheet(QStringLiteral("QPlainTextEdit { border: 1px solid %1; border-radius: 6px; }")
                                    .arg(frame.name(QColor::HexArgb)));
    column->addWidget(replacement_);

    connect(switch_, &ToggleSwitch::toggled, this, [this](bool on) {
        RewriteRuleForm::setBodyEnabled(*side_, on);
        refresh();
    });
    connect(mode_, &QComboBox::activated, this, [this](int index) {
        side_->bodyMode = BodyReplaceMode(mode_->itemData(index).toInt());
        refresh();
    });
    connect(find_, &QLineEdit::textChanged, this, [this](const QString& text) { side_->bodyFind = text; });
    connect(replacement_, &QPlainTextEdit::textChanged, this,
            [this] { side_->bodyReplace = replacement_->toPlainText(); });
    refresh();
}

void BodyChangeEditor::refresh() {
    const bool on = side_->bodyMode.has_value();
    {
        const QSignalBlocker blocker(switch_);
        switch_->setChecked(on);
    }
    mode_->setVisible(on);
    replacement_->setVisible(on);
    find_->setVisible(on && *side_->bodyMode == BodyReplaceMode::findAndReplace);
    if (on) {
        mode_->setCurrentIndex(mode_->findData(int(*side_->bodyMode)));
        replacement_->setPlaceholderText(RewriteRuleForm::replacementPlaceholder(*side_->bodyMode));
    }
}
