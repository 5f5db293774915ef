#include "Scripts/Views/ScriptRuleEditView.h"

#include "Scripts/ScriptRuleProblems.h"
#include "Scripts/ScriptRulesManager.h"
#include "Scripts/ScriptSyntaxCheck.h"
#include "Scripts/Views/ScriptCodeEditor.h"
#include "Widgets/MonospaceFont.h"
#include "Widgets/PillButton.h"
#include "Widgets/ToggleSwitch.h"
#include "Widgets/TypeScale.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QUuid>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The width at which the field shows text whole in its own font, frame and padding included, so a field
// sized to its placeholder never cuts the hint it gives.
int fieldWidthShowing(const QLineEdit* field, const QString& text) {
    // What QLineEdit adds around its text: a fixed margin on either side and its text and contents margins;
    // the style then adds its frame and padding.
    constexpr int lineEditMargin = 2;
    const QFontMetrics metrics(field->font());
    const QMargins textMargins = field->textMargins();
    const QMargins contentsMargins = field->contentsMargins();
    const int width = metrics.horizontalAdvance(text) + 1 + 2 * lineEditMargin + textMargins.left() +
                      textMargins.right() + contentsMargins.left() + contentsMargins.right();
    QStyleOptionFrame option;
    option.initFrom(field);
    option.rect = QRect(0, 0, width, metrics.height());
    option.lineWidth = field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, field);
    return field->style()
        ->sizeFromContents(QStyle::CT_LineEdit, &option, QSize(width, metrics.height()), field)
        .width();
}

const QString requestTemplate =
    QStringLiteral("// Quenloft \u2014 Request Script\n"
                   "// request \u2192 { url, method, headers, body }\n"
                   "\n"
                   "function modifyRequest(request) {\n"
                   "    // Add or override a header\n"
                   "    // request.headers[\"Authorization\"] = \"Bearer my-value\";\n"
                   "\n"
                   "    // Rewrite JSON body\n"
                   "    // var json = JSON.parse(request.body);\n"
                   "    // json.extra = true;\n"
                   "    // request.body = JSON.stringify(json);\n"
                   "\n"
                   "    return request;\n"
                   "}");

const QString responseTemplate = QStringLiteral("// Quenloft \u2014 Response Script\n"
                                                "// request  \u2192 { url, method, headers, body }\n"
                                                "// response \u2192 { statusCode, headers, body }\n"
                                                "\n"
                                                "function modifyResponse(request, response) {\n"
                                                "    // response.headers[\"X-Scripted\"] = \"true\";\n"
                                                "\n"
                                                "    // Rewrite JSON body\n"
                                                "    // var json = JSON.parse(response.body);\n"
                                                "    // json.injected = true;\n"
                                                "    // response.body = JSON.stringify(json);\n"
                                                "\n"
                                                "    return response;\n"
                                                "}");

const QString bothTemplate =
    QStringLiteral("// Quenloft \u2014 Script Editor\n"
                   "// request  \u2192 { url, method, headers, body }\n"
                   "// response \u2192 { statusCode, headers, body }\n"
                   "//\n"
                   "// Return the modified object, or null to pass through unchanged.\n"
                   "\n"
                   "// Called before the request is sent to the server.\n"
                   "function modifyRequest(request) {\n"
                   "    // request.headers[\"Authorization\"] = \"Bearer my-value\";\n"
                   "    return request;\n"
                   "}\n"
                   "\n"
                   "// Called after the response is received from the server.\n"
                   "function modifyResponse(request, response) {\n"
                   "    // response.headers[\"X-Scripted\"] = \"true\";\n"
                   "    return response;\n"
                   "}");

QColor withAlpha(QColor color, qreal alpha) {
    color.setAlphaF(float(alpha));
    return color;
}

// Spaces and tabs only: a line break at either end is kept.
QString trimSpacesAndTabs(const QString& text) {
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && blank(text[start])) {
        ++start;
    }
    while (end > start && blank(text[end - 1])) {
        --end;
    }
    return text.mid(start, end - start);
}

QLabel* fieldLabel(const QString& text, QWidget* parent) {
    return TypeScale::label(TypeScale::Role::label, text, parent);
}

// The code view's frame: text background, radius 6, a faint outline inside the edge.
class CodeFrame : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        p.fillPath(shape, palette().color(QPalette::Base));
        p.setPen(QPen(withAlpha(palette().color(QPalette::WindowText), 0.1), 1));
        p.drawPath(shape);
    }
};

} // namespace

ScriptRuleEditView::ScriptRuleEditView(std::optional<ScriptRule> rule, ScriptRulesManager& manager,
                                       QWidget* parent)
    : SheetFrame(rule ? QStringLiteral("Edit Script Rule") : QStringLiteral("Add Script Rule"),
                 rule ? QStringLiteral("Save") : QStringLiteral("Add Rule"), PillButtonStyle::Role::accent,
                 Body::fixed, parent),
      rule_(std::move(rule)), manager_(manager) {
    setObjectName(QStringLiteral("scriptRuleEditView"));
    titleLabel()->setObjectName(QStringLiteral("scriptEditTitle"));
    setFixedSize(700, 580);
    setModal(true);
    contentLayout()->addLayout(buildFields());
    contentLayout()->addLayout(buildCodeSection(), 1);
    buildFooter();

    connect(code_, &ScriptCodeEditor::textEdited, this, [this](const QString& text) {
        scriptCode_ = text;
        refreshSaveEnabled();
    });
    loadRule();
    for (QLineEdit* field : {name_, urlPattern_, method_}) {
        connect(field, &QLineEdit::textChanged, this, &ScriptRuleEditView::refreshSaveEnabled);
    }
    connect(appliesTo_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index < 0 || index >= int(std::size(ScriptRule::allAppliesTo))) {
            return;
        }
        appliesToValue_ = ScriptRule::allAppliesTo[index];
        hint_->setText(hint(appliesToValue_));
        swapTemplate(appliesToValue_);
    });
}

QVBoxLayout* ScriptRuleEditView::buildFields() {
    // Two rows, so the pattern has the width its hint needs: name and pattern, then method and phase.
    auto* fields = new QVBoxLayout();
    fields->setSpacing(10);
    auto* firstRow = new QHBoxLayout();
    firstRow->setSpacing(14);
    auto* secondRow = new QHBoxLayout();
    secondRow->setSpacing(14);
    fields->addLayout(firstRow);
    fields->addLayout(secondRow);
    QHBoxLayout* row = firstRow;
    const auto addField = [&](const QString& label, QWidget* field, int stretch) {
        auto* column = new QVBoxLayout();
        column->setSpacing(4);
        column->addWidget(fieldLabel(label, this));
        column->addWidget(field);
        column->addStretch(1);
        row->addLayout(column, stretch);
    };
    name_ = new QLineEdit(this);
    name_->setObjectName(QStringLiteral("nameField"));
    name_->setFont(TypeScale::font(TypeScale::Role::body));
    name_->setPlaceholderText(QStringLiteral("My Script"));
    // Each field at least as wide as its hint, the pattern taking the larger share of what is left.
    name_->setMinimumWidth(fieldWidthShowing(name_, name_->placeholderText()));
    addField(QStringLiteral("Name"), name_, 1);
    urlPattern_ = new QLineEdit(this);
    urlPattern_->setObjectName(QStringLiteral("urlPatternField"));
    urlPattern_->setFont(TypeScale::font(TypeScale::Role::body));
    urlPattern_->setPlaceholderText(QStringLiteral("api.example.test/users  or  *"));
    urlPattern_->setMinimumWidth(fieldWidthShowing(urlPattern_, urlPattern_->placeholderText()));
    urlPattern_->setToolTip(QStringLiteral(
        "Substring or glob (*) match against the full request URL. Leave empty to match all."));
    addField(QStringLiteral("URL Pattern"), urlPattern_, 2);
    row = secondRow;
    method_ = new QLineEdit(this);
    method_->setObjectName(QStringLiteral("methodField"));
    method_->setFont(TypeScale::font(TypeScale::Role::body));
    method_->setPlaceholderText(QStringLiteral("GET, POST, \u2026"));
    method_->setFixedWidth(std::max(110, fieldWidthShowing(method_, method_->placeholderText())));
    addField(QStringLiteral("Method (optional)"), method_, 0);
    appliesTo_ = new QComboBox(this);
    appliesTo_->setObjectName(QStringLiteral("appliesToChooser"));
    for (ScriptRule::AppliesTo phase : ScriptRule::allAppliesTo) {
        appliesTo_->addItem(ScriptRule::appliesToText(phase));
    }
    appliesTo_->setFixedWidth(150);
    addField(QStringLiteral("Applies To"), appliesTo_, 0);
    secondRow->addStretch(1);
    return fields;
}

QVBoxLayout* ScriptRuleEditView::buildCodeSection() {
    auto* codeSection = new QVBoxLayout();
    codeSection->setSpacing(6);
    auto* codeHeader = new QHBoxLayout();
    codeHeader->addWidget(fieldLabel(QStringLiteral("Script (JavaScript)"), this));
    codeHeader->addStretch(1);
    hint_ = new QLabel(this);
    hint_->setObjectName(QStringLiteral("phaseHint"));
    hint_->setFont(TypeScale::font(TypeScale::Role::caption, monospaceFont()));
    hint_->setForegroundRole(QPalette::PlaceholderText);
    codeHeader->addWidget(hint_);
    codeSection->addLayout(codeHeader);
    auto* frame = new CodeFrame(this);
    auto* frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(4, 4, 4, 4);
    code_ = new ScriptCodeEditor(frame);
    QPalette codePalette = code_->palette();
    codePalette.setColor(QPalette::Base, Qt::transparent);
    code_->setPalette(codePalette);
    frameLayout->addWidget(code_);
    codeSection->addWidget(frame, 1);
    compileMessage_ = new QLabel(this);
    compileMessage_->setObjectName(QStringLiteral("compileMessage"));
    compileMessage_->setWordWrap(true);
    compileMessage_->setTextFormat(Qt::PlainText);
    compileMessage_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPalette messagePalette = compileMessage_->palette();
    messagePalette.setColor(QPalette::WindowText, QColor(255, 59, 48));
    compileMessage_->setPalette(messagePalette);
    compileMessage_->hide();
    codeSection->addWidget(compileMessage_);
    return codeSection;
}

void ScriptRuleEditView::buildFooter() {
    auto* enabled = new ToggleSwitch(QStringLiteral("Enabled"), this);
    enabled->setObjectName(QStringLiteral("enabledSwitch"));
    enabled->setChecked(true);
    enabled_ = enabled;
    addToButtonRow(enabled);
    save_ = primaryButton();
    save_->setObjectName(QStringLiteral("saveButton"));
    connect(save_, &QPushButton::clicked, this, [this] {
        // Return reaches here through the default button, which is disabled while the code is blank.
        if (!save_->isEnabled()) {
            return;
        }
        if (const std::optional<QString> error = save()) {
            compileMessage_->setText(
                QStringLiteral("Saved, but this script does not compile: %1. The rule changes nothing until "
                               "the script is fixed.")
                    .arg(*error));
            compileMessage_->show();
            return;
        }
        accept();
    });
}

QString ScriptRuleEditView::codeTemplate(ScriptRule::AppliesTo phase) {
    switch (phase) {
    case ScriptRule::AppliesTo::request:
        return requestTemplate;
    case ScriptRule::AppliesTo::response:
        return responseTemplate;
    case ScriptRule::AppliesTo::both:
        return bothTemplate;
    }
    return {};
}

QString ScriptRuleEditView::hint(ScriptRule::AppliesTo phase) {
    switch (phase) {
    case ScriptRule::AppliesTo::request:
        return QStringLiteral("Define  modifyRequest(request)");
    case ScriptRule::AppliesTo::response:
        return QStringLiteral("Define  modifyResponse(request, response)");
    case ScriptRule::AppliesTo::both:
        return QStringLiteral("Define  modifyRequest  +  modifyResponse");
    }
    return {};
}

void ScriptRuleEditView::loadRule() {
    if (rule_) {
        name_->setText(rule_->name);
        urlPattern_->setText(rule_->urlPattern);
        method_->setText(rule_->method.value_or(QString()));
        enabled_->setChecked(rule_->isEnabled);
        setScriptCode(rule_->scriptCode);
        appliesToValue_ = rule_->appliesTo;
        // The phase changes from its start value like any other change, so an untouched template follows.
        if (appliesToValue_ != ScriptRule::AppliesTo::response) {
            swapTemplate(appliesToValue_);
        }
    } else {
        appliesToValue_ = ScriptRule::AppliesTo::response;
        setScriptCode(responseTemplate);
    }
    appliesTo_->setCurrentIndex(int(
        std::find(std::begin(ScriptRule::allAppliesTo), std::end(ScriptRule::allAppliesTo), appliesToValue_) -
        std::begin(ScriptRule::allAppliesTo)));
    hint_->setText(hint(appliesToValue_));
}

void ScriptRuleEditView::swapTemplate(ScriptRule::AppliesTo phase) {
    if (isTemplate(scriptCode_)) {
        setScriptCode(codeTemplate(phase));
    }
}

void ScriptRuleEditView::setScriptCode(const QString& code) {
    scriptCode_ = code;
    code_->setText(code);
    refreshSaveEnabled();
}

void ScriptRuleEditView::refreshSaveEnabled() {
    const bool blank = scriptCode_.trimmed().isEmpty();
    // A new rule that is still the sheet as it opened (no name, pattern or method, the template untouched)
    // holds nothing of the user's: adding it would only add a rule that changes nothing.
    const bool untouched = !rule_ && isTemplate(scriptCode_) && trimSpacesAndTabs(name_->text()).isEmpty() &&
                           trimSpacesAndTabs(urlPattern_->text()).isEmpty() &&
                           trimSpacesAndTabs(method_->text()).isEmpty();
    save_->setEnabled(!blank && !untouched);
}

bool ScriptRuleEditView::isTemplate(const QString& code) {
    return code == requestTemplate || code == responseTemplate || code == bothTemplate;
}

std::optional<QString> ScriptRuleEditView::save() {
    ScriptRule saved;
    saved.id = rule_ ? rule_->id : QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    saved.name = trimSpacesAndTabs(name_->text());
    saved.isEnabled = enabled_->isChecked();
    saved.urlPattern = trimSpacesAndTabs(urlPattern_->text());
    const QString method = trimSpacesAndTabs(method_->text());
    if (!method.isEmpty()) {
        saved.method = method.toUpper();
    }
    saved.appliesTo = appliesToValue_;
    saved.scriptCode = scriptCode_;
    if (!rule_) {
        manager_.appendRule(saved);
    } else if (!manager_.update(saved)) {
        // The rule left the list while the sheet was open: keep the user's work rather than drop it.
        manager_.appendRule(saved);
    }
    // A second save must update this rule, not add another.
    if (!rule_) {
        setTitle(QStringLiteral("Edit Script Rule"));
        save_->setText(QStringLiteral("Save"));
    }
    rule_ = saved;
    const std::optional<QString> error = scriptSyntaxError(saved.scriptCode);
    manager_.problems().setCompiled(saved.id, saved.scriptCode, error);
    compileMessage_->hide();
    return error;
}
