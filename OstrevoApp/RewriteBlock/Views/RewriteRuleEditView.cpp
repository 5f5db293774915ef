#include "RewriteBlock/Views/RewriteRuleEditView.h"

#include "RewriteBlock/RewriteRulesManager.h"
#include "RewriteBlock/Views/BodyChangeEditor.h"
#include "RewriteBlock/Views/HeaderNameListEditor.h"
#include "RewriteBlock/Views/HeaderPairListEditor.h"
#include "RewriteBlock/Views/RewriteFormStyle.h"
#include "Widgets/HairlineRule.h"
#include "Widgets/PillButton.h"
#include "Widgets/TypeScale.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

namespace {

QVBoxLayout* labelledField(const QString& label, QLineEdit* field, QWidget* parent) {
    auto* group = new QVBoxLayout();
    group->setSpacing(6);
    group->addWidget(RewriteFormStyle::fieldLabel(label, parent));
    group->addWidget(field);
    return group;
}

} // namespace

RewriteRuleEditView::RewriteRuleEditView(RewriteRuleForm form, RewriteRulesManager& manager, QWidget* parent)
    : SheetFrame(form.title(), form.confirmTitle(), PillButtonStyle::Role::accent, Body::scrolling, parent),
      form_(std::move(form)), manager_(manager) {
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedWidth(560);

    QWidget* content = contentArea();
    QVBoxLayout* formLayout = contentLayout();
    formLayout->addWidget(TypeScale::label(TypeScale::Role::heading, QStringLiteral("Match"), content));
    name_ = RewriteFormStyle::monospacedField(QString(), content);
    pattern_ = RewriteFormStyle::monospacedField(QString(), content);
    method_ = RewriteFormStyle::monospacedField(QString(), content);
    name_->setText(form_.name);
    pattern_->setText(form_.urlPattern);
    method_->setText(form_.method);
    formLayout->addLayout(labelledField(QStringLiteral("Name (optional)"), name_, content));
    formLayout->addLayout(labelledField(QStringLiteral("URL Pattern"), pattern_, content));
    formLayout->addLayout(labelledField(QStringLiteral("Method (optional)"), method_, content));
    formLayout->addWidget(hairlineRule(content));
    tabs_ = new QTabBar(content);
    tabs_->addTab(QStringLiteral("Request"));
    tabs_->addTab(QStringLiteral("Response"));
    tabs_->setExpanding(true);
    tabs_->setFont(TypeScale::font(TypeScale::Role::label));
    formLayout->addWidget(tabs_);
    pages_ = new QStackedWidget(content);
    pages_->addWidget(buildSide(&form_.request, false, request_));
    pages_->addWidget(buildSide(&form_.response, true, response_));
    formLayout->addWidget(pages_);
    formLayout->addStretch(1);

    connect(primaryButton(), &QPushButton::clicked, this, &RewriteRuleEditView::save);
    connect(tabs_, &QTabBar::currentChanged, pages_, &QStackedWidget::setCurrentIndex);
    connect(name_, &QLineEdit::textChanged, this, [this](const QString& text) { form_.name = text; });
    connect(method_, &QLineEdit::textChanged, this, [this](const QString& text) { form_.method = text; });
    connect(pattern_, &QLineEdit::textChanged, this, [this](const QString& text) {
        form_.urlPattern = text;
        primaryButton()->setEnabled(form_.canSave());
    });
    primaryButton()->setEnabled(form_.canSave());
}

QPushButton* RewriteRuleEditView::saveButton() const {
    return primaryButton();
}

QWidget* RewriteRuleEditView::buildSide(RewriteRuleForm::Side* side, bool isResponse, SideEditors& editors) {
    auto* page = new QWidget(this);
    auto* blocks = new QVBoxLayout(page);
    blocks->setContentsMargins(0, 0, 0, 0);
    blocks->setSpacing(18);
    if (isResponse) {
        statusCode_ = RewriteFormStyle::monospacedField(
            QStringLiteral("e.g. 200, 403, 503 (leave empty to keep original)"), page);
        statusCode_->setText(form_.responseStatusCode);
        connect(statusCode_, &QLineEdit::textChanged, this,
                [this](const QString& text) { form_.responseStatusCode = text; });
        blocks->addLayout(labelledField(QStringLiteral("Override Status Code"), statusCode_, page));
    }
    editors.addHeaders =
        new HeaderPairListEditor(QStringLiteral("Add Headers"),
                                 isResponse ? QStringLiteral("Inject headers not already present.")
                                            : QStringLiteral("Inject headers that are not already present."),
                                 &side->addHeaders, page);
    editors.replaceHeaders = new HeaderPairListEditor(
        QStringLiteral("Replace / Override Headers"),
        isResponse ? QStringLiteral("Overwrite existing headers.")
                   : QStringLiteral("Overwrite headers regardless of existing value."),
        &side->replaceHeaders, page);
    editors.removeHeaders =
        new HeaderNameListEditor(QStringLiteral("Remove Headers"), &side->removeHeaders, page);
    editors.body = new BodyChangeEditor(
        isResponse ? QStringLiteral("Response Body") : QStringLiteral("Request Body"), side, page);
    blocks->addWidget(editors.addHeaders);
    blocks->addWidget(editors.replaceHeaders);
    blocks->addWidget(editors.removeHeaders);
    blocks->addWidget(editors.body);
    return page;
}

RewriteRuleEditView::RuleTab RewriteRuleEditView::selectedTab() const {
    return tabs_->currentIndex() == 1 ? RuleTab::response : RuleTab::request;
}

void RewriteRuleEditView::selectTab(RuleTab tab) {
    tabs_->setCurrentIndex(tab == RuleTab::response ? 1 : 0);
}

void RewriteRuleEditView::save() {
    if (!form_.canSave()) {
        return;
    }
    form_.save(manager_);
    accept();
}
