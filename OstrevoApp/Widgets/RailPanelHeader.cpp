#include "Widgets/RailPanelHeader.h"

#include "Platform/NumberText.h"
#include "Widgets/CrossFade.h"
#include "Widgets/PillButton.h"
#include "Widgets/RulePalette.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <QVBoxLayout>

RailPanelHeader::RailPanelHeader(const Looks& looks, QWidget* parent) : QWidget(parent), looks_(looks) {
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(looks.margins);
    row_->setSpacing(looks.spacing);
    texts_ = new QVBoxLayout();
    texts_->setSpacing(looks.textSpacing);
    title_ = new QLabel(looks.title, this);
    title_->setTextFormat(Qt::PlainText);
    QFont titleFont = title_->font();
    titleFont.setPointSizeF(17); // title 2
    titleFont.setWeight(QFont::DemiBold);
    title_->setFont(titleFont);
    counts_ = new QLabel(this);
    counts_->setTextFormat(Qt::PlainText);
    QFont captionFont = counts_->font();
    captionFont.setPointSizeF(10); // caption
    counts_->setFont(captionFont);
    QPalette captionPalette = counts_->palette();
    captionPalette.setColor(QPalette::WindowText, RulePalette::secondary(palette()));
    counts_->setPalette(captionPalette);
    texts_->addWidget(title_);
    texts_->addWidget(counts_);
    const Qt::Alignment itemAlignment = looks.alignTop ? Qt::AlignTop : Qt::Alignment();
    if (looks.wrapsSummary) {
        counts_->setWordWrap(true);
        row_->addLayout(texts_, 1);
    } else {
        row_->addLayout(texts_);
        row_->addStretch(1);
    }
    if (looks.alignTop) {
        row_->setAlignment(texts_, Qt::AlignTop);
    }
    toggleAll_ = new PillButton(QStringLiteral("Enable All"), looks.plainStyle, this);
    add_ = new PillButton(looks.addText, looks.accentStyle, this);
    // The buttons keep their width and take focus on click as well as by tab.
    for (PillButton* button : {toggleAll_, add_}) {
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        button->setFocusPolicy(Qt::StrongFocus);
    }
    if (!looks.addSymbol.isEmpty()) {
        add_->setSymbol(looks.addSymbol);
    }
    add_->setToolTip(looks.addToolTip);
    row_->addWidget(toggleAll_, 0, itemAlignment);
    row_->addWidget(add_, 0, itemAlignment);
    add_->setVisible(looks.showsAdd);
    // A panel without an add button keeps the height of those with one.
    row_->addStrut(add_->sizeHint().height());
    if (!looks.trashToolTip.isEmpty()) {
        trash_ =
            new PillButton(QString(), PillButtonStyle::standard(PillButtonStyle::Role::destructive), this);
        trash_->setSymbol(QStringLiteral("trash"));
        trash_->setToolTip(looks.trashToolTip);
        trash_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        trash_->setFocusPolicy(Qt::StrongFocus);
        trash_->setPresence(0.0);
        trash_->hide();
        row_->addWidget(trash_, 0, itemAlignment);
        connect(trash_, &QPushButton::clicked, this, &RailPanelHeader::trashRequested);
    }
    connect(toggleAll_, &QPushButton::clicked, this, [this] { emit setAllEnabledRequested(!allEnabled_); });
    connect(add_, &QPushButton::clicked, this, &RailPanelHeader::addRequested);
    setCounts(0, 0);
}

QString RailPanelHeader::countsText(qsizetype ruleCount, qsizetype activeCount, const QString& noun) {
    return Platform::countText(ruleCount) + QLatin1Char(' ') + noun +
           (ruleCount == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(", ") +
           Platform::countText(activeCount) + QStringLiteral(" active");
}

void RailPanelHeader::setCounts(qsizetype ruleCount, qsizetype activeCount) {
    allEnabled_ = activeCount == ruleCount;
    const bool any = ruleCount > 0;
    counts_->setVisible(any);
    toggleAll_->setVisible(any && looks_.showsToggleAll);
    counts_->setText(any ? countsText(ruleCount, activeCount, looks_.countNoun) : QString());
    toggleAll_->setText(allEnabled_ ? QStringLiteral("Disable All") : QStringLiteral("Enable All"));
    toggleAll_->updateGeometry();
}

void RailPanelHeader::setSummary(const QString& text) {
    counts_->setText(text);
    counts_->setVisible(!text.isEmpty());
}

void RailPanelHeader::insertButton(QWidget* button) {
    row_->insertWidget(row_->indexOf(add_), button, 0, looks_.alignTop ? Qt::AlignTop : Qt::Alignment());
}

void RailPanelHeader::addTextLine(QWidget* line) {
    texts_->addWidget(line);
}

QPropertyAnimation* RailPanelHeader::trashTransition() const {
    return trashTransition_;
}

void RailPanelHeader::setTrashShown(bool shown) {
    if (!trash_) {
        return;
    }
    trashShown_ = shown;
    const qreal target = shown ? 1.0 : 0.0;
    if (trashTransition_) {
        if (trashTransition_->endValue().toReal() == target) {
            return;
        }
        trashTransition_->stop(); // turns round from where it is
    }
    if (trash_->isVisible() == shown && trash_->presence() == target) {
        return;
    }
    if (!isVisible()) {
        trash_->setPresence(target);
        trash_->setVisible(shown);
        return;
    }
    trash_->setVisible(true);
    auto* transition = new QPropertyAnimation(trash_, "presence", this);
    transition->setObjectName(QStringLiteral("headerTransition"));
    transition->setDuration(trashTransitionMs);
    transition->setEasingCurve(CrossFade::easeInOut());
    transition->setStartValue(trash_->presence());
    transition->setEndValue(target);
    connect(transition, &QAbstractAnimation::finished, trash_, [this, shown] { trash_->setVisible(shown); });
    trashTransition_ = transition;
    transition->start(QAbstractAnimation::DeleteWhenStopped);
}
