#include "Settings/Views/InstructionStep.h"

#include <QHBoxLayout>
#include <QLabel>

InstructionStep::InstructionStep(int number, const QString& text, QWidget* parent)
    : QWidget(parent), number_(number) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    disc_ = new QLabel(QString::number(number), this);
    disc_->setObjectName(QStringLiteral("instructionStepNumber"));
    disc_->setFixedSize(24, 24);
    disc_->setAlignment(Qt::AlignCenter);
    QFont headline = disc_->font();
    headline.setBold(true);
    disc_->setFont(headline);
    disc_->setStyleSheet(
        QStringLiteral("QLabel { background-color: #007aff; color: white; border-radius: 12px; }"));
    text_ = new QLabel(text, this);
    text_->setObjectName(QStringLiteral("instructionStepText"));
    text_->setWordWrap(true);
    text_->setTextFormat(Qt::PlainText);
    row->addWidget(disc_, 0, Qt::AlignTop);
    row->addWidget(text_, 1, Qt::AlignTop);
}

QString InstructionStep::text() const {
    return text_->text();
}
