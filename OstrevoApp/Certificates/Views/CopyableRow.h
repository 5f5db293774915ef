#pragma once

#include <QWidget>

class QLabel;
class QToolButton;

// A label, a selectable monospaced value and a button that copies the value.
class CopyableRow : public QWidget {
    Q_OBJECT

public:
    CopyableRow(const QString& label, QWidget* parent = nullptr);

    void setValue(const QString& value);
    QString value() const;
    QToolButton* copyButton() const { return copy_; }

private:
    QLabel* value_;
    QToolButton* copy_;
};
