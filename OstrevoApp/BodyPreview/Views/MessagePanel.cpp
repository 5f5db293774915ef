#include "BodyPreview/Views/MessagePanel.h"

#include "Widgets/SymbolIcons.h"

#include <QLabel>
#include <QVBoxLayout>

MessagePanel::MessagePanel(const QString& symbol, const QString& title, const QString& detail,
                           QWidget* parent)
    : QWidget(parent) {
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(10);
    layout->addStretch();
    QColor secondary = palette().color(QPalette::Text);
    secondary.setAlphaF(0.55f);
    auto* icon = new QLabel(this);
    icon->setPixmap(symbolPixmap(symbol, secondary, 30, devicePixelRatioF()));
    icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon);
    title_ = new QLabel(title, this);
    QFont headline = title_->font();
    headline.setBold(true);
    headline.setPointSizeF(13);
    title_->setFont(headline);
    title_->setAlignment(Qt::AlignCenter);
    layout->addWidget(title_);
    detail_ = new QLabel(detail, this);
    QFont caption = detail_->font();
    caption.setPointSizeF(10);
    detail_->setFont(caption);
    detail_->setAlignment(Qt::AlignCenter);
    detail_->setWordWrap(true);
    detail_->setContentsMargins(32, 0, 32, 0);
    QPalette pal = detail_->palette();
    pal.setColor(QPalette::WindowText, secondary);
    detail_->setPalette(pal);
    layout->addWidget(detail_);
    layout->addStretch();
}

QString MessagePanel::title() const {
    return title_->text();
}

QString MessagePanel::detail() const {
    return detail_->text();
}
