#pragma once

#include "CoreClient/PinnedPattern.h"
#include "Navigation/NavigationManager.h"
#include "Sidebar/SidebarViewServices.h"

#include <QPointer>
#include <QSet>
#include <QWidget>

#include <functional>
#include <optional>

class AllSectionPanelView;
class PanelRegistry;
class PatternSelection;
class QLabel;
class QMenu;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class RailItemButton;

// The left column of the traffic window: a rail of section buttons with the throttle menu under them and,
// for the Pinned and All sections, a panel beside it (the pinned list or the All-apps outline). It writes
// the navigation state and the pattern selection the traffic list filters by.
class TrafficRail : public QWidget {
    Q_OBJECT

public:
    static constexpr int railWidth = 96;

    struct RailItem {
        QString title;
        QString symbol;
        TrafficRailSection section;
        std::function<void()> chosen; // the section's own doing when chosen; may be empty
    };
    // The registered sections, in the rail's order.
    const QList<RailItem>& railItems() const { return railItems_; }

    // The rail lists the sections registered in panels when it is made; choosing one runs what it was
    // registered with.
    TrafficRail(const SidebarViewServices& services, const PanelRegistry& panels, PatternSelection& selection,
                QWidget* parent = nullptr);
    ~TrafficRail() override;

    bool showsSectionPanel() const;
    // The width that shows the section panel's names whole: the rail, its divider and what the All-apps
    // outline needs; 0 while no outline is shown.
    int neededWidth() const;
    void selectRailSection(TrafficRailSection section);
    void syncRailSection();
    void togglePanel();
    void clearThrottle();
    // Off and each network profile, the one in force checked.
    void fillThrottleMenu(QMenu* menu);

    // "Throttle" when off, else the matching preset or "Custom".
    static QString throttleTitle(qint64 latencyMs, qint64 lossPercent);
    static QString throttleToolTip(qint64 latencyMs, qint64 lossPercent);

    bool isPatternSelected(const PinnedPattern& pattern) const;
    bool isGroupSelected(const QSet<QString>& domains) const;
    void togglePatternSelection(const PinnedPattern& pattern, bool wasSelected);
    void toggleGroupSelection(const QSet<QString>& domains, bool wasSelected);
    void unpinPattern(const PinnedPattern& pattern, bool wasSelected);
    void unpinAll(const QList<PinnedPattern>& group, bool wasSelected);

    // For tests and screenshots.
    RailItemButton* railButton(TrafficRailSection section) const;
    // Where the network-throttle menu opens: its top-left corner, on screen.
    QPoint throttleMenuPosition() const;
    RailItemButton* throttleButton() const { return throttleButton_; }
    QToolButton* panelToggle() const { return panelToggle_; }
    QWidget* sectionPanel() const { return panel_; }
    // The rail of section buttons with the throttle button under them.
    QWidget* rail() const;
    QWidget* pinnedList() const { return pinnedList_; }
    AllSectionPanelView* allSectionPanel() const;
    QPushButton* allAppsButton() const { return allAppsButton_; }
    QLabel* pinnedHeader() const { return pinnedHeader_; }

signals:
    // The panel came or went; whoever places the sidebar sizes it (96 wide without the panel).
    void panelShownChanged(bool shown);
    void neededWidthChanged();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void fitRailToHeight(int height);

private:
    QWidget* buildRail();
    QWidget* buildPanel();
    void refreshRail();
    void keepChosenRailItemInView();
    void refreshThrottle();
    void refreshPanel();
    void refreshHeader();
    void rebuildPinnedList();
    QWidget* emptyPinnedHint();

    SidebarViewServices services_;
    PatternSelection& selection_;
    QList<RailItem> railItems_;
    QList<RailItemButton*> railButtons_;
    RailItemButton* throttleButton_ = nullptr;
    QScrollArea* railScroller_ = nullptr;
    QVBoxLayout* railColumn_ = nullptr;
    QWidget* panel_ = nullptr;
    QWidget* divider_ = nullptr;
    QPushButton* allAppsButton_ = nullptr;
    QLabel* pinnedHeader_ = nullptr;
    QToolButton* panelToggle_ = nullptr;
    QWidget* pinnedList_ = nullptr;
    QVBoxLayout* pinnedRows_ = nullptr;
    QVBoxLayout* contentLayout_ = nullptr;
    QPointer<AllSectionPanelView> allPanel_;
    int seenTab_ = 0;
    std::optional<std::pair<TrafficRailSection, bool>> beforeSettings_; // the section and show-all flag
    bool seenShowAll_ = true;
};
