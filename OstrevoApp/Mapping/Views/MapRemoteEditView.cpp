#include "Mapping/Views/MapRemoteEditView.h"

#include "Mapping/MapRemoteRulesManager.h"
#include "Platform/Json.h"
#include "Widgets/MonospaceFont.h"
#include "Widgets/PillButton.h"
#include "Widgets/ReadableColor.h"
#include "Widgets/ToggleSwitch.h"
#include "Widgets/TypeScale.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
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

// A field with its name above it.
QVBoxLayout* labelled(const QString& name, QWidget* field, QWidget* parent) {
    auto* column = new QVBoxLayout;
    column->setSpacing(6);
    column->addWidget(TypeScale::label(TypeScale::Role::label, name, parent));
    column->addWidget(field);
    return column;
}

QLineEdit* monospacedField(const QString& name, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setObjectName(name);
    field->setFont(TypeScale::font(TypeScale::Role::body, monospaceFont()));
    return field;
}

} // namespace

MapRemoteEditView::MapRemoteEditView(std::optional<MapRemoteRule> rule,
                                     std::optional<QString> prefillSourcePattern,
                                     std::function<void()> onDone, MapRemoteRulesManager& manager,
                                     QWidget* parent)
    : SheetFrame(rule ? QStringLiteral("Edit Map Remote Rule") : QStringLiteral("Add Map Remote Rule"),
                 rule ? QStringLiteral("Save") : QStringLiteral("Add Rule"), PillButtonStyle::Role::accent,
                 Body::fixed, parent),
      rule_(std::move(rule)), onDone_(std::move(onDone)), manager_(manager) {
    setObjectName(QStringLiteral("mapRemoteEditView"));
    setFixedWidth(520);

    contentLayout()->addLayout(buildSource());
    contentLayout()->addLayout(buildDestination());
    enabledToggle_ = new ToggleSwitch(QStringLiteral("Enabled"), contentArea());
    enabledToggle_->setObjectName(QStringLiteral("enabledToggle"));
    contentLayout()->addWidget(enabledToggle_);
    problemLabel_ = TypeScale::label(TypeScale::Role::caption, QString(), contentArea());
    problemLabel_->setObjectName(QStringLiteral("problemLabel"));
    problemLabel_->setWordWrap(true);
    QPalette problem = problemLabel_->palette();
    problem.setColor(QPalette::WindowText, ReadableColor::shadeIn(QColor(0xe0, 0x52, 0x4f), palette()));
    problemLabel_->setPalette(problem);
    problemLabel_->hide();
    contentLayout()->addWidget(problemLabel_);
    contentLayout()->addStretch(1);

    saveButton_ = primaryButton();
    saveButton_->setObjectName(QStringLiteral("saveButton"));
    connect(saveButton_, &QPushButton::clicked, this, &MapRemoteEditView::save);

    loadRule(prefillSourcePattern);
    connect(sourceField_, &QLineEdit::textChanged, this, &MapRemoteEditView::refreshSaveEnabled);
    connect(hostField_, &QLineEdit::textChanged, this, &MapRemoteEditView::refreshSaveEnabled);
    refreshSaveEnabled();
}

QVBoxLayout* MapRemoteEditView::buildSource() {
    QWidget* area = contentArea();
    auto* source = new QVBoxLayout;
    source->setSpacing(6);
    source->addWidget(TypeScale::label(TypeScale::Role::heading, QStringLiteral("Source"), area));
    sourceField_ = monospacedField(QStringLiteral("sourcePatternField"), area);
    sourceField_->setPlaceholderText(QStringLiteral("api.example.test  or  *.example.test"));
    source->addLayout(labelled(QStringLiteral("Host pattern"), sourceField_, area));
    QLabel* wildcards = TypeScale::label(
        TypeScale::Role::caption,
        QStringLiteral("Wildcards: *.example.test matches all subdomains. Optionally prefix with https:// to "
                       "restrict to a scheme."),
        area);
    wildcards->setWordWrap(true);
    source->addWidget(wildcards);
    return source;
}

QVBoxLayout* MapRemoteEditView::buildDestination() {
    QWidget* area = contentArea();
    auto* destination = new QVBoxLayout;
    destination->setSpacing(10);
    destination->addWidget(TypeScale::label(TypeScale::Role::heading, QStringLiteral("Destination"), area));
    auto* schemeRow = new QHBoxLayout;
    schemeRow->setSpacing(0);
    schemeGroup_ = new QButtonGroup(area);
    for (const QString& scheme : {QStringLiteral("https"), QStringLiteral("http")}) {
        auto* segment = new QPushButton(scheme, area);
        segment->setObjectName(scheme + QStringLiteral("Segment"));
        segment->setFont(TypeScale::font(TypeScale::Role::caption));
        segment->setCheckable(true);
        segment->setAutoDefault(false);
        segment->setMaximumWidth(100);
        schemeGroup_->addButton(segment);
        schemeRow->addWidget(segment);
    }
    schemeRow->addStretch(1);
    connect(schemeGroup_, &QButtonGroup::buttonClicked, this,
            [this](QAbstractButton* button) { destScheme_ = button->text(); });
    auto* schemeColumn = new QVBoxLayout;
    schemeColumn->setSpacing(6);
    schemeColumn->addWidget(TypeScale::label(TypeScale::Role::label, QStringLiteral("Scheme"), area));
    schemeColumn->addLayout(schemeRow);
    destination->addLayout(schemeColumn);
    hostField_ = monospacedField(QStringLiteral("destinationHostField"), area);
    hostField_->setPlaceholderText(QStringLiteral("staging.example.test"));
    destination->addLayout(labelled(QStringLiteral("Host"), hostField_, area));
    portField_ = monospacedField(QStringLiteral("destinationPortField"), area);
    portField_->setPlaceholderText(QStringLiteral("443 or 80 by scheme"));
    destination->addLayout(labelled(QStringLiteral("Port (optional)"), portField_, area));
    return destination;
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
    SheetFrame::reject();
}
