#include "ApiClient/Views/ApiTabChip.h"

#include "ApiClient/Views/ApiClientStyle.h"
#include "Widgets/SymbolIcons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

ApiTabChip::ApiTabChip(PostmanTabRef tab, bool selected, QWidget* parent)
    : QFrame(parent), tab_(std::move(tab)), selected_(selected) {
    setObjectName(QStringLiteral("apiTabChip"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 7, 10, 7);
    layout->setSpacing(6);
    dot_ = new QLabel;
    dot_->setFixedSize(6, 6);
    layout->addWidget(dot_);
    title_ = new QPushButton;
    title_->setFlat(true);
    title_->setCursor(Qt::PointingHandCursor);
    title_->setMaximumWidth(maxTitleWidth);
    title_->setFont(ApiClientStyle::font(12, selected_ ? QFont::DemiBold : QFont::Normal));
    title_->setStyleSheet(
        QStringLiteral("QPushButton { border: none; background: transparent; text-align: left; "
                       "color: %1; }")
            .arg(selected_ ? ApiClientStyle::css(palette().color(QPalette::WindowText))
                           : ApiClientStyle::css(ApiClientStyle::secondaryColor())));
    layout->addWidget(title_);
    close_ = new QPushButton;
    close_->setFlat(true);
    close_->setFixedSize(15, 15);
    close_->setCursor(Qt::PointingHandCursor);
    close_->setIcon(symbolIcon(QStringLiteral("xmark"), ApiClientStyle::secondaryColor(), 8));
    close_->setIconSize(QSize(8, 8));
    close_->setStyleSheet(QStringLiteral("QPushButton { border: none; border-radius: 7px; background: %1; }")
                              .arg(selected_
                                       ? ApiClientStyle::css(ApiClientStyle::secondaryColor(), 0.14 / 0.55)
                                       : QStringLiteral("transparent")));
    layout->addWidget(close_);
    const QUuid id = tab_->id();
    connect(title_, &QPushButton::clicked, this, [this, id] { emit selectRequested(id); });
    connect(close_, &QPushButton::clicked, this, [this, id] { emit closeRequested(id); });
    connect(tab_.get(), &PostmanTabState::changed, this, &ApiTabChip::refresh);
    refresh();
}

QColor ApiTabChip::dotColor() const {
    return ApiClientStyle::methodColor(tab_->method());
}

QString ApiTabChip::shownTitle() const {
    // As the button draws it: a lone "&" marks a mnemonic and is not drawn, "&&" draws one "&".
    const QString text = title_->text();
    QString shown;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'&') {
            if (i + 1 < text.size() && text[i + 1] == u'&')
                shown += text[++i];
            continue;
        }
        shown += text[i];
    }
    return shown;
}

void ApiTabChip::refresh() {
    const QString full = tab_->displayTitle();
    // A button reads "&" as a mnemonic marker and drops it; the title is shown as it is.
    title_->setText(QFontMetrics(title_->font())
                        .elidedText(full, Qt::ElideRight, maxTitleWidth - 4)
                        .replace(u'&', QStringLiteral("&&")));
    title_->setToolTip(full);
    const QColor method = dotColor();
    dot_->setStyleSheet(
        QStringLiteral("background: %1; border-radius: 3px;").arg(ApiClientStyle::css(method)));
    setStyleSheet(QStringLiteral("#apiTabChip { background: %1; border: 1px solid %2; border-radius: 8px; }")
                      .arg(selected_ ? ApiClientStyle::css(ApiClientStyle::textBackground())
                                     : ApiClientStyle::css(ApiClientStyle::controlBackground(), 0.6),
                           selected_ ? ApiClientStyle::css(method, 0.4)
                                     : ApiClientStyle::css(ApiClientStyle::separatorColor(), 0.4)));
}
