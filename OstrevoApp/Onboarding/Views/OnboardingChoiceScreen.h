#pragma once

#include <QList>
#include <QWidget>

class ProxyOnboardingModel;
class QPushButton;
class TargetRowButton;

// The first screen: where the user's app runs, as four rows, and a way to skip.
class OnboardingChoiceScreen : public QWidget {
    Q_OBJECT

public:
    OnboardingChoiceScreen(ProxyOnboardingModel& model, QWidget* parent = nullptr);

    QPushButton* skipButton() const { return skip_; }
    const QList<TargetRowButton*>& rows() const { return rows_; }

private:
    QPushButton* skip_ = nullptr;
    QList<TargetRowButton*> rows_;
};
