#pragma once

#include <QAbstractButton>

#include <functional>

// A borderless tab: the title (13 pt, semibold and blue when selected) over a 2-point bar, blue when
// selected; the whole area runs the action.
class TabButton : public QAbstractButton {
    Q_OBJECT

public:
    TabButton(const QString& title, bool isSelected, std::function<void()> action, QWidget* parent = nullptr);

    bool isSelected() const { return isSelected_; }
    void setSelected(bool selected);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool isSelected_;
};
