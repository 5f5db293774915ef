#pragma once

#include <QWidget>

#include <functional>

class QCheckBox;
class QLabel;

// Beside a step: a mark the system sets by itself, or a checkbox the user ticks.
class StepStatusMark : public QWidget {
    Q_OBJECT

public:
    explicit StepStatusMark(QWidget* parent = nullptr);

    void showAutomatic(bool done);
    void showCheckbox(bool checked, const QString& accessibleName, std::function<void(bool)> setter);

    bool isCheckbox() const;
    QCheckBox* checkBox() const { return checkBox_; }
    QLabel* automaticMark() const { return automatic_; }
    // "checkmark.circle.fill" or "clock" while the automatic mark is shown.
    QString symbolName() const { return symbolName_; }

private:
    QLabel* automatic_ = nullptr;
    QCheckBox* checkBox_ = nullptr;
    QString symbolName_;
    std::function<void(bool)> setter_;
};
