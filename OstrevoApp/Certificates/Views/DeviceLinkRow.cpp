#include "Certificates/Views/DeviceLinkRow.h"

#include "Certificates/PhysicalDeviceGuideModel.h"
#include "Certificates/Views/QrCodeView.h"
#include "Widgets/MonospaceFont.h"
#include "Widgets/PillButton.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

DeviceLinkRow::DeviceLinkRow(const Texts& texts, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("qrRow"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    qr_ = new QrCodeView(this);
    row->addWidget(qr_, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout();
    column->setSpacing(8);
    auto* caption = new QLabel(texts.caption, this);
    QFont bold = caption->font();
    bold.setWeight(QFont::DemiBold);
    bold.setPointSizeF(bold.pointSizeF() * 0.9);
    caption->setFont(bold);
    column->addWidget(caption);
    link_ = new QLabel(this);
    link_->setObjectName(QStringLiteral("linkText"));
    QFont mono = monospaceFont();
    mono.setPointSizeF(mono.pointSizeF() * 0.85);
    link_->setFont(mono);
    link_->setWordWrap(true);
    link_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    link_->setMaximumHeight(QFontMetrics(mono).lineSpacing() * texts.linkLines + 2);
    column->addWidget(link_);
    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(8);
    auto* copy = new PillButton(texts.copy, PillButtonStyle::Role::plain, this);
    copy->setObjectName(QStringLiteral("copyLinkButton"));
    copy->setAutoDefault(false);
    connect(copy, &QPushButton::clicked, this, [this] { PhysicalDeviceGuideModel::copyText(url_.toString()); });
    auto* open = new PillButton(texts.open, PillButtonStyle::Role::plain, this);
    open->setObjectName(QStringLiteral("openLinkButton"));
    open->setAutoDefault(false);
    connect(open, &QPushButton::clicked, this, [this] { PhysicalDeviceGuideModel::openLink(url_); });
    buttons->addWidget(copy);
    buttons->addWidget(open);
    buttons->addStretch(1);
    column->addLayout(buttons);
    column->addStretch(1);
    row->addLayout(column, 1);
}

void DeviceLinkRow::setLink(const QUrl& url) {
    if (url == url_) {
        return;
    }
    url_ = url;
    link_->setText(url.toString());
    qr_->setLink(url.toString());
}
