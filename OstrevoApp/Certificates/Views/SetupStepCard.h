#pragma once

#include <QFrame>

class QVBoxLayout;

// One numbered step of a device setup sheet: a badge, the title and detail, and the step's own content.
class SetupStepCard : public QFrame {
    Q_OBJECT

public:
    SetupStepCard(int number, const QString& title, const QString& detail, QWidget* parent = nullptr);

    // Where the step's content goes, below the header.
    QVBoxLayout* contentLayout() const { return content_; }

private:
    QVBoxLayout* content_;
};
