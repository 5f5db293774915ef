#include "Certificates/Views/CopyableRow.h"

#include "Certificates/PhysicalDeviceGuideModel.h"
#include "Widgets/MonospaceFont.h"
#include "Widgets/SymbolIcons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

CopyableRow::CopyableRow(const QString& label, QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* name = new QLabel(label, this);
    QFont bold = name->font();
    bold.setWeight(QFont::DemiBold);
    name->setFont(bold);
    name->setFixedWidth(110);
    layout->addWidget(name);
    value_ = new QLabel(this);
    value_->setObjectName(QStringLiteral("value"));
    value_->setFont(monospaceFont());
    value_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(value_);
    layout->addStretch(1);
    copy_ = new QToolButton(this);
    copy_->setObjectName(QStringLiteral("copyButton"));
    copy_->setIcon(symbolIcon(QStringLiteral("doc.on.doc"), palette().color(QPalette::WindowText), 14));
    copy_->setAutoRaise(true);
    copy_->setToolTip(QStringLiteral("Copy ") + label);
    connect(copy_, &QToolButton::clicked, this, [this] { PhysicalDeviceGuideModel::copyText(value_->text()); });
    layout->addWidget(copy_);
}

void CopyableRow::setValue(const QString& value) {
    value_->setText(value);
}

QString CopyableRow::value() const {
    return value_->text();
}
