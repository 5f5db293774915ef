#pragma once

#include <QLineEdit>

// A header value field of the editable tables. A value holding CR, LF or NUL would add header lines of its
// own, so the field keeps such text, marks itself invalid with a hint, and reports only valid values. Shown
// a long value shows its start; typed text still goes at its end until the user places the cursor.
class EditableHeaderField : public QLineEdit {
    Q_OBJECT

public:
    explicit EditableHeaderField(const QString& value, QWidget* parent = nullptr);
    bool isValueValid() const { return valid_; }
    // Shows a value from outside unless the user is editing this field.
    void showValue(const QString& value);

    static QString invalidHint();

signals:
    void validValueEdited(const QString& value);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void onEdited(const QString& text);
    void setValid(bool valid);

    void showStart();

    bool valid_ = true;
    bool cursorAtStartForShow_ = false; // the cursor sits at the start only so the value reads from there
};
