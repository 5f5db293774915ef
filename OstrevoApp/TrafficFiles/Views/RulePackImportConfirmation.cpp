#include "TrafficFiles/Views/RulePackImportConfirmation.h"
#include "Widgets/PillButton.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

QLabel* secondaryLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    QPalette palette = label->palette();
    QColor color = palette.color(QPalette::WindowText);
    color.setAlphaF(0.6);
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

QLabel* boldLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

// A titled list of what the pack brings; nothing when it brings none.
void addList(QVBoxLayout* layout, QWidget* parent, const QString& title, const QStringList& items) {
    if (items.isEmpty()) {
        return;
    }
    layout->addSpacing(10);
    layout->addWidget(boldLabel(title, parent));
    for (const QString& item : items) {
        auto* label = new QLabel(QStringLiteral("\u2022 ") + item, parent);
        label->setWordWrap(true);
        label->setTextFormat(Qt::PlainText);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(label);
    }
}

} // namespace

RulePackImportConfirmation::RulePackImportConfirmation(const RulePackConsentRequest& request, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("Import rule pack"));
    setModal(true);
    resize(560, 520);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 22, 24, 18);
    outer->setSpacing(8);
    outer->addWidget(boldLabel(QStringLiteral("Replace your rules with this rule pack?"), this));
    outer->addWidget(
        secondaryLabel(QStringLiteral("Each rule set below is replaced by the pack's rules. Nothing "
                                      "changes until you choose Replace Rules."),
                       this));

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 6, 0, 6);
    column->setSpacing(4);

    auto* counts = new QGridLayout;
    counts->setHorizontalSpacing(24);
    counts->setVerticalSpacing(4);
    counts->addWidget(boldLabel(QStringLiteral("Rule set"), content), 0, 0);
    counts->addWidget(boldLabel(QStringLiteral("Now"), content), 0, 1, Qt::AlignRight);
    counts->addWidget(boldLabel(QStringLiteral("In pack"), content), 0, 2, Qt::AlignRight);
    int row = 1;
    for (const RulePackConsentRequest::RuleSetCount& count : request.counts) {
        counts->addWidget(new QLabel(count.ruleSet, content), row, 0);
        counts->addWidget(new QLabel(QString::number(count.current), content), row, 1, Qt::AlignRight);
        counts->addWidget(new QLabel(QString::number(count.incoming), content), row, 2, Qt::AlignRight);
        ++row;
    }
    counts->setColumnStretch(3, 1);
    column->addLayout(counts);
    addList(column, content, QStringLiteral("Scripts"), request.scriptNames);
    addList(column, content, QStringLiteral("Map Remote destinations"), request.mapRemoteDestinations);
    addList(column, content, QStringLiteral("Local files"), request.localFilePaths);
    addList(column, content,
            QStringLiteral("Left out: rules of kinds this version of Quenloft does not know"),
            request.unknownKinds);
    column->addStretch(1);
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);

    enableScripts_ = new QCheckBox(QStringLiteral("Enable scripts from this pack"), this);
    outer->addWidget(enableScripts_);
    outer->addWidget(
        secondaryLabel(QStringLiteral("Otherwise the pack's scripts arrive switched off."), this));
    serveLocalFiles_ = new QCheckBox(QStringLiteral("Serve local files named by this pack"), this);
    outer->addWidget(serveLocalFiles_);
    outer->addWidget(secondaryLabel(
        QStringLiteral("Otherwise the pack's Map Local rules keep no local file path."), this));

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 10, 0, 0);
    buttons->addStretch(1);
    cancel_ = new PillButton(QStringLiteral("Cancel"), PillButtonStyle::Role::plain, this);
    replace_ = new PillButton(QStringLiteral("Replace Rules"), PillButtonStyle::Role::destructive, this);
    cancel_->setAutoDefault(false);
    replace_->setAutoDefault(false);
    buttons->addWidget(cancel_);
    buttons->addWidget(replace_);
    outer->addLayout(buttons);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(replace_, &QPushButton::clicked, this, &QDialog::accept);
}

RulePackConsentAnswer RulePackImportConfirmation::answer() const {
    return RulePackConsentAnswer{enableScripts_->isChecked(), serveLocalFiles_->isChecked()};
}
