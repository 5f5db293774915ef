#include "ApiClient/Views/EnvVariablesPanel.h"

#include "ApiClient/Views/ApiClientStyle.h"
#include "ApiClient/Views/EnvBaseURLSection.h"
#include "ApiClient/Views/EnvVariableTable.h"
#include "Platform/FileDialogs.h"
#include "Widgets/ElidedLabel.h"
#include "Widgets/SymbolIcons.h"

#include "Widgets/PillButton.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

QString EnvVariablesPanel::subtitle(qsizetype variableCount) {
    return QString::fromUtf8(
               "Rename \u00B7 %1 saved variable%2 \u00B7 Activate this env to use its {{base_url}} in "
               "requests")
        .arg(variableCount)
        .arg(variableCount == 1 ? QString() : QStringLiteral("s"));
}

EnvVariablesPanel::EnvVariablesPanel(const ApiEnvironment& environment, bool isActive, Callbacks callbacks,
                                     Platform::FileDialogs& dialogs, QWidget* parent)
    : QWidget(parent), edited_(environment), isActive_(isActive), callbacks_(std::move(callbacks)),
      dialogs_(dialogs) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    column->addLayout(makeHeader());
    auto* line = new QFrame;
    line->setFixedHeight(1);
    line->setStyleSheet(
        QStringLiteral("background: %1;").arg(ApiClientStyle::css(ApiClientStyle::separatorColor())));
    column->addWidget(line);

    EnvVariablesBinding binding{[this] { return edited_.variables; },
                                [this](const QList<EnvVariable>& list) {
                                    edited_.variables = list;
                                    refreshHeader();
                                }};
    baseURL_ = new EnvBaseURLSection(binding, [this] { commit(); });
    auto* baseHost = new QVBoxLayout;
    baseHost->setContentsMargins(20, 12, 20, 12);
    baseHost->addWidget(baseURL_);
    column->addLayout(baseHost);
    auto* captionRow = new QHBoxLayout;
    captionRow->setContentsMargins(20, 0, 20, 2);
    captionRow->addWidget(ApiClientStyle::envSectionCaption(QStringLiteral("OTHER VARIABLES"), 10, 0.6));
    captionRow->addStretch(1);
    column->addLayout(captionRow);
    table_ = new EnvVariableTable(binding, {EnvBaseURLSection::baseURLKey}, QStringLiteral("Add variable"),
                                  [this] { commit(); });
    column->addWidget(table_, 1);
    refreshHeader();
}

// The name and its line of counts, the active badge or Set as Active, and Delete.
QHBoxLayout* EnvVariablesPanel::makeHeader() {
    auto* header = new QHBoxLayout;
    header->setContentsMargins(20, 14, 56, 14);
    header->setSpacing(12);
    header->addLayout(makeNameAndSubtitle(), 1);

    buildActiveBadge();
    header->addWidget(badge_, 0, Qt::AlignVCenter);
    setActive_ = new QPushButton(QStringLiteral("Set as Active"));
    setActive_->setIcon(symbolIcon(QStringLiteral("checkmark.circle.fill"), ApiClientStyle::accent(), 11));
    setActive_->setFont(ApiClientStyle::font(12, QFont::DemiBold));
    setActive_->setCursor(Qt::PointingHandCursor);
    setActive_->setToolTip(
        QString::fromUtf8("Make this the active environment \u2014 its variables will be used "
                          "in all requests"));
    connect(setActive_, &QPushButton::clicked, this, [this] {
        if (callbacks_.onSetActive)
            callbacks_.onSetActive();
    });
    header->addWidget(setActive_, 0, Qt::AlignVCenter);
    // The app's pills in the API client's letters.
    PillButtonStyle deleteStyle = PillButtonStyle::standard(PillButtonStyle::Role::destructive);
    deleteStyle.pixelSize = 12;
    delete_ = new PillButton(QStringLiteral("Delete"), deleteStyle);
    delete_->setCursor(Qt::PointingHandCursor);
    delete_->setToolTip(QStringLiteral("Delete this environment"));
    connect(delete_, &QPushButton::clicked, this, &EnvVariablesPanel::confirmDelete);
    header->addWidget(delete_, 0, Qt::AlignVCenter);
    return header;
}

QVBoxLayout* EnvVariablesPanel::makeNameAndSubtitle() {
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    name_ = new QLineEdit(edited_.name);
    name_->setPlaceholderText(QStringLiteral("Environment name"));
    name_->setFont(ApiClientStyle::font(16, QFont::DemiBold));
    name_->setFrame(false);
    name_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    connect(name_, &QLineEdit::textEdited, this, [this](const QString& text) { edited_.name = text; });
    connect(name_, &QLineEdit::returnPressed, this, &EnvVariablesPanel::commit);
    texts->addWidget(name_);
    // The sheet's minimum width cannot hold the whole line beside the badge and Delete.
    subtitle_ = new ElidedLabel;
    subtitle_->setObjectName(QStringLiteral("panelSubtitle"));
    subtitle_->setFont(ApiClientStyle::font(11));
    subtitle_->setStyleSheet(
        QStringLiteral("color: %1;").arg(ApiClientStyle::css(ApiClientStyle::tertiaryColor())));
    texts->addWidget(subtitle_);
    return texts;
}

// "Active" with Deactivate beside it.
void EnvVariablesPanel::buildActiveBadge() {
    const QColor green(52, 199, 89);
    badge_ = new QFrame;
    badge_->setObjectName(QStringLiteral("activeBadge"));
    badge_->setStyleSheet(QStringLiteral("#activeBadge { background: %1; border-radius: 6px; }")
                              .arg(ApiClientStyle::css(green, 0.1)));
    auto* badgeRow = new QHBoxLayout(badge_);
    badgeRow->setContentsMargins(10, 5, 10, 5);
    badgeRow->setSpacing(5);
    auto* dot = new QLabel;
    dot->setFixedSize(6, 6);
    dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 3px;").arg(ApiClientStyle::css(green)));
    badgeRow->addWidget(dot);
    auto* activeText = new QLabel(QStringLiteral("Active"));
    activeText->setFont(ApiClientStyle::font(11, QFont::Medium));
    activeText->setStyleSheet(QStringLiteral("color: %1;").arg(ApiClientStyle::css(green)));
    badgeRow->addWidget(activeText);
    deactivate_ = new QPushButton(QStringLiteral("Deactivate"));
    deactivate_->setFont(ApiClientStyle::font(11));
    deactivate_->setCursor(Qt::PointingHandCursor);
    deactivate_->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; border: none; background: transparent; }")
            .arg(ApiClientStyle::css(ApiClientStyle::secondaryColor())));
    connect(deactivate_, &QPushButton::clicked, this, [this] {
        if (callbacks_.onDeactivate)
            callbacks_.onDeactivate();
    });
    badgeRow->addWidget(deactivate_);
}

void EnvVariablesPanel::refreshHeader() {
    subtitle_->setText(subtitle(edited_.variables.size()));
    badge_->setVisible(isActive_);
    setActive_->setVisible(!isActive_);
}

QWidget* EnvVariablesPanel::activeBadge() const {
    return isActive_ ? badge_ : nullptr;
}

void EnvVariablesPanel::commit() {
    if (callbacks_.onUpdate)
        callbacks_.onUpdate(edited_);
}

void EnvVariablesPanel::syncFromEnvironment(const ApiEnvironment& environment, bool isActive) {
    isActive_ = isActive;
    edited_.name = environment.name;
    edited_.variables = environment.variables;
    if (name_->text() != edited_.name)
        name_->setText(edited_.name);
    baseURL_->refresh();
    table_->refresh();
    refreshHeader();
}

void EnvVariablesPanel::confirmDelete() {
    Platform::AlertOptions alert;
    alert.messageText = QStringLiteral("Delete '%1'?").arg(edited_.name);
    alert.informativeText = QStringLiteral("All variables in this environment will be permanently deleted.");
    alert.buttons = {QStringLiteral("Delete"), QStringLiteral("Cancel")};
    alert.critical = true;
    QPointer<EnvVariablesPanel> self(this);
    dialogs_.runAlert(alert, [self](int answer) {
        if (self && answer == 0 && self->callbacks_.onDelete)
            self->callbacks_.onDelete();
    });
}
