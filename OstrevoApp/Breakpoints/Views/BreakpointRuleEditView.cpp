#include "Breakpoints/Views/BreakpointRuleEditView.h"

#include "Breakpoints/BreakpointBridge.h"
#include "Platform/Json.h"
#include "Widgets/PillButton.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QLabel* captionLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setForegroundRole(QPalette::PlaceholderText);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    label->setFont(font);
    return label;
}

QLineEdit* conditionField(const QString& title, const QString& help, QString& bound, QFormLayout* form,
                          QWidget* parent) {
    auto* field = new QLineEdit(bound, parent);
    field->setPlaceholderText(title);
    field->setToolTip(help);
    field->setAccessibleName(title);
    form->addRow(field);
    QObject::connect(field, &QLineEdit::textEdited, parent, [&bound](const QString& text) { bound = text; });
    return field;
}

} // namespace

BreakpointRuleEditView::BreakpointRuleEditView(const std::optional<BreakpointRule>& rule,
                                               BreakpointBridge& bridge, QWidget* parent)
    : QDialog(parent), form_(rule), bridge_(bridge) {
    setObjectName(QStringLiteral("BreakpointRuleEditView"));
    setWindowTitle(form_.title());
    setFixedSize(sheetWidth, sheetHeight);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(sheetMargin, sheetMargin, sheetMargin, sheetMargin);
    column->setSpacing(12);
    auto* title = new QLabel(form_.title(), this);
    title->setObjectName(QStringLiteral("sheetTitle"));
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    title->setAlignment(Qt::AlignHCenter);
    column->addWidget(title);

    column->addWidget(buildGeneral());
    column->addWidget(buildBreakOn());
    column->addWidget(buildConditions());
    column->addStretch(1);
    column->addLayout(buildButtons());

    connect(name_, &QLineEdit::textEdited, this, [this](const QString& text) {
        form_.name = text;
        refresh();
    });
    connect(enabled_, &QCheckBox::toggled, this, [this](bool on) { form_.isEnabled = on; });
    connect(statusCode_, &QLineEdit::textEdited, this, &BreakpointRuleEditView::refresh);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(save_, &QPushButton::clicked, this, &BreakpointRuleEditView::save);
    refresh();
}

QGroupBox* BreakpointRuleEditView::buildGeneral() {
    auto* general = new QGroupBox(QStringLiteral("General"), this);
    auto* generalForm = new QFormLayout(general);
    name_ = new QLineEdit(form_.name, general);
    name_->setObjectName(QStringLiteral("ruleName"));
    name_->setPlaceholderText(QStringLiteral("Rule Name"));
    generalForm->addRow(QStringLiteral("Rule Name"), name_);
    enabled_ = new QCheckBox(QStringLiteral("Enabled"), general);
    enabled_->setChecked(form_.isEnabled);
    generalForm->addRow(enabled_);
    return general;
}

QGroupBox* BreakpointRuleEditView::buildBreakOn() {
    auto* breakOn = new QGroupBox(QStringLiteral("Break on"), this);
    auto* breakForm = new QVBoxLayout(breakOn);
    breakForm->addWidget(captionLabel(
        QStringLiteral(
            "Pause before the request is sent to the server, after the response is received, or both."),
        breakOn));
    auto* presetRow = new QHBoxLayout;
    presetRow->setSpacing(segmentGap);
    presetRow->addWidget(new QLabel(QStringLiteral("Preset"), breakOn));
    auto* presetGroup = new QButtonGroup(this);
    for (int i = 0; i < 3; ++i) {
        const auto preset = BreakpointRuleForm::Preset(i);
        const QString label = BreakpointRuleForm::presetLabel(preset);
        // "&" would read as a mnemonic marker.
        auto* segment = new QPushButton(QString(label).replace(QLatin1Char('&'), QStringLiteral("&&")), breakOn);
        // The label keeps the app's button inset from the segment's border.
        segment->setMinimumWidth(segment->fontMetrics().horizontalAdvance(label) + 2 * segmentInset);
        segment->setCheckable(true);
        presetGroup->addButton(segment, i);
        presetRow->addWidget(segment);
        presets_.append(segment);
        connect(segment, &QPushButton::clicked, this, [this, preset] {
            form_.setPreset(preset);
            refresh();
        });
    }
    presetRow->addStretch(1);
    breakForm->addLayout(presetRow);
    request_ = new QCheckBox(QStringLiteral("Request"), breakOn);
    response_ = new QCheckBox(QStringLiteral("Response"), breakOn);
    breakForm->addWidget(request_);
    breakForm->addWidget(response_);
    connect(request_, &QCheckBox::clicked, this, [this](bool on) {
        form_.setBreakOnRequest(on);
        refresh();
    });
    connect(response_, &QCheckBox::clicked, this, [this](bool on) {
        form_.setBreakOnResponse(on);
        refresh();
    });
    return breakOn;
}

QGroupBox* BreakpointRuleEditView::buildConditions() {
    auto* conditions = new QGroupBox(QStringLiteral("Conditions"), this);
    auto* conditionsForm = new QFormLayout(conditions);
    conditionField(QStringLiteral("Full URL (exact, use * for glob, or re:^\u2026$)"),
                   QStringLiteral("Full URL only, e.g. https://api.example.test/v1/users \u2014 or "
                                  "https://api.example.test/* for all paths. Regex: re:.*api.*"),
                   form_.urlPattern, conditionsForm, conditions);
    conditionField(QStringLiteral("Method (GET, POST, etc.)"),
                   QStringLiteral("Leave empty to match any method"), form_.method, conditionsForm,
                   conditions);
    conditionField(QStringLiteral("Host"),
                   QStringLiteral("Exact host or glob, e.g. api.example.test or *.example.test"), form_.host,
                   conditionsForm, conditions);
    statusCode_ = conditionField(QStringLiteral("Status Code"),
                                 QStringLiteral("For response breakpoints only (e.g., '200', '404')"),
                                 form_.statusCode, conditionsForm, conditions);
    statusCode_->setObjectName(QStringLiteral("statusCodeField"));
    statusHint_ = new QLabel(conditions);
    statusHint_->setObjectName(QStringLiteral("statusCodeHint"));
    QPalette warning = statusHint_->palette();
    warning.setColor(QPalette::WindowText, QColor(220, 60, 50));
    statusHint_->setPalette(warning);
    conditionsForm->addRow(statusHint_);
    conditionField(
        QStringLiteral("\"operationName\":\"MyQuery\""),
        QStringLiteral("Substring that must appear in the request body. Use this to target a specific "
                       "GraphQL operation sharing the same URL."),
        form_.bodyPattern, conditionsForm, conditions);
    conditionsForm->addRow(captionLabel(
        QStringLiteral(
            "Body Pattern (optional) \u2014 substring match against the raw request body. Ideal for "
            "GraphQL: each operation has a unique \"operationName\" even though they all share "
            "/graphql."),
        conditions));
    return conditions;
}

QHBoxLayout* BreakpointRuleEditView::buildButtons() {
    auto* buttons = new QHBoxLayout;
    cancel_ = new PillButton(QStringLiteral("Cancel"), PillButtonStyle::Role::plain, this);
    save_ = new PillButton(QStringLiteral("Save"), PillButtonStyle::Role::accent, this);
    save_->setDefault(true);
    buttons->addWidget(cancel_);
    buttons->addStretch(1);
    buttons->addWidget(save_);
    return buttons;
}

void BreakpointRuleEditView::refresh() {
    const int preset = int(form_.preset());
    for (int i = 0; i < presets_.size(); ++i) {
        presets_.at(i)->setChecked(i == preset);
    }
    request_->setChecked(form_.breakOnRequest());
    response_->setChecked(form_.breakOnResponse());
    const QString hint = form_.statusCodeHint();
    statusHint_->setText(hint);
    statusHint_->setVisible(!hint.isEmpty());
    save_->setEnabled(form_.canSave());
}

void BreakpointRuleEditView::save() {
    if (!form_.canSave()) {
        return;
    }
    bridge_.addRule(form_.rule(Platform::newUuidString()));
    accept();
}
