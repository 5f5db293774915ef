#pragma once

#include "Widgets/RailPanelFrame.h"

#include <QPointer>
#include <QString>

#include <optional>

class MapLocalManager;
class MapToLocalView;
class MockCardView;
class QPushButton;

namespace Platform {
class FileDialogs;
}

// The main window's Mocks page: every Map Local rule as a card, counts, Enable All / Disable All and removal
// of the selected mock, and Add Rule, which opens the Map Local sheet for a new mock. Holds only which card
// is selected and hovered; every change goes to the store. Cards are made as they scroll into view.
class MocksMainPanelView : public RailPanelFrame {
    Q_OBJECT

public:
    static constexpr int cardSelectionMs = 150; // a card's change of selection fades over this

    MocksMainPanelView(MapLocalManager& store, Platform::FileDialogs& dialogs, QWidget* parent = nullptr);

    // "3 mocks, 2 active"; empty while there are no mocks.
    QString countsText() const;
    bool showsEmptyState() const { return isShowingEmptyState(); }
    // The cards made so far (those in view and a few ahead), in list order.
    QList<MockCardView*> cards() const;
    QPushButton* toggleAllButton() const;
    QPushButton* removeSelectedButton() const;
    const std::optional<QString>& selectedId() const { return selectedId_; }
    // The open sheet of Add Rule; null while none is open.
    MapToLocalView* addSheet() const;

private:
    void showAddRule();
    void rebuild();
    void refreshHeader();
    void select(const QString& id);
    void remove(const QString& id);
    MockCardView* makeCard(qsizetype index);

    MapLocalManager& store_;
    Platform::FileDialogs& dialogs_;
    QPointer<MapToLocalView> addSheet_;
    std::optional<QString> selectedId_;
    std::optional<QString> hoveredId_;
};
