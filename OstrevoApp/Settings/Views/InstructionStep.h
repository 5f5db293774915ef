#pragma once

#include <QWidget>

class QLabel;

// A numbered step: a blue disc with the number, top-aligned beside text that wraps as far as it needs.
class InstructionStep final : public QWidget {
    Q_OBJECT

public:
    InstructionStep(int number, const QString& text, QWidget* parent = nullptr);

    int number() const { return number_; }
    QString text() const;
    QLabel* numberLabel() const { return disc_; }
    QLabel* textLabel() const { return text_; }

private:
    const int number_;
    QLabel* disc_ = nullptr;
    QLabel* text_ = nullptr;
};
