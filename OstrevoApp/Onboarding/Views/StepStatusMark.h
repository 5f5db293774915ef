#pragma once

#include <QWidget>

#include <functional>

class QAbstractButton;
class QLabel;

// Beside a step: whether it is done, as one kind of mark whoever completes it. An empty ring while it is not,
// a filled circle with a tick once it is; the system sets the mark by itself where it can tell, elsewhere the
// user ticks the same ring.
class StepStatusMark : public QWidget {
    Q_OBJECT

public:
    static constexpr int markSize = 20;

    explicit StepStatusMark(QWidget* parent = nullptr);

    void showAutomatic(bool done);
    void showCheckbox(bool checked, const QString& accessibleName, std::function<void(bool)> setter);

    bool isCheckbox() const;
    // The ring the user ticks, while the step asks for it.
    QAbstractButton* checkBox() const { return checkBox_; }
    QLabel* automaticMark() const { return automatic_; }
    // "checkmark.circle.fill" or "circle" while the automatic mark is shown.
    QString symbolName() const { return symbolName_; }
    // The mark as drawn, done or not, in this widget's palette.
    QPixmap markPixmap(bool done) const;

private:
    QLabel* automatic_ = nullptr;
    QAbstractButton* checkBox_ = nullptr;
    QString symbolName_;
    std::function<void(bool)> setter_;
};
