#include "Inspector/Views/DetailPane.h"

#include "Inspector/Views/DetailViewModeButton.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QVBoxLayout>

DetailPane::DetailPane(QWidget* parent) : QWidget(parent) {
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
}

void DetailPane::addTabButtons(QHBoxLayout* tabRow, const QStringList& titles, int selected,
                               const std::function<void(int)>& onSelect) {
    auto* buttonsRow = new QHBoxLayout;
    buttonsRow->setSpacing(6);
    QWidget* bar = tabRow->parentWidget();
    for (int i = 0; i < titles.size(); ++i) {
        auto* button = new DetailViewModeButton(titles[i], i == selected, bar);
        connect(button, &QPushButton::clicked, this, [onSelect, i] { onSelect(i); });
        buttons_ << button;
        buttonsRow->addWidget(button);
    }
    tabRow->addLayout(buttonsRow);
    tabRow->addStretch(1);
}

void DetailPane::markSelectedTab(int index) {
    for (int i = 0; i < buttons_.size(); ++i) {
        buttons_[i]->setSelected(i == index);
    }
}

void DetailPane::addContentArea() {
    contentLayout_ = new QVBoxLayout;
    contentLayout_->setContentsMargins(0, 0, 0, 0);
    column_->addLayout(contentLayout_, 1);
}

void DetailPane::showContentFor(const QString& key) {
    if (key != contentKey_ || !content_) {
        contentKey_ = key;
        rebuildContent();
    }
}

void DetailPane::retireContent() {
    if (content_) {
        content_->hide();
        content_->deleteLater();
    }
}

void DetailPane::placeContent(QWidget* next) {
    content_ = next;
    content_->setParent(this);
    contentLayout_->addWidget(content_);
    content_->show();
}

QWidget* DetailPane::horizontalRule(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    return line;
}
