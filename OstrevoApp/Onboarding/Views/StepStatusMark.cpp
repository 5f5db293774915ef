#include "Onboarding/Views/StepStatusMark.h"

#include "Onboarding/Views/OnboardingStyle.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>

using namespace OnboardingStyle;

StepStatusMark::StepStatusMark(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("stepStatusMark"));
    setFixedWidth(32);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addStretch(1);
    automatic_ = new QLabel(this);
    automatic_->setObjectName(QStringLiteral("automaticMark"));
    layout->addWidget(automatic_, 0, Qt::AlignRight | Qt::AlignVCenter);
    checkBox_ = new QCheckBox(this);
    checkBox_->setObjectName(QStringLiteral("stepCheckbox"));
    layout->addWidget(checkBox_, 0, Qt::AlignRight | Qt::AlignVCenter);
    checkBox_->hide();
    connect(checkBox_, &QCheckBox::clicked, this, [this](bool checked) {
        if (setter_) {
            // The setter may replace this mark's content; keep it alive for the call.
            const std::function<void(bool)> setter = setter_;
            setter(checked);
        }
    });
}

void StepStatusMark::showAutomatic(bool done) {
    setter_ = nullptr;
    checkBox_->hide();
    symbolName_ = done ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("clock");
    automatic_->setPixmap(symbol(symbolName_, done ? green() : secondary(), 20));
    automatic_->setAccessibleName(done ? QStringLiteral("Completed automatically")
                                       : QStringLiteral("Waiting for automatic completion"));
    automatic_->show();
}

void StepStatusMark::showCheckbox(bool checked, const QString& accessibleName,
                                  std::function<void(bool)> setter) {
    automatic_->hide();
    symbolName_.clear();
    setter_ = std::move(setter);
    checkBox_->setChecked(checked);
    checkBox_->setAccessibleName(accessibleName);
    checkBox_->show();
}

bool StepStatusMark::isCheckbox() const {
    return !checkBox_->isHidden();
}
