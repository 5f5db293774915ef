#include "Onboarding/Views/SetupStepRow.h"

#include "Navigation/NavigationManager.h"
#include "Onboarding/Views/OnboardingStyle.h"
#include "Onboarding/Views/StepStatusMark.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

using namespace OnboardingStyle;

SetupStepRow::SetupStepRow(const QString& symbolName, const QString& title, OnboardingPanePlacement placement,
                           QWidget* parent)
    : QWidget(parent), symbolName_(symbolName) {
    setObjectName(QStringLiteral("setupStepRow"));
    const bool sheet = placement == OnboardingPanePlacement::modalSheet;
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    // Closer in the pane, where the longest step's title must fit beside its mark.
    row->setSpacing(sheet ? 14 : 8);

    button_ = new QPushButton(this);
    button_->setObjectName(QStringLiteral("stepButton"));
    button_->setAccessibleName(title);
    // Every step's button takes the row's width, so the four line up as one column.
    auto* label = new QHBoxLayout(button_);
    label->setContentsMargins(10, 4 + 6, 10, 4 + 6);
    label->setSpacing(sheet ? 14 : 8);
    auto* icon = new QLabel(button_);
    icon->setObjectName(QStringLiteral("stepSymbol"));
    icon->setFixedWidth(28);
    icon->setAlignment(Qt::AlignCenter);
    icon->setPixmap(symbol(symbolName, accent(), 18));
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    title_ = new QLabel(title, button_);
    title_->setObjectName(QStringLiteral("stepTitle"));
    title_->setFont(textFont(TextStyle::body, QFont::DemiBold));
    title_->setWordWrap(true); // a long step name takes a second line in a narrow pane
    title_->setAttribute(Qt::WA_TransparentForMouseEvents);
    spinner_ = new QProgressBar(button_);
    spinner_->setObjectName(QStringLiteral("stepProgress"));
    spinner_->setRange(0, 0);
    spinner_->setTextVisible(false);
    spinner_->setFixedSize(40, 6);
    spinner_->hide();
    const Qt::Alignment align = sheet ? Qt::AlignVCenter : Qt::AlignTop;
    label->addWidget(icon, 0, align);
    // The title takes the button's room: left its own width hint, a wrapping label breaks lines well short of
    // the button's edge.
    label->addWidget(title_, 1, align);
    label->addWidget(spinner_, 0, Qt::AlignVCenter);
    // The label lives in the button's own layout, which the button's size hint does not count: the button
    // takes its height from that layout at its width, so a title on one line gets a one-line button.
    button_->setMinimumWidth(label->minimumSize().width());
    button_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    mark_ = new StepStatusMark(this);
    row->addWidget(button_, 1, align);
    // The status mark is centred on its step's button.
    row->addWidget(mark_, 0, Qt::AlignVCenter);
    connect(button_, &QPushButton::clicked, this, &SetupStepRow::triggered);
}

QString SetupStepRow::title() const {
    return title_->text();
}

bool SetupStepRow::isBusy() const {
    return !spinner_->isHidden();
}

void SetupStepRow::setBusy(bool busy) {
    spinner_->setVisible(busy);
}
