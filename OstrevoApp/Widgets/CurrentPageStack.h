#pragma once

#include <QStackedWidget>

// A stack whose size rules are those of the page on show: a hidden page's minimum size never holds the
// window open.
class CurrentPageStack : public QStackedWidget {
    Q_OBJECT

public:
    explicit CurrentPageStack(QWidget* parent = nullptr);

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;
};
