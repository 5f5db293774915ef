#pragma once

#include "Inspector/InspectorHelpers.h"
#include "Inspector/RawPreviewText.h"
#include "Inspector/TrafficDetailBreakpointEditing.h"
#include "Traffic/TrafficEntry.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class EntryReader;
namespace Platform {
class Scheduler;
}

// The inspector's state for one shown exchange: the fullest copy obtained from the core, the polling for a
// missing response, and the decoded response body. Every background result carries the entry's generation
// and is dropped once another entry is shown; each polling chain carries a token and only the current
// chain may end polling or apply what it found.
class TrafficDetailModel : public QObject {
    Q_OBJECT

public:
    using CurrentEntryId = std::function<std::optional<QString>()>;

    static constexpr int kPollIntervalMs = 600;
    static constexpr int kPollBudget = 25;

    // reader may be null: then nothing is read. Reads already queued hold what they read by themselves, so
    // the reader need only outlive the model.
    TrafficDetailModel(const EntryReader* reader, CurrentEntryId currentEntryId,
                       Platform::Scheduler& scheduler, QObject* parent = nullptr);

    // The exchange as the embedding view knows it now; the first call puts the inspector on screen.
    void setEntry(const TrafficEntry& entry);
    void setResponseFromBreakpoint(std::optional<HttpResponse> response);
    void setBreakpointEditing(std::optional<TrafficDetailBreakpointEditing> editing);

    const TrafficEntry& entry() const { return entry_; }
    const std::optional<TrafficEntry>& displayEntry() const { return displayEntry_; }
    bool isPollingForResponse() const { return isPolling_; }
    const std::optional<ShownBody>& decodedResponseBody() const { return decoded_; }
    const std::optional<TrafficDetailBreakpointEditing>& breakpointEditing() const { return editing_; }
    bool isEditingRequest() const { return editing_ && editing_->editsRequest(); }
    bool isEditingResponse() const { return editing_ && editing_->editsResponse(); }
    const EntryReader* entryReader() const { return reader_; }

    TrafficEntry effectiveEntry() const;
    std::optional<HttpResponse> shownResponse() const;
    std::optional<ShownBody> shownResponseBody() const;

signals:
    void changed();

private:
    void onAppear();
    void onIdChanged();
    void applyIncomingEntry(const TrafficEntry& incoming);
    void fetchFullEntry(const QString& id);
    void fetchArrivedResponse();
    void startResponsePolling();
    void pollResponseTick(quint64 token, const QString& polledId, int attempt);
    void decodeResponseBody(const TrafficEntry& entry);
    void endPolling(quint64 token);
    // True when the core's request differs from the one kept.
    bool keepCoreRequest(const TrafficEntry& read);

    const EntryReader* reader_ = nullptr;
    CurrentEntryId currentEntryId_;
    Platform::Scheduler& scheduler_;

    bool hasEntry_ = false;
    TrafficEntry entry_;
    std::optional<HttpResponse> responseFromBreakpoint_;
    std::optional<TrafficDetailBreakpointEditing> editing_;

    std::optional<TrafficEntry> displayEntry_;
    // The request as the core's latest full copy holds it: what was sent, also after a breakpoint edit, where
    // the list's copy still holds the request as it was paused.
    std::optional<HttpRequest> coreRequest_;
    bool isPolling_ = false;
    std::optional<ShownBody> decoded_;

    // Bumped when another entry is shown; results of an older generation are dropped.
    quint64 generation_ = 0;
    // The running poll chain's token; an older chain ends silently.
    quint64 pollToken_ = 0;
    // Only the latest decoding of the shown entry may land.
    quint64 decodeSequence_ = 0;
};
