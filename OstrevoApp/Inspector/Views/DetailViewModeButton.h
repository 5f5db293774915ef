#pragma once

#include <QPushButton>

// A pane's tab button: the title, semibold in the primary colour when selected, regular and secondary
// otherwise; no other mark of selection.
class DetailViewModeButton : public QPushButton {
    Q_OBJECT

public:
    DetailViewModeButton(const QString& title, bool isSelected, QWidget* parent = nullptr);
    bool isSelected() const { return selected_; }
    void setSelected(bool selected);
    // A narrow pane takes from the padding first: the title itself stays whole.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool selected_ = false;
};
