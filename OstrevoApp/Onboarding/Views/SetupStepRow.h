#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;
class StepStatusMark;
enum class OnboardingPanePlacement;

// One checklist step: a large button that performs it, and its status mark.
class SetupStepRow : public QWidget {
    Q_OBJECT

public:
    SetupStepRow(const QString& symbolName, const QString& title, OnboardingPanePlacement placement,
                 QWidget* parent = nullptr);

    QPushButton* button() const { return button_; }
    StepStatusMark* mark() const { return mark_; }
    QString title() const;
    QString symbolName() const { return symbolName_; }
    bool isBusy() const;
    // Busy shows a spinning indicator in the button.
    void setBusy(bool busy);

signals:
    void triggered();

private:
    QPushButton* button_ = nullptr;
    QLabel* title_ = nullptr;
    QProgressBar* spinner_ = nullptr;
    StepStatusMark* mark_ = nullptr;
    QString symbolName_;
};
