#pragma once

#include <QWidget>

class QLabel;
class PillButton;

// What a rule panel shows without rules: a symbol in a soft circle, a title, two lines, "Add Rule" and a tip.
class RuleEmptyState : public QWidget {
    Q_OBJECT

public:
    RuleEmptyState(const QString& symbol, const QString& title, const QString& message, const QString& tip,
                   QWidget* parent = nullptr);

    QLabel* titleLabel() const { return title_; }
    QLabel* messageLabel() const { return message_; }
    QLabel* tipLabel() const { return tip_; }
    PillButton* addButton() const { return add_; }

signals:
    void addRequested();

private:
    QLabel* title_;
    QLabel* message_;
    QLabel* tip_;
    PillButton* add_;
};
