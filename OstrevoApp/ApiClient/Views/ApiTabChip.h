#pragma once

#include "ApiClient/Model/PostmanTabState.h"

#include <QFrame>

class QLabel;
class QPushButton;

// One chip of the request tab strip: method dot, title (selects), close button. Follows its tab's changes.
class ApiTabChip : public QFrame {
    Q_OBJECT

public:
    static constexpr int maxTitleWidth = 148;

    ApiTabChip(PostmanTabRef tab, bool selected, QWidget* parent = nullptr);

    const PostmanTabRef& tab() const { return tab_; }
    bool isSelected() const { return selected_; }
    // The title as shown (elided to the maximum width) and in full.
    QString shownTitle() const;
    QPushButton* titleButton() const { return title_; }
    QPushButton* closeButton() const { return close_; }
    QColor dotColor() const;

signals:
    void selectRequested(const QUuid& id);
    void closeRequested(const QUuid& id);

private:
    void refresh();

    PostmanTabRef tab_;
    bool selected_;
    QLabel* dot_ = nullptr;
    QPushButton* title_ = nullptr;
    QPushButton* close_ = nullptr;
};
