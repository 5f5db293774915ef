#pragma once

#include "Traffic/TrafficEntry.h"
#include "WebSocket/WsFrame.h"

#include <QWidget>

#include <optional>

class FrameDetailView;
class FrameListModel;
namespace Platform {
class Scheduler;
}
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QSplitter;
class QStackedWidget;
class QToolButton;
class WebSocketSessionManager;

// The frames of one WebSocket exchange, polled while the view is on screen: header with state and counts,
// direction filter, payload search, auto-scroll, and the list beside the selected frame's detail.
class WebSocketFrameView : public QWidget {
    Q_OBJECT

public:
    WebSocketFrameView(const TrafficEntry& entry, WebSocketSessionManager& manager,
                       Platform::Scheduler& scheduler, QWidget* parent = nullptr);
    ~WebSocketFrameView() override;

    const QString& entryId() const { return entryId_; }
    QList<WsFrame> filteredFrames(const QList<WsFrame>& frames) const;
    void setFilterDirection(std::optional<WsDirection> direction);
    void setSearchText(const QString& text);
    void setAutoScroll(bool on);
    const std::optional<WsFrame>& selectedFrame() const { return selectedFrame_; }
    void selectFrame(const WsFrame& frame);

    QListView* list() const { return list_; }
    FrameDetailView* detail() const { return detail_; }
    // Rows scrolled to by auto-scroll, newest last (what a user sees the list jump to).
    const QList<std::int64_t>& autoScrolledTo() const { return autoScrolledTo_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Build steps of the constructor, in the order the widgets are made.
    QWidget* buildHeader();
    QWidget* buildStateBadge(QWidget* header);
    QWidget* buildCounts(QWidget* header);
    QHBoxLayout* buildFilterButtons(QWidget* header);
    QWidget* buildSearchBox(QWidget* header);
    void buildWaiting();
    void buildFrameSplit(Platform::Scheduler& scheduler);
    void buildPlaceholder();

    void leaveScreen();
    void refresh();
    void refreshList();
    void refreshFilterButtons();
    void restoreSelection();
    void fitSplit();

    QString entryId_;
    WebSocketSessionManager& manager_;
    QString searchText_;
    std::optional<WsDirection> filterDirection_;
    std::optional<WsFrame> selectedFrame_;
    bool autoScroll_ = true;
    std::optional<std::int64_t> seenFrameCount_;
    QList<std::int64_t> autoScrolledTo_;
    bool restoring_ = false;
    bool onScreen_ = false;

    QWidget* badge_ = nullptr;
    QWidget* dot_ = nullptr;
    QLabel* state_ = nullptr;
    QWidget* counts_ = nullptr;
    QLabel* upCount_ = nullptr;
    QLabel* downCount_ = nullptr;
    QLabel* lifetime_ = nullptr;
    QPushButton* filterButtons_[3] = {};
    QLineEdit* search_ = nullptr;
    QToolButton* autoScrollButton_ = nullptr;
    QStackedWidget* body_ = nullptr;
    QWidget* waiting_ = nullptr;
    QSplitter* split_ = nullptr;
    // Once the user drags the divider, the split stays where they left it.
    bool splitMovedByUser_ = false;
    qsizetype fittedFrameCount_ = -1;
    QListView* list_ = nullptr;
    FrameListModel* model_ = nullptr;
    QStackedWidget* detailSide_ = nullptr;
    QWidget* placeholder_ = nullptr;
    FrameDetailView* detail_ = nullptr;
};
