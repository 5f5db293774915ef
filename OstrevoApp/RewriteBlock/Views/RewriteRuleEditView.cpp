#include "RewriteBlock/Views/RewriteRuleEditView.h"

#include "RewriteBlock/RewriteRulesManager.h"
#include "RewriteBlock/Views/BodyChangeEditor.h"
#include "RewriteBlock/Views/HeaderNameListEditor.h"
#include "RewriteBlock/Views/HeaderPairListEditor.h"
#include "RewriteBlock/Views/RewriteFormStyle.h"
#include "RewriteBlock/Views/RuleSymbols.h"
#include "Widgets/PillButton.h"
#include "Widgets/RulePalette.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>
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
    : QDialog(parent), form_(std::move(form)), manager_(manager) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(form_.title());
    setFixedSize(560, 680);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, RulePalette::controlBackground(pal));
    setPalette(pal);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout();
    header->setContentsMargins(20, 20, 20, 20);
    title_ = new QLabel(form_.title(), this);
    QFont headline = title_->font();
    headline.setPointSizeF(13);
    headline.setWeight(QFont::DemiBold);
    title_->setFont(headline);
    header->addWidget(title_);
    header->addStretch(1);
    close_ = new QToolButton(this);
    close_->setAutoRaise(true);
    close_->setIconSize(QSize(18, 18));
    close_->setIcon(ruleSymbolIcon(QStringLiteral("xmark.circle.fill"), RulePalette::secondary(pal), 18));
    close_->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    header->addWidget(close_);
    column->addLayout(header);
    column->addWidget(RewriteFormStyle::divider(this));

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    auto* formLayout = new QVBoxLayout(content);
    formLayout->setContentsMargins(20, 20, 20, 20);
    formLayout->setSpacing(22);
    auto* match = new QLabel(QStringLiteral("Match"), content);
    QFont matchFont = match->font();
    matchFont.setPointSizeF(13);
    matchFont.setBold(true);
    match->setFont(matchFont);
    formLayout->addWidget(match);
    name_ = RewriteFormStyle::monospacedField(13, QString(), content);
    pattern_ = RewriteFormStyle::monospacedField(13, QString(), content);
    method_ = RewriteFormStyle::monospacedField(13, QString(), content);
    name_->setText(form_.name);
    pattern_->setText(form_.urlPattern);
    method_->setText(form_.method);
    formLayout->addLayout(labelledField(QStringLiteral("Name (optional)"), name_, content));
    formLayout->addLayout(labelledField(QStringLiteral("URL Pattern"), pattern_, content));
    formLayout->addLayout(labelledField(QStringLiteral("Method (optional)"), method_, content));
    formLayout->addWidget(RewriteFormStyle::divider(content));
    tabs_ = new QTabBar(content);
    tabs_->addTab(QStringLiteral("Request"));
    tabs_->addTab(QStringLiteral("Response"));
    tabs_->setExpanding(true);
    formLayout->addWidget(tabs_);
    pages_ = new QStackedWidget(content);
    pages_->addWidget(buildSide(&form_.request, false, request_));
    pages_->addWidget(buildSide(&form_.response, true, response_));
    formLayout->addWidget(pages_);
    formLayout->addStretch(1);
    scroll->setWidget(content);
    column->addWidget(scroll, 1);
    column->addWidget(RewriteFormStyle::divider(this));

    auto* footer = new QHBoxLayout();
    footer->setContentsMargins(20, 20, 20, 20);
    cancel_ = new PillButton(QStringLiteral("Cancel"), PillButtonStyle::Role::plain, this);
    cancel_->setAutoDefault(false);
    save_ = new PillButton(form_.confirmTitle(), PillButtonStyle::Role::accent, this);
    save_->setAutoDefault(false);
    footer->addWidget(cancel_);
    footer->addStretch(1);
    footer->addWidget(save_);
    column->addLayout(footer);

    connect(close_, &QToolButton::clicked, this, &QDialog::reject);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(save_, &QPushButton::clicked, this, &RewriteRuleEditView::save);
    auto* cancelShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Escape), this);
    connect(cancelShortcut, &QShortcut::activated, this, &QDialog::reject);
    for (int key : {int(Qt::Key_Return), int(Qt::Key_Enter)}) {
        auto* saveShortcut = new QShortcut(QKeySequence(Qt::CTRL | key), this);
        connect(saveShortcut, &QShortcut::activated, this, &RewriteRuleEditView::save);
    }
    connect(tabs_, &QTabBar::currentChanged, pages_, &QStackedWidget::setCurrentIndex);
    connect(name_, &QLineEdit::textChanged, this, [this](const QString& text) { form_.name = text; });
    connect(method_, &QLineEdit::textChanged, this, [this](const QString& text) { form_.method = text; });
    connect(pattern_, &QLineEdit::textChanged, this, [this](const QString& text) {
        form_.urlPattern = text;
        save_->setEnabled(form_.canSave());
    });
    save_->setEnabled(form_.canSave());
}

QWidget* RewriteRuleEditView::buildSide(RewriteRuleForm::Side* side, bool isResponse, SideEditors& editors) {
    auto* page = new QWidget(this);
    auto* blocks = new QVBoxLayout(page);
    blocks->setContentsMargins(0, 0, 0, 0);
    blocks->setSpacing(18);
    if (isResponse) {
        statusCode_ = RewriteFormStyle::monospacedField(
            13, QStringLiteral("e.g. 200, 403, 503 (leave empty to keep original)"), page);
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
