#include "Settings/Views/InstructionSheet.h"

#include "Platform/PlatformTexts.h"
#include "Settings/Views/InstructionStep.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

InstructionSheet::InstructionSheet(QDialog* dialog) {
    auto* outer = new QVBoxLayout(dialog);
    auto* bar = new QDialogButtonBox(dialog);
    done_ = bar->addButton(QStringLiteral("Done"), QDialogButtonBox::RejectRole);
    QObject::connect(done_, &QPushButton::clicked, dialog, &QDialog::reject);
    outer->addWidget(bar);

    scroll_ = new QScrollArea(dialog);
    scroll_->setWidgetResizable(true);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    outer->addWidget(scroll_, 1);
    column_ = new QVBoxLayout(new QWidget(scroll_));
    column_->setSpacing(20);
}

QWidget* InstructionSheet::content() const {
    return column_->parentWidget();
}

void InstructionSheet::addSteps(QVBoxLayout* steps, const QStringList& texts) const {
    for (int i = 0; i < texts.size(); ++i) {
        steps->addWidget(new InstructionStep(i + 1, Platform::platformText(texts.at(i)), content()));
    }
}

void InstructionSheet::finish() {
    column_->addStretch(1);
    // Filled first: the scroll area sizes its widget by the widget's hint when it takes it.
    scroll_->setWidget(content());
}
