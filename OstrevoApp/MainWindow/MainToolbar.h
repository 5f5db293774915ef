#pragma once

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <optional>

class CoreControls;
class FilterManager;
class NavigationManager;
class ProxyManager;
class QHBoxLayout;
class QLabel;
class QMenu;
class QToolButton;
class ToolbarIconTextButton;
class ToolbarPillButton;
class TrafficFilesMenu;
class TrafficFilesService;
class TrafficListViewModel;
namespace Platform {
class FileDialogs;
}

// What the toolbar acts on.
struct MainToolbarServices {
    ProxyManager& proxy;
    FilterManager& filters;
    NavigationManager& navigation;
    CoreControls& core;
    TrafficFilesService& trafficFiles;
    Platform::FileDialogs& dialogs;
};

// The main window's toolbar: in the centre the proxy's state (dot, listening address, start/stop); on the
// trailing side, while the traffic list is on screen, clear, the request-type menu and the errors toggle,
// and, while the first-run pane is closed, the Setup button. Every item is disabled while a paused exchange
// is shown over the window.
class MainToolbar : public QWidget {
    Q_OBJECT

public:
    // The view model is never null.
    MainToolbar(TrafficListViewModel* viewModel, const MainToolbarServices& services,
                QWidget* parent = nullptr);

    // Ids of the items present, in order: "status", then any of "clear", "filterType", "errors",
    // "trafficFiles", "setup".
    QStringList itemIds() const;
    // The traffic list is on screen: traffic workspace and the pinned or all rail section.
    bool showsTrafficControls() const;

    QString addressText() const;
    QToolButton* startStopButton() const { return startStop_; }
    ToolbarIconTextButton* clearButton() const { return clear_; }
    ToolbarIconTextButton* filterMenuButton() const { return filterMenuButton_; }
    QMenu* filterMenu() const { return filterMenu_; }
    ToolbarIconTextButton* errorsButton() const { return errors_; }
    ToolbarPillButton* setupButton() const { return setup_; }
    TrafficFilesMenu* trafficFilesMenu() const { return trafficFilesMenu_; }
    QToolButton* trafficFilesButton() const { return trafficFiles_; }
    QLabel* statusDot() const { return dot_; }

    // Rebuilds every item from the current state.
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildStatusItem();
    void buildTrailingItems();
    // What the buttons do when clicked.
    void connectActions();
    void placeStatusItem();

    QPointer<TrafficListViewModel> viewModel_;
    MainToolbarServices services_;
    QWidget* statusItem_ = nullptr;
    QLabel* dot_ = nullptr;
    QLabel* address_ = nullptr;
    QToolButton* startStop_ = nullptr;
    ToolbarIconTextButton* clear_ = nullptr;
    ToolbarIconTextButton* filterMenuButton_ = nullptr;
    QMenu* filterMenu_ = nullptr;
    ToolbarIconTextButton* errors_ = nullptr;
    TrafficFilesMenu* trafficFilesMenu_ = nullptr;
    QToolButton* trafficFiles_ = nullptr;
    ToolbarPillButton* setup_ = nullptr;
    bool pausedExchangeShown_ = false;
    std::optional<QString> listeningHost_; // while running
};
