#pragma once

#include <QList>
#include <QStringList>
#include <QWidget>

#include <functional>

class DetailViewModeButton;
class QHBoxLayout;
class QVBoxLayout;

// What the inspector's request and response halves share: a column holding a tab bar and the selected
// tab's content, which is replaced only when what it shows has changed.
class DetailPane : public QWidget {
    Q_OBJECT

public:
    QWidget* content() const { return content_; }

protected:
    explicit DetailPane(QWidget* parent);

    QVBoxLayout* column() const { return column_; }
    // One button per title then a stretch; a click reports the button's index.
    void addTabButtons(QHBoxLayout* tabRow, const QStringList& titles, int selected,
                       const std::function<void(int)>& onSelect);
    DetailViewModeButton* tabButtonAt(int index) const { return buttons_.value(index); }
    void markSelectedTab(int index);
    // The content's place under the tab bar, taking the rest of the height.
    void addContentArea();
    // Rebuilds through rebuildContent when nothing is shown yet or the key differs from the last one.
    void showContentFor(const QString& key);
    virtual void rebuildContent() = 0;
    // The old content is hidden at once and deleted later: a signal of one of its widgets may be what led
    // here. Then the next content takes its place.
    void retireContent();
    void placeContent(QWidget* next);

    static QWidget* horizontalRule(QWidget* parent);

private:
    QVBoxLayout* column_ = nullptr;
    QList<DetailViewModeButton*> buttons_;
    QVBoxLayout* contentLayout_ = nullptr;
    QWidget* content_ = nullptr;
    QString contentKey_;
};
