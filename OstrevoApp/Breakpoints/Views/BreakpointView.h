#pragma once

#include "Breakpoints/BreakpointState.h"
#include "Breakpoints/PausedResponseMapLocalSheet.h"
#include "Inspector/InspectorBodyViews.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class BreakpointBridge;
class BreakpointEditorController;
class EntryReader;
class ProxyManager;
class QDialog;
class QHBoxLayout;
class QLabel;
class QListWidget;
class QPushButton;
class QShortcut;
class QSplitter;
class QStackedWidget;
class TrafficDetailViewInline;
class WebSocketSessionManager;

namespace Platform {
class Scheduler;
class UserDefaults;
} // namespace Platform

// The editor of paused exchanges: a header with the count and the stage's actions, the queue of paused
// items, and the inspector in editing mode over the selected item's draft. Execute takes Return and Ctrl+E,
// Abort Ctrl+A, but never while a text field or editor has the focus: there those keys edit text.
// What the editor builds beyond its own widgets: the inspector's Body tabs and the Map Local sheet.
struct BreakpointViewFactories {
    InspectorBodyViews bodyViews = InspectorBodyViews::textViews();
    PausedResponseMapLocalSheet mapLocalSheet;
};

class BreakpointView : public QWidget {
    Q_OBJECT

public:
    // proxy may be null: then no entry is read and "Save as Map Local…" stays off. webSockets may be null:
    // a paused WebSocket upgrade then shows its request and response instead of its frames.
    BreakpointView(const BreakpointState& breakpoint, BreakpointBridge& bridge, ProxyManager* proxy,
                   WebSocketSessionManager* webSockets, Platform::Scheduler& scheduler,
                   Platform::UserDefaults& settings, std::function<void()> onDismiss,
                   const BreakpointViewFactories& factories = {}, QWidget* parent = nullptr);
    ~BreakpointView() override;

    QSize sizeHint() const override { return {1100, 720}; }

    BreakpointEditorController& controller() const { return *controller_; }
    QLabel* countLabel() const { return count_; }
    QPushButton* executeButton() const { return execute_; }
    QPushButton* abortButton() const { return abort_; }
    QPushButton* saveAsMapLocalButton() const { return saveMapLocal_; }
    QListWidget* queueList() const { return queue_; }
    // The pane of "Paused requests" and its rows, above the inspector.
    QWidget* queuePane() const { return queuePane_; }
    TrafficDetailViewInline* inspector() const { return inspector_; }
    bool showsNoSelection() const;
    QDialog* mapLocalSheet() const { return mapLocalSheet_; }
    // Puts the keyboard focus on the queue, where Return and the shortcuts act on the selected item.
    void takeKeyboardFocus();

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Build steps of the constructor, in the order the widgets are made.
    QWidget* buildHeader();
    QHBoxLayout* buildHeaderButtons(QWidget* header);
    QWidget* buildQueuePane(QSplitter* split);
    QWidget* buildDetail(QSplitter* split, WebSocketSessionManager* webSockets,
                         Platform::Scheduler& scheduler, Platform::UserDefaults& settings,
                         const InspectorBodyViews& bodyViews);
    void wireActions();
    void followController();

    void refreshQueue();
    void fitQueuePane();
    void refreshHeader();
    void refreshDetail();
    void refreshShortcuts();
    void refreshMapLocalSheet();
    void endTextEditing();
    void execute();

    // The paused exchange's inspector reads the core's copy; none without a proxy.
    std::unique_ptr<EntryReader> reader_;
    BreakpointEditorController* controller_ = nullptr;
    QLabel* count_ = nullptr;
    QPushButton* abort_ = nullptr;
    QPushButton* saveMapLocal_ = nullptr;
    QPushButton* execute_ = nullptr;
    QListWidget* queue_ = nullptr;
    QWidget* queuePane_ = nullptr;
    QSplitter* split_ = nullptr;
    int fittedRows_ = -1;
    QStackedWidget* detail_ = nullptr;
    QLabel* noSelection_ = nullptr;
    TrafficDetailViewInline* inspector_ = nullptr;
    QString inspectorItemId_;
    QList<QShortcut*> executeShortcuts_;
    QShortcut* abortShortcut_ = nullptr;
    QPointer<QDialog> mapLocalSheet_;
    PausedResponseMapLocalSheet openMapLocalSheet_;
    QMetaObject::Connection focusConnection_;
    bool appeared_ = false;
    bool refreshingQueue_ = false;
};
