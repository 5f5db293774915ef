#include "Widgets/RailPanelHeader.h"

#include "Widgets/PillButton.h"
#include "Widgets/RulePalette.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

RailPanelHeader::RailPanelHeader(const Looks& looks, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(20, 14, 20, 12);
    row->setSpacing(looks.spacing);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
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
    texts->addWidget(title_);
    texts->addWidget(counts_);
    row->addLayout(texts);
    row->addStretch(1);
    toggleAll_ = new PillButton(QStringLiteral("Enable All"), looks.plainStyle, this);
    add_ = new PillButton(looks.addText, looks.accentStyle, this);
    // The buttons keep their width and take focus on click as well as by tab.
    for (PillButton* button : {toggleAll_, add_}) {
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        button->setFocusPolicy(Qt::StrongFocus);
    }
    add_->setSymbol(QStringLiteral("plus"));
    add_->setToolTip(looks.addToolTip);
    row->addWidget(toggleAll_);
    row->addWidget(add_);
    connect(toggleAll_, &QPushButton::clicked, this, [this] { emit setAllEnabledRequested(!allEnabled_); });
    connect(add_, &QPushButton::clicked, this, &RailPanelHeader::addRequested);
    setCounts(0, 0);
}

QString RailPanelHeader::countsText(qsizetype ruleCount, qsizetype activeCount) {
    return QString::number(ruleCount) + QStringLiteral(" rule") +
           (ruleCount == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(", ") +
           QString::number(activeCount) + QStringLiteral(" active");
}

void RailPanelHeader::setCounts(qsizetype ruleCount, qsizetype activeCount) {
    allEnabled_ = activeCount == ruleCount;
    const bool any = ruleCount > 0;
    counts_->setVisible(any);
    toggleAll_->setVisible(any);
    counts_->setText(any ? countsText(ruleCount, activeCount) : QString());
    toggleAll_->setText(allEnabled_ ? QStringLiteral("Disable All") : QStringLiteral("Enable All"));
    toggleAll_->updateGeometry();
}
