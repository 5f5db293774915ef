#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QToolButton;
class QFrame;

// The field in which the traffic filter is typed. Every keystroke goes straight to the text; the field only
// presents it, clears it, takes the focus when it becomes active and gives it up when it becomes inactive,
// and lets Escape or its hide button dismiss the search bar.
class TrafficSearchField : public QWidget {
    Q_OBJECT

public:
    TrafficSearchField(bool isActive, std::function<void()> onDismissSearchBar, QWidget* parent = nullptr);

    QString text() const;
    void setText(const QString& text);
    bool isActive() const { return isActive_; }
    void setActive(bool active);
    void setOnDismissSearchBar(std::function<void()> action);

    QLineEdit* lineEdit() const { return lineEdit_; }
    QToolButton* clearButton() const { return clearButton_; }
    QToolButton* hideButton() const { return hideButton_; }

signals:
    void textEdited(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void refreshButtons();

    bool isActive_ = false;
    std::function<void()> onDismissSearchBar_;
    bool clearedInitialFocus_ = false;
    QLabel* icon_ = nullptr;
    QLineEdit* lineEdit_ = nullptr;
    QToolButton* clearButton_ = nullptr;
    QFrame* divider_ = nullptr;
    QToolButton* hideButton_ = nullptr;
};
