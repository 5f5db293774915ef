#pragma once

#include <QObject>
#include <QString>

// A text that a caller owns and an editor reads and writes: the two-way binding of the editable views.
class StringBinding : public QObject {
    Q_OBJECT

public:
    explicit StringBinding(QString value = {}, QObject* parent = nullptr)
        : QObject(parent), value_(std::move(value)) {}

    const QString& value() const { return value_; }
    // Emits valueChanged only when the text differs.
    void setValue(const QString& value) {
        if (value == value_) {
            return;
        }
        value_ = value;
        emit valueChanged(value_);
    }

signals:
    void valueChanged(const QString& value);

private:
    QString value_;
};
