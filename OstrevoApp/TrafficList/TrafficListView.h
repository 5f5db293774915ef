#pragma once

#include "Navigation/EditorRouter.h"
#include "Traffic/TrafficEntry.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class NavigationManager;
class ProxyStatusBar;
class QDialog;
class QLabel;
class QPushButton;
class QStackedWidget;
class TrafficListTableView;
class TrafficDetailViewInline;
class TrafficFilterNotice;
class TrafficListViewModel;
class TrafficPane;
struct TrafficListViewServices;

// The traffic workspace: the sidebar, a draggable divider, and the main column with the status bar above
// either the panel of the selected rail section or the traffic pane (table or empty state, and the inspector
// of the selected exchange in a resizable detail panel). It also hosts the editor the row menu asks the
// editor router for, whatever its kind.
class TrafficListView : public QWidget {
    Q_OBJECT

public:
    TrafficListView(TrafficListViewModel* viewModel, const TrafficListViewServices& services,
                    bool showsStatusBar, QWidget* parent = nullptr);
    ~TrafficListView() override;

    static constexpr int initialSidebarWidth = 252;
    // How wide the sidebar grows by itself so that the outline's names show whole.
    static constexpr int fittedSidebarLimit = 360;
    // Sidebar width while the section pane is shown: the user's width once they dragged the divider, else
    // the width the outline's names need (at least the initial width, at most the fitted limit).
    int sidebarWidth() const;
    // The user's width, kept between 200 and 600; it stays whatever the outline shows later.
    void setSidebarWidth(int width);
    bool showsSectionPane() const;

    bool showDetailPanel() const { return showDetailPanel_; }
    const std::optional<TrafficEntry>& lastDetailEntry() const { return lastDetailEntry_; }
    double detailPanelHeightFraction() const;
    // Between 0.15 and 0.82 of the traffic pane's height.
    void setDetailPanelHeightFraction(double fraction);

    TrafficListTableView* table() const { return table_; }
    ProxyStatusBar* statusBar() const { return statusBar_; }
    QWidget* sidebar() const { return sidebar_; }
    // The sidebar's two parts, for the window's keyboard order: the rail, and the panel beside it.
    QWidget* railArea() const;
    QWidget* sectionPanelArea() const;
    TrafficDetailViewInline* inspector() const { return inspector_; }
    // The widget the main column shows now (a section panel, or the traffic pane).
    QWidget* currentMainContent() const;
    // The empty state is shown instead of the table.
    bool showsEmptyState() const;
    // The texts of the empty state as shown, top to bottom (the button's title included).
    QStringList emptyStateTexts() const;
    QPushButton* clearFilterButton() const { return clearFilter_; }
    QPushButton* clearSearchButton() const { return clearSearch_; }
    QPushButton* setupGuideButton() const { return setupGuide_; }
    // Says why the list shows fewer rows when nothing else on screen does.
    TrafficFilterNotice* filterNotice() const { return filterNotice_; }
    // The editor sheet open now, if any.
    QDialog* openSheet() const;

private:
    // Build steps of the constructor, in the order the widgets are made.
    void buildSidebar(const TrafficListViewServices& services);
    QWidget* buildColumn(bool showsStatusBar);
    void buildSectionPanels(const TrafficListViewServices& services);
    void buildTrafficPane(const TrafficListViewServices& services);
    void buildEmptyState();
    void buildInspector(const TrafficListViewServices& services);
    void followModel();

    void refreshSection();
    void refreshSidebar();
    void refreshTableArea();
    void onSelectionChanged();
    void refreshInspector();
    void refreshEditor();

    QPointer<TrafficListViewModel> viewModel_;
    NavigationManager& navigation_;
    std::optional<int> userSidebarWidth_;
    bool showDetailPanel_ = false;
    std::optional<TrafficEntry> lastDetailEntry_;
    std::optional<QString> lastSelectedId_;

    QWidget* sidebar_ = nullptr;
    QWidget* divider_ = nullptr;
    ProxyStatusBar* statusBar_ = nullptr;
    QWidget* statusDivider_ = nullptr;
    TrafficFilterNotice* filterNotice_ = nullptr;
    QStackedWidget* mainStack_ = nullptr;
    TrafficPane* trafficPane_ = nullptr;
    QStackedWidget* tableArea_ = nullptr;
    TrafficListTableView* table_ = nullptr;
    QWidget* emptyState_ = nullptr;
    QLabel* emptyIcon_ = nullptr;
    QLabel* emptyMessage_ = nullptr;
    QLabel* emptyCaption_ = nullptr;
    QPushButton* clearFilter_ = nullptr;
    QPushButton* clearSearch_ = nullptr;
    QPushButton* setupGuide_ = nullptr;
    TrafficDetailViewInline* inspector_ = nullptr;
    QPointer<QDialog> sheet_;
    std::optional<EditorKind> sheetKind_;
    QString sheetEntryId_;
    QHash<int, QWidget*> sectionPanels_;
};
