#include "Onboarding/Views/OnboardingChoiceScreen.h"

#include "Onboarding/ProxyOnboardingModel.h"
#include "Onboarding/Views/OnboardingStyle.h"
#include "Onboarding/Views/TargetRowButton.h"
#include "Platform/PlatformTexts.h"
#include "Widgets/PillButton.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace OnboardingStyle;

OnboardingChoiceScreen::OnboardingChoiceScreen(ProxyOnboardingModel& model, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("onboardingChoiceScreen"));
    const bool sheet = model.placement() == OnboardingPanePlacement::modalSheet;
    // The setup screen's column width: the pane's whole width, so Skip does not move between the two.
    setMaximumWidth(sheet ? 420 : 380);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);

    auto* header = new QHBoxLayout();
    header->setSpacing(12);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(6);
    auto* title = new QLabel(QStringLiteral("Welcome to Quenloft"), this);
    title->setObjectName(QStringLiteral("onboardingTitle"));
    title->setFont(textFont(TextStyle::title2, QFont::Bold));
    auto* subtitle = new QLabel(QStringLiteral("Where does your app run?"), this);
    subtitle->setObjectName(QStringLiteral("onboardingSubtitle"));
    subtitle->setFont(textFont(TextStyle::subheadline));
    subtitle->setStyleSheet(QStringLiteral("color: %1;").arg(secondary().name(QColor::HexArgb)));
    texts->addWidget(title);
    texts->addWidget(subtitle);
    header->addLayout(texts);
    header->addStretch(1);
    skip_ = new PillButton(QStringLiteral("Skip"), PillButtonStyle::Role::plain, this);
    skip_->setObjectName(QStringLiteral("skipButton"));
    skip_->setAccessibleName(QStringLiteral("Skip setup"));
    skip_->setFont(textFont(TextStyle::subheadline, QFont::Medium));
    header->addWidget(skip_, 0, Qt::AlignTop);
    layout->addLayout(header);
    connect(skip_, &QPushButton::clicked, &model, &ProxyOnboardingModel::dismissOnboarding);

    auto* list = new QVBoxLayout();
    list->setSpacing(8);
    for (TargetOption target : OnboardingTargets::allCases()) {
        auto* row = new TargetRowButton(target, target == model.selectedTarget(), this);
        rows_.append(row);
        list->addWidget(row);
        if (target == TargetOption::iosSimulator && !Platform::hasIOSSimulator()) {
            // Shown, so the user knows why it cannot be chosen here.
            row->setEnabled(false);
            row->setToolTip(OnboardingTargets::subtitle(target));
            auto* why = new QLabel(OnboardingTargets::subtitle(target), this);
            why->setObjectName(QStringLiteral("simulatorUnavailable"));
            why->setFont(textFont(TextStyle::caption));
            why->setWordWrap(true); // the caption step runs past a narrow pane on one line
            why->setContentsMargins(16, 0, 0, 4);
            list->addWidget(why);
        }
        connect(row, &QAbstractButton::clicked, &model, [&model, target] { model.selectTarget(target); });
    }
    layout->addLayout(list);
}
