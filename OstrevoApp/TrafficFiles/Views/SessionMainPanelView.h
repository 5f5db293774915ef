#pragma once

#include "TrafficFiles/SavedHarSession.h"
#include "Widgets/RailPanelFrame.h"

#include <QList>

#include <optional>

class HarSessionLibrary;
class PillButton;
class SessionRow;
namespace Platform {
class FileDialogs;
}

// The Sessions section: the saved HAR copies of the library, added from disk, loaded into traffic or
// removed. It keeps only view state; every change goes through the library. Rows are made as they scroll
// into view.
class SessionMainPanelView : public RailPanelFrame {
    Q_OBJECT

public:
    // The add panel and the remove question are asked through dialogs.
    SessionMainPanelView(HarSessionLibrary& library, Platform::FileDialogs& dialogs,
                         QWidget* parent = nullptr);

    // The header's second line: the hint when there is nothing saved, else the counts.
    static QString subtitleText(const QList<SavedHarSession>& sessions);

    QString subtitle() const;
    // The rows made so far (those in view and a few ahead), in list order.
    QList<SessionRow*> rows() const;
    PillButton* addButton() const;
    PillButton* emptyAddButton() const;
    const std::optional<SavedHarSession>& removeConfirm() const { return removeConfirm_; }
    const std::optional<QString>& hoveredSessionId() const { return hoveredSessionId_; }

    // "Add HAR": the open panel, then the library reads and copies the chosen file off the main thread;
    // refused with a word while an export or import runs.
    void presentAddHarPanel();
    // A row's load button: the saved copy's exchanges into traffic, focused on the "HAR Import" group, read
    // off the main thread; while an export or import runs, refused with its word.
    void loadSession(const SavedHarSession& session);
    // A row's remove button: asks first.
    void confirmRemove(const SavedHarSession& session);
    // The alert's "Remove".
    void removeConfirmed();

private:
    void rebuild();
    SessionRow* makeRow(qsizetype index);
    void setHoveredSessionId(const std::optional<QString>& id);

    HarSessionLibrary& library_;
    Platform::FileDialogs& dialogs_;
    std::optional<SavedHarSession> removeConfirm_;
    std::optional<QString> hoveredSessionId_;
};
