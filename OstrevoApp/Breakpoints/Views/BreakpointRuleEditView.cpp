#include "Breakpoints/Views/BreakpointRuleEditView.h"

#include "Breakpoints/BreakpointBridge.h"
#include "Platform/Json.h"
#include "Widgets/PillButton.h"
#include "Widgets/ToggleSwitch.h"
#include "Widgets/TypeScale.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QLabel* captionLabel(const QString& text, QWidget* parent) {
    QLabel* label = TypeScale::label(TypeScale::Role::caption, text, parent);
    label->setWordWrap(true);
    return label;
}

// A titled group of the sheet: its heading, then its rows.
QVBoxLayout* section(const QString& title, QWidget* parent) {
    auto* group = new QVBoxLayout;
    group->setSpacing(8);
    group->addWidget(TypeScale::label(TypeScale::Role::heading, title, parent));
    return group;
}

QLineEdit* conditionField(const QString& title, const QString& help, QString& bound, QVBoxLayout* form,
                          QWidget* parent) {
    auto* field = new QLineEdit(bound, parent);
    field->setFont(TypeScale::font(TypeScale::Role::body));
    field->setPlaceholderText(title);
    field->setToolTip(help);
    field->setAccessibleName(title);
    form->addWidget(field);
    QObject::connect(field, &QLineEdit::textEdited, parent, [&bound](const QString& text) { bound = text; });
    return field;
}

} // namespace

BreakpointRuleEditView::BreakpointRuleEditView(const std::optional<BreakpointRule>& rule,
                                               BreakpointBridge& bridge, QWidget* parent)
    : SheetFrame(BreakpointRuleForm(rule).title(), rule ? QStringLiteral("Save") : QStringLiteral("Add Rule"),
                 PillButtonStyle::Role::accent, Body::scrolling, parent),
      form_(rule), bridge_(bridge) {
    setObjectName(QStringLiteral("BreakpointRuleEditView"));
    setFixedWidth(sheetWidth);

    contentLayout()->addLayout(buildGeneral());
    contentLayout()->addLayout(buildBreakOn());
    contentLayout()->addLayout(buildConditions());
    contentLayout()->addStretch(1);

    connect(name_, &QLineEdit::textEdited, this, [this](const QString& text) {
        form_.name = text;
        refresh();
    });
    connect(enabled_, &ToggleSwitch::toggled, this, [this](bool on) { form_.isEnabled = on; });
    connect(statusCode_, &QLineEdit::textEdited, this, &BreakpointRuleEditView::refresh);
    connect(primaryButton(), &QPushButton::clicked, this, &BreakpointRuleEditView::save);
    refresh();
}

QPushButton* BreakpointRuleEditView::saveButton() const {
    return primaryButton();
}

QVBoxLayout* BreakpointRuleEditView::buildGeneral() {
    QWidget* area = contentArea();
    QVBoxLayout* general = section(QStringLiteral("General"), area);
    general->addWidget(TypeScale::label(TypeScale::Role::label, QStringLiteral("Rule Name"), area));
    name_ = new QLineEdit(form_.name, area);
    name_->setObjectName(QStringLiteral("ruleName"));
    name_->setFont(TypeScale::font(TypeScale::Role::body));
    name_->setPlaceholderText(QStringLiteral("Rule Name"));
    general->addWidget(name_);
    enabled_ = new ToggleSwitch(QStringLiteral("Enabled"), area);
    enabled_->setObjectName(QStringLiteral("enabledSwitch"));
    enabled_->setChecked(form_.isEnabled);
    general->addWidget(enabled_);
    return general;
}

QVBoxLayout* BreakpointRuleEditView::buildBreakOn() {
    QWidget* area = contentArea();
    QVBoxLayout* breakOn = section(QStringLiteral("Break on"), area);
    breakOn->addWidget(captionLabel(
        QStringLiteral(
            "Pause before the request is sent to the server, after the response is received, or both."),
        area));
    breakOn->addWidget(TypeScale::label(TypeScale::Role::label, QStringLiteral("Preset"), area));
    auto* presetRow = new QHBoxLayout;
    presetRow->setSpacing(segmentGap);
    // Segments read as choices, not commands: the caption size, so the three fit the sheet.
    const QFont segmentFont = TypeScale::font(TypeScale::Role::caption);
    auto* presetGroup = new QButtonGroup(this);
    for (int i = 0; i < 3; ++i) {
        const auto preset = BreakpointRuleForm::Preset(i);
        const QString label = BreakpointRuleForm::presetLabel(preset);
        // "&" would read as a mnemonic marker.
        auto* segment = new QPushButton(QString(label).replace(QLatin1Char('&'), QStringLiteral("&&")), area);
        segment->setFont(segmentFont);
        // Return stays with the sheet's primary button.
        segment->setAutoDefault(false);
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
    breakOn->addLayout(presetRow);
    request_ = new ToggleSwitch(QStringLiteral("Request"), area);
    request_->setObjectName(QStringLiteral("requestSwitch"));
    response_ = new ToggleSwitch(QStringLiteral("Response"), area);
    response_->setObjectName(QStringLiteral("responseSwitch"));
    for (ToggleSwitch* toggle : {request_, response_}) {
        breakOn->addWidget(toggle);
    }
    connect(request_, &ToggleSwitch::clicked, this, [this](bool on) {
        form_.setBreakOnRequest(on);
        refresh();
    });
    connect(response_, &ToggleSwitch::clicked, this, [this](bool on) {
        form_.setBreakOnResponse(on);
        refresh();
    });
    return breakOn;
}

QVBoxLayout* BreakpointRuleEditView::buildConditions() {
    QWidget* area = contentArea();
    QVBoxLayout* conditions = section(QStringLiteral("Conditions"), area);
    conditionField(QStringLiteral("Full URL (exact, use * for glob, or re:^\u2026$)"),
                   QStringLiteral("Full URL only, e.g. https://api.example.test/v1/users \u2014 or "
                                  "https://api.example.test/* for all paths. Regex: re:.*api.*"),
                   form_.urlPattern, conditions, area);
    conditionField(QStringLiteral("Method (GET, POST, etc.)"),
                   QStringLiteral("Leave empty to match any method"), form_.method, conditions, area);
    conditionField(QStringLiteral("Host"),
                   QStringLiteral("Exact host or glob, e.g. api.example.test or *.example.test"), form_.host,
                   conditions, area);
    statusCode_ = conditionField(QStringLiteral("Status Code"),
                                 QStringLiteral("For response breakpoints only (e.g., '200', '404')"),
                                 form_.statusCode, conditions, area);
    statusCode_->setObjectName(QStringLiteral("statusCodeField"));
    statusHint_ = TypeScale::label(TypeScale::Role::caption, QString(), area);
    statusHint_->setObjectName(QStringLiteral("statusCodeHint"));
    statusHint_->setForegroundRole(QPalette::WindowText);
    QPalette warning = statusHint_->palette();
    warning.setColor(QPalette::WindowText, QColor(220, 60, 50));
    statusHint_->setPalette(warning);
    conditions->addWidget(statusHint_);
    conditionField(
        QStringLiteral("\"operationName\":\"MyQuery\""),
        QStringLiteral("Substring that must appear in the request body. Use this to target a specific "
                       "GraphQL operation sharing the same URL."),
        form_.bodyPattern, conditions, area);
    conditions->addWidget(captionLabel(
        QStringLiteral(
            "Body Pattern (optional) \u2014 substring match against the raw request body. Ideal for "
            "GraphQL: each operation has a unique \"operationName\" even though they all share "
            "/graphql."),
        area));
    return conditions;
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
    primaryButton()->setEnabled(form_.canSave());
}

void BreakpointRuleEditView::save() {
    if (!form_.canSave()) {
        return;
    }
    bridge_.addRule(form_.rule(Platform::newUuidString()));
    accept();
}
