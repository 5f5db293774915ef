#include "Certificates/Views/SetupStepCard.h"
#include "Widgets/SecondaryText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

SetupStepCard::SetupStepCard(int number, const QString& title, const QString& detail, QWidget* parent)
    : QFrame(parent) {
    setObjectName(QStringLiteral("stepCard%1").arg(number));
    setStyleSheet(QStringLiteral("QFrame#%1 { background: rgba(128,128,128,0.08); border-radius: 12px; }")
                      .arg(objectName()));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(10);

    auto* header = new QHBoxLayout();
    header->setSpacing(12);
    auto* badge = new QLabel(QString::number(number), this);
    badge->setObjectName(QStringLiteral("stepBadge"));
    badge->setFixedSize(28, 28);
    badge->setAlignment(Qt::AlignCenter);
    badge->setStyleSheet(QStringLiteral("QLabel { background: %1; color: white; border-radius: 14px;"
                                        " font-weight: bold; }")
                             .arg(palette().color(QPalette::Highlight).name()));
    header->addWidget(badge, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(6);
    auto* titleLabel = new QLabel(title, this);
    titleLabel->setObjectName(QStringLiteral("stepTitle"));
    QFont bold = titleLabel->font();
    bold.setWeight(QFont::DemiBold);
    titleLabel->setFont(bold);
    titleLabel->setWordWrap(true);
    texts->addWidget(titleLabel);
    if (!detail.isEmpty()) {
        auto* detailLabel = new QLabel(detail, this);
        detailLabel->setObjectName(QStringLiteral("stepDetail"));
        detailLabel->setWordWrap(true);
        QFont small = detailLabel->font();
        small.setPointSizeF(small.pointSizeF() * 0.9);
        detailLabel->setFont(small);
        setSecondaryText(detailLabel);
        texts->addWidget(detailLabel);
    }
    header->addLayout(texts, 1);
    layout->addLayout(header);

    content_ = new QVBoxLayout();
    content_->setSpacing(6);
    layout->addLayout(content_);
}
