#pragma once

#include <QString>
#include <QWidget>

#include <optional>

class MapLocalManager;
class MockCardView;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

// The main window's Mocks page: every Map Local rule as a card, counts, Enable All / Disable All and removal
// of the selected mock. Holds only which card is selected and hovered; every change goes to the store.
class MocksMainPanelView : public QWidget {
    Q_OBJECT

public:
    explicit MocksMainPanelView(MapLocalManager& store, QWidget* parent = nullptr);

    // "3 mocks, 2 active"; empty while there are no mocks.
    QString countsText() const;
    bool showsEmptyState() const;
    QList<MockCardView*> cards() const { return cards_; }
    QPushButton* toggleAllButton() const { return toggleAll_; }
    QPushButton* removeSelectedButton() const { return removeSelected_; }
    const std::optional<QString>& selectedId() const { return selectedId_; }

private:
    void rebuild();
    void refreshHeader();
    void select(const QString& id);
    void remove(const QString& id);

    MapLocalManager& store_;
    std::optional<QString> selectedId_;
    std::optional<QString> hoveredId_;
    QLabel* counts_ = nullptr;
    QPushButton* toggleAll_ = nullptr;
    QPushButton* removeSelected_ = nullptr;
    QStackedWidget* body_ = nullptr;
    QWidget* emptyState_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* list_ = nullptr;
    QVBoxLayout* listLayout_ = nullptr;
    QList<MockCardView*> cards_;
};
