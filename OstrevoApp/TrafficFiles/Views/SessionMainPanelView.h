#pragma once

#include "TrafficFiles/SavedHarSession.h"

#include <QList>
#include <QWidget>

#include <optional>

class HarSessionLibrary;
class QLabel;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class PillButton;
class SessionRow;

// The Sessions section: the saved HAR copies of the library, added from disk, loaded into traffic or
// removed. It keeps only view state; every change goes through the library.
class SessionMainPanelView : public QWidget {
    Q_OBJECT

public:
    explicit SessionMainPanelView(HarSessionLibrary& library, QWidget* parent = nullptr);

    // The header's second line: the hint when there is nothing saved, else the counts.
    static QString subtitleText(const QList<SavedHarSession>& sessions);

    QString subtitle() const;
    QList<SessionRow*> rows() const { return rows_; }
    bool isShowingEmptyState() const;
    PillButton* addButton() const { return add_; }
    PillButton* emptyAddButton() const { return emptyAdd_; }
    const std::optional<SavedHarSession>& removeConfirm() const { return removeConfirm_; }
    const std::optional<QString>& hoveredSessionId() const { return hoveredSessionId_; }

    // "Add HAR": the open panel, then the library copies the chosen file.
    void presentAddHarPanel();
    // A row's load button: the saved copy's exchanges into traffic, focused on the "HAR Import" group.
    void loadSession(const SavedHarSession& session);
    // A row's remove button: asks first.
    void confirmRemove(const SavedHarSession& session);
    // The alert's "Remove".
    void removeConfirmed();

private:
    void rebuild();
    void setHoveredSessionId(const std::optional<QString>& id);

    HarSessionLibrary& library_;
    std::optional<SavedHarSession> removeConfirm_;
    std::optional<QString> hoveredSessionId_;
    QLabel* subtitle_ = nullptr;
    PillButton* add_ = nullptr;
    PillButton* emptyAdd_ = nullptr;
    QStackedWidget* body_ = nullptr;
    QWidget* emptyState_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* listContent_ = nullptr;
    QVBoxLayout* listLayout_ = nullptr;
    QList<SessionRow*> rows_;
};
