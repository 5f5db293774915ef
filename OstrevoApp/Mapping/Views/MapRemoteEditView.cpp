#include "Mapping/Views/MapRemoteEditView.h"

#include "Mapping/MapRemoteRulesManager.h"
#include "Platform/Json.h"
#include "Widgets/MonospaceFont.h"
#include "Widgets/PillButton.h"
#include "Widgets/SymbolIcons.h"
#include "Widgets/HairlineRule.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFormLayout>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Blanks and tabs only: line breaks are part of what was typed.
QString trimBlanks(const QString& text) {
    qsizetype start = 0;
    qsizetype end = text.size();
    auto blank = [](QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; };
    while (start < end && blank(text[start])) {
        ++start;
    }
    while (end > start && blank(text[end - 1])) {
        --end;
    }
    return text.mid(start, end - start);
}

QFrame* divider(QWidget* parent) {
    return hairlineRule(parent);
}

} // namespace

MapRemoteEditView::MapRemoteEditView(std::optional<MapRemoteRule> rule,
                                     std::optional<QString> prefillSourcePattern,
                                     std::function<void()> onDone, MapRemoteRulesManager& manager,
                                     QWidget* parent)
    : QDialog(parent), rule_(std::move(rule)), onDone_(std::move(onDone)), manager_(manager) {
    setObjectName(QStringLiteral("mapRemoteEditView"));
    const QString title =
        rule_ ? QStringLiteral("Edit Map Remote Rule") : QStringLiteral("Add Map Remote Rule");
    setWindowTitle(title);
    setMinimumSize(480, 400);
    resize(520, 440);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addLayout(buildHeader(title));
    root->addWidget(divider(this));

    auto* formArea = new QVBoxLayout;
    formArea->setContentsMargins(16, 12, 16, 12);
    formArea->setSpacing(12);
    formArea->addWidget(buildSource());
    formArea->addWidget(buildDestination());
    enabledToggle_ = new QCheckBox(QStringLiteral("Enabled"), this);
    enabledToggle_->setObjectName(QStringLiteral("enabledToggle"));
    formArea->addWidget(enabledToggle_);
    problemLabel_ = new QLabel(this);
    problemLabel_->setObjectName(QStringLiteral("problemLabel"));
    problemLabel_->setStyleSheet(QStringLiteral("QLabel { color: #e0524f; }"));
    problemLabel_->hide();
    formArea->addWidget(problemLabel_);
    formArea->addStretch(1);
    root->addLayout(formArea, 1);
    root->addWidget(divider(this));
    root->addLayout(buildFooter());

    loadRule(prefillSourcePattern);
    connect(sourceField_, &QLineEdit::textChanged, this, &MapRemoteEditView::refreshSaveEnabled);
    connect(hostField_, &QLineEdit::textChanged, this, &MapRemoteEditView::refreshSaveEnabled);
    refreshSaveEnabled();
}

QHBoxLayout* MapRemoteEditView::buildHeader(const QString& title) {
    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 12, 16, 12);
    auto* titleLabel = new QLabel(title, this);
    titleLabel->setObjectName(QStringLiteral("editorTitle"));
    QFont titleFont = titleLabel->font();
    titleFont.setBold(true);
    titleLabel->setFont(titleFont);
    header->addWidget(titleLabel);
    header->addStretch(1);
    // The header's cancel is the close glyph: a second "Cancel" beside the footer's reads as a fault.
    auto* headerCancel = new QToolButton(this);
    headerCancel->setObjectName(QStringLiteral("headerCancelButton"));
    headerCancel->setAutoRaise(true);
    headerCancel->setToolTip(QStringLiteral("Cancel"));
    QColor glyph = palette().color(QPalette::WindowText);
    glyph.setAlphaF(0.5);
    headerCancel->setIcon(symbolIcon(QStringLiteral("xmark.circle.fill"), glyph, 16));
    connect(headerCancel, &QToolButton::clicked, this, &MapRemoteEditView::reject);
    auto* cancelShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Escape), this);
    connect(cancelShortcut, &QShortcut::activated, this, &MapRemoteEditView::reject);
    header->addWidget(headerCancel);
    return header;
}

QGroupBox* MapRemoteEditView::buildSource() {
    auto* source = new QGroupBox(QStringLiteral("Source"), this);
    auto* sourceLayout = new QVBoxLayout(source);
    sourceLayout->addWidget(
        new QLabel(QStringLiteral("Source host pattern (e.g. api.example.test or *.example.test)"), source));
    sourceField_ = new QLineEdit(source);
    sourceField_->setObjectName(QStringLiteral("sourcePatternField"));
    sourceField_->setFont(monospaced(sourceField_->font()));
    sourceLayout->addWidget(sourceField_);
    auto* wildcards =
        new QLabel(QStringLiteral("Wildcards: *.example.test matches all subdomains. Optionally prefix "
                                  "with https:// to restrict to a scheme."),
                   source);
    wildcards->setWordWrap(true);
    QPalette dim = wildcards->palette();
    QColor secondary = dim.color(QPalette::WindowText);
    secondary.setAlphaF(0.6f);
    dim.setColor(QPalette::WindowText, secondary);
    wildcards->setPalette(dim);
    sourceLayout->addWidget(wildcards);
    return source;
}

QGroupBox* MapRemoteEditView::buildDestination() {
    auto* destination = new QGroupBox(QStringLiteral("Destination"), this);
    auto* destLayout = new QFormLayout(destination);
    auto* schemeRow = new QHBoxLayout;
    schemeRow->setSpacing(0);
    schemeGroup_ = new QButtonGroup(destination);
    for (const QString& scheme : {QStringLiteral("https"), QStringLiteral("http")}) {
        auto* segment = new QPushButton(scheme, destination);
        segment->setObjectName(scheme + QStringLiteral("Segment"));
        segment->setCheckable(true);
        segment->setAutoDefault(false);
        segment->setMaximumWidth(100);
        schemeGroup_->addButton(segment);
        schemeRow->addWidget(segment);
    }
    schemeRow->addStretch(1);
    connect(schemeGroup_, &QButtonGroup::buttonClicked, this,
            [this](QAbstractButton* button) { destScheme_ = button->text(); });
    destLayout->addRow(QStringLiteral("Scheme"), schemeRow);
    hostField_ = new QLineEdit(destination);
    hostField_->setObjectName(QStringLiteral("destinationHostField"));
    hostField_->setFont(monospaced(hostField_->font()));
    destLayout->addRow(QStringLiteral("Host (e.g. staging.example.test)"), hostField_);
    portField_ = new QLineEdit(destination);
    portField_->setObjectName(QStringLiteral("destinationPortField"));
    portField_->setFont(monospaced(portField_->font()));
    destLayout->addRow(QStringLiteral("Port (optional \u2014 defaults to 443/80)"), portField_);
    return destination;
}

QHBoxLayout* MapRemoteEditView::buildFooter() {
    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(16, 12, 16, 12);
    footer->addStretch(1);
    auto* cancelButton = new PillButton(QStringLiteral("Cancel"), PillButtonStyle::Role::plain, this);
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    cancelButton->setAutoDefault(false);
    connect(cancelButton, &QPushButton::clicked, this, &MapRemoteEditView::reject);
    footer->addWidget(cancelButton);
    saveButton_ = new PillButton(rule_ ? QStringLiteral("Save") : QStringLiteral("Add Rule"),
                                 PillButtonStyle::Role::accent, this);
    saveButton_->setObjectName(QStringLiteral("saveButton"));
    saveButton_->setAutoDefault(false);
    connect(saveButton_, &QPushButton::clicked, this, &MapRemoteEditView::save);
    footer->addWidget(saveButton_);
    return footer;
}

void MapRemoteEditView::loadRule(const std::optional<QString>& prefillSourcePattern) {
    if (rule_) {
        sourceField_->setText(rule_->sourcePattern);
        destScheme_ = rule_->destinationScheme;
        hostField_->setText(rule_->destinationHost);
        portField_->setText(rule_->destinationPort ? QString::number(*rule_->destinationPort) : QString());
        enabledToggle_->setChecked(rule_->enabled);
    } else {
        sourceField_->setText(prefillSourcePattern.value_or(QString()));
        destScheme_ = QStringLiteral("https");
        enabledToggle_->setChecked(true);
    }
    // A scheme other than the two offered shows no segment and is kept unless one is picked.
    for (QAbstractButton* button : schemeGroup_->buttons()) {
        button->setChecked(button->text() == destScheme_);
    }
}

std::optional<std::optional<qint64>> MapRemoteEditView::parsePort(const QString& text) {
    const QString trimmed = trimBlanks(text);
    if (trimmed.isEmpty()) {
        return std::optional<qint64>();
    }
    qsizetype start = trimmed.startsWith(QLatin1Char('+')) ? 1 : 0;
    if (trimmed.size() == start || trimmed.size() - start > 5) {
        return std::nullopt;
    }
    for (qsizetype i = start; i < trimmed.size(); ++i) {
        if (trimmed[i] < QLatin1Char('0') || trimmed[i] > QLatin1Char('9')) {
            return std::nullopt;
        }
    }
    const qint64 port = trimmed.mid(start).toLongLong();
    if (port < 1 || port > 65535) {
        return std::nullopt;
    }
    return std::optional<qint64>(port);
}

bool MapRemoteEditView::isSaveEnabled() const {
    return saveButton_->isEnabled();
}

QString MapRemoteEditView::problemText() const {
    return problemLabel_->isHidden() ? QString() : problemLabel_->text();
}

void MapRemoteEditView::refreshSaveEnabled() {
    saveButton_->setEnabled(!trimBlanks(sourceField_->text()).isEmpty() &&
                            !trimBlanks(hostField_->text()).isEmpty());
}

void MapRemoteEditView::save() {
    if (!isSaveEnabled()) {
        return;
    }
    const auto port = parsePort(portField_->text());
    // A port the engine would ignore makes a rule that never works; say so instead of storing it.
    if (!port) {
        problemLabel_->setText(QStringLiteral("Port must be a whole number from 1 to 65535, or empty."));
        problemLabel_->show();
        return;
    }
    MapRemoteRule rule;
    rule.enabled = enabledToggle_->isChecked();
    rule.sourcePattern = trimBlanks(sourceField_->text());
    rule.destinationScheme = destScheme_;
    rule.destinationHost = trimBlanks(hostField_->text());
    rule.destinationPort = *port;
    if (rule_) {
        rule.id = rule_->id;
        manager_.update(rule);
    } else {
        rule.id = Platform::newUuidString();
        QList<MapRemoteRule> rules = manager_.rules();
        rules.append(rule);
        manager_.setRules(std::move(rules));
        manager_.save();
    }
    if (onDone_) {
        onDone_();
    }
    accept();
}

void MapRemoteEditView::reject() {
    if (onDone_) {
        onDone_();
    }
    QDialog::reject();
}
