#pragma once

#include "Breakpoints/BreakpointDraft.h"
#include "Breakpoints/BreakpointDraftEditor.h"
#include "Breakpoints/BreakpointState.h"
#include "Inspector/TrafficDetailBreakpointEditing.h"
#include "Platform/Scheduler.h"

#include <QHash>
#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class BreakpointBridge;
class PausedEntryReads;
class ProxyManager;

// The paused-exchange editor's state and actions, without widgets: the queue of paused items as the core
// reports it, one draft per item kept while it stays paused, the selected item and the bindings through
// which the inspector edits its draft, and Execute, Abort and Save as Map Local. Execute and Abort send the
// paused item's id, never the entry's. Main thread only: the core's copies of the paused entries are read in
// the background, and until they land the editor works from what the pause and the app's list carry.
class BreakpointEditorController : public QObject {
    Q_OBJECT

public:
    // proxy may be null: then no entry is read and Save as Map Local is off.
    BreakpointEditorController(BreakpointBridge& bridge, const BreakpointState& breakpoint,
                               ProxyManager* proxy, Platform::Scheduler& scheduler,
                               std::function<void()> onDismiss, QObject* parent = nullptr);
    ~BreakpointEditorController() override;

    // Ends text editing in the window first, so a field being edited commits into the draft.
    void setEndTextEditing(std::function<void()> endTextEditing) {
        endTextEditing_ = std::move(endTextEditing);
    }

    const QList<BreakpointState>& activeBreakpoints() const;
    const QString& selectedBreakpointId() const { return selectedId_; }
    std::optional<BreakpointState> selectedBreakpoint() const;
    const BreakpointDraft& draft() const { return editor_.draft(); }
    const QHash<QString, BreakpointDraft>& draftCache() const { return cache_; }

    // "3 active".
    QString activeCountText() const;

    // The view appeared: synchronise, load and hydrate the selected draft.
    void appear();
    // A click in the queue.
    void select(const QString& id);

    // The inspector's bindings to the draft, for the selected item's stage.
    TrafficDetailBreakpointEditing editing() const;
    // The entry the inspector shows for an item.
    TrafficEntry editorEntry(const BreakpointState& state) const;
    // The entry as the core has it once read, else as stored; none without a proxy.
    std::optional<TrafficEntry> entryFor(const BreakpointState& state) const;

    void executeRequest();
    void executeResponse();
    void abort();
    std::optional<TrafficEntry> mapLocalEntry() const;
    void saveAsMapLocal();
    const std::optional<TrafficEntry>& mapLocalSheetEntry() const { return mapLocalSheetEntry_; }
    void closeMapLocalSheet();
    void pausedResponseSaved(const HttpResponse& mock);

    // Edits as the inspector makes them (also reachable through editing()).
    void editRequest(const HttpRequest& request);
    void editResponse(const std::optional<HttpResponse>& response);
    void editRequestBodyText(const QString& text);
    void editResponseBodyText(const QString& text);
    void editResponseStatusCodeText(const QString& text);
    void editResponseRawText(const QString& text);

signals:
    void activeBreakpointsChanged();
    void selectionChanged();
    void mapLocalSheetEntryChanged();
    // The core's copy of this paused item's entry landed (or changed) and its draft took what it adds.
    void coreEntryArrived(const QString& itemId);

private:
    void onActiveBreakpointsChanged();
    void readCoreEntries();
    // The core's copy of an entry landed with something new: drafts made without it take it.
    void coreEntryChanged(const QString& entryId);
    std::optional<TrafficEntry> coreEntry(const QString& entryId) const;
    void syncDraftsWithActiveBreakpoints();
    void loadSelectedDraft();
    void selectionChangedFrom(const QString& oldId, bool fromClick);
    void hydrateDraft(const QString& id);
    void storeCurrentDraft();
    BreakpointDraft makeDraft(const BreakpointState& state) const;
    std::optional<BreakpointState> activeItem(const QString& id) const;

    BreakpointBridge& bridge_;
    BreakpointState breakpoint_;
    ProxyManager* proxy_;
    Platform::Scheduler& scheduler_;
    std::function<void()> onDismiss_;
    std::function<void()> endTextEditing_;

    QString selectedId_;
    QHash<QString, BreakpointDraft> cache_;
    BreakpointDraftEditor editor_;
    std::optional<TrafficEntry> mapLocalSheetEntry_;
    QStringList lastActiveIds_;
    // The core's copies (none without a proxy), and drafts made before their entry landed (replaced by one
    // made with it unless edited since).
    std::unique_ptr<PausedEntryReads> reads_;
    QHash<QString, BreakpointDraft> draftsWithoutCoreEntry_;
};
