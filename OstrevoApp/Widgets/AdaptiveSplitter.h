#pragma once

#include <QSplitter>

// Two panes side by side while both fit at their minimum widths, stacked top to bottom when they do not.
// Its minimum width is that of the stacked form, so a narrow window never has to grow for it.
class AdaptiveSplitter : public QSplitter {
    Q_OBJECT

public:
    explicit AdaptiveSplitter(QWidget* parent = nullptr);

    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int sideBySideMinimumWidth() const;
    void adaptTo(int width);
};
