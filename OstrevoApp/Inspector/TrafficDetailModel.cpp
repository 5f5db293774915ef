#include "Inspector/TrafficDetailModel.h"

#include "BodyPreview/BodyFormatter.h"
#include "Platform/Scheduler.h"
#include "Traffic/EntryReader.h"

#include <memory>

TrafficDetailModel::TrafficDetailModel(const EntryReader* reader, CurrentEntryId currentEntryId,
                                       Platform::Scheduler& scheduler, QObject* parent)
    : QObject(parent), reader_(reader), currentEntryId_(std::move(currentEntryId)), scheduler_(scheduler) {}

void TrafficDetailModel::setEntry(const TrafficEntry& entry) {
    if (!hasEntry_) {
        hasEntry_ = true;
        entry_ = entry;
        if (!entry.isWebSocket) {
            onAppear();
        }
        emit changed();
        return;
    }
    const TrafficEntry old = entry_;
    entry_ = entry;
    if (entry.isWebSocket) {
        // The frame view owns WebSocket exchanges; nothing here runs for them.
        ++generation_;
        ++pollToken_;
        isPolling_ = false;
        emit changed();
        return;
    }
    if (old.id != entry.id) {
        onIdChanged();
        emit changed();
        return;
    }
    if (entryChangeKey(old) != entryChangeKey(entry) && !editing_) {
        applyIncomingEntry(entry);
    }
    // The list names another request than the core's copy read before: read it again.
    if (coreRequest_ && !editing_ && reader_ &&
        (coreRequest_->method != entry.request.method || coreRequest_->url != entry.request.url)) {
        coreRequest_.reset();
        fetchFullEntry(entry.id);
    }
    if (editing_ && !old.identical(entry)) {
        displayEntry_ = entry;
        decodeResponseBody(entry);
    }
    if (((!old.response && entry.response) || (old.receiving && !entry.receiving)) && reader_) {
        fetchArrivedResponse();
    }
    emit changed();
}

void TrafficDetailModel::setResponseFromBreakpoint(std::optional<HttpResponse> response) {
    responseFromBreakpoint_ = std::move(response);
    emit changed();
}

void TrafficDetailModel::setBreakpointEditing(std::optional<TrafficDetailBreakpointEditing> editing) {
    editing_ = std::move(editing);
    if (editing_) {
        // No polling while an exchange is paused for editing.
        ++pollToken_;
        isPolling_ = false;
    }
    emit changed();
}

TrafficEntry TrafficDetailModel::effectiveEntry() const {
    if (displayEntry_ && displayEntry_->id == entry_.id) {
        TrafficEntry effective = displayEntry_->mergedKeepingHeaders(entry_, true);
        if (coreRequest_ && !editing_) {
            effective.request = *coreRequest_;
        }
        return effective;
    }
    return entry_;
}

bool TrafficDetailModel::keepCoreRequest(const TrafficEntry& read) {
    if (read.id != entry_.id || coreRequest_ == read.request) {
        return false;
    }
    coreRequest_ = read.request;
    return true;
}

std::optional<HttpResponse> TrafficDetailModel::shownResponse() const {
    TrafficEntry effective = effectiveEntry();
    if (effective.response) {
        return effective.response;
    }
    return responseFromBreakpoint_;
}

std::optional<ShownBody> TrafficDetailModel::shownResponseBody() const {
    const TrafficEntry effective = effectiveEntry();
    if (!effective.response && !responseFromBreakpoint_) {
        return std::nullopt;
    }
    if (!effective.response && responseFromBreakpoint_) {
        const FormattedBody formatted =
            formatBodyForDisplay(responseFromBreakpoint_->body, responseFromBreakpoint_->headers,
                                 int(responseFromBreakpoint_->statusCode));
        return ShownBody{formatted.text, formatted.isJson, formatted.isBinary};
    }
    return decoded_;
}

void TrafficDetailModel::onAppear() {
    displayEntry_ = entry_;
    decodeResponseBody(entry_);
    if (!editing_) {
        startResponsePolling();
    }
    // An inspector made before its first exchange only "appears" once: without this re-read the first
    // selection would show the list's copy, which lacks the bodies.
    if (reader_) {
        fetchFullEntry(entry_.id);
    }
}

void TrafficDetailModel::onIdChanged() {
    ++generation_;
    coreRequest_.reset();
    // The previous entry's chain must not end or feed this entry's polling.
    ++pollToken_;
    decoded_.reset();
    displayEntry_ = entry_;
    isPolling_ = false;
    decodeResponseBody(entry_);
    startResponsePolling();
    if (reader_) {
        fetchFullEntry(entry_.id);
    }
}

void TrafficDetailModel::applyIncomingEntry(const TrafficEntry& incoming) {
    if (displayEntry_ && displayEntry_->id != incoming.id) {
        return;
    }
    const TrafficEntry base = displayEntry_ ? *displayEntry_ : incoming;
    const TrafficEntry merged = base.mergedKeepingHeaders(incoming, true);
    displayEntry_ = merged;
    if (responseNeedsRedecode(base, merged)) {
        decodeResponseBody(merged);
    }
    startResponsePolling();
}

void TrafficDetailModel::fetchFullEntry(const QString& id) {
    auto fetched = std::make_shared<std::optional<TrafficEntry>>();
    const quint64 generation = generation_;
    const TrafficEntry current = entry_;
    scheduler_.background(
        this, [readFull = reader_->readLater(id), fetched] { *fetched = readFull(); },
        [this, generation, current, fetched] {
            if (generation != generation_ || !*fetched) {
                return;
            }
            const bool requestChanged = keepCoreRequest(**fetched);
            if (!fetchedEntryWorthApplying(**fetched, current)) {
                if (requestChanged) {
                    emit changed();
                }
                return;
            }
            displayEntry_ = **fetched;
            decodeResponseBody(**fetched);
            emit changed();
        });
}

void TrafficDetailModel::fetchArrivedResponse() {
    auto fetched = std::make_shared<std::optional<TrafficEntry>>();
    const quint64 generation = generation_;
    const QString id = entry_.id;
    scheduler_.background(
        this, [readFull = reader_->readLater(id), fetched] { *fetched = readFull(); },
        [this, generation, fetched] {
            if (generation != generation_ || !*fetched) {
                return;
            }
            keepCoreRequest(**fetched);
            const TrafficEntry base = displayEntry_ ? *displayEntry_ : entry_;
            displayEntry_ = base.merged(**fetched, false);
            decodeResponseBody(*displayEntry_);
            emit changed();
        });
}

void TrafficDetailModel::startResponsePolling() {
    if (editing_ || !reader_ || isPolling_) {
        return;
    }
    // A response still arriving is read again as it grows, until it is complete.
    if (const TrafficEntry effective = effectiveEntry(); effective.response && !effective.receiving) {
        return;
    }
    isPolling_ = true;
    const quint64 token = ++pollToken_;
    const QString id = entry_.id;
    scheduler_.after(kPollIntervalMs, this, [this, token, id] { pollResponseTick(token, id, 1); });
}

void TrafficDetailModel::endPolling(quint64 token) {
    if (token == pollToken_ && isPolling_) {
        isPolling_ = false;
        emit changed();
    }
}

void TrafficDetailModel::pollResponseTick(quint64 token, const QString& polledId, int attempt) {
    if (token != pollToken_) {
        return;
    }
    auto fetched = std::make_shared<std::optional<TrafficEntry>>();
    const quint64 generation = generation_;
    // The core read (a large body arrives as a JSON array of numbers) stays off the main thread.
    scheduler_.background(
        this, [readFull = reader_->readLater(polledId), fetched] { *fetched = readFull(); },
        [this, token, generation, polledId, attempt, fetched] {
            if (token != pollToken_) {
                return;
            }
            if (*fetched && (*fetched)->response) {
                const std::optional<QString> current = currentEntryId_ ? currentEntryId_() : std::nullopt;
                const bool movedOn = (current && *current != (*fetched)->id) || generation != generation_ ||
                                     (*fetched)->id != entry_.id;
                if (movedOn) {
                    endPolling(token);
                    return;
                }
                keepCoreRequest(**fetched);
                const bool grown = !displayEntry_ || !displayEntry_->response ||
                                   displayEntry_->response->body != (*fetched)->response->body ||
                                   displayEntry_->receiving != (*fetched)->receiving;
                displayEntry_ = **fetched;
                if (grown) {
                    decodeResponseBody(**fetched);
                }
                if ((*fetched)->receiving) {
                    // No budget while it arrives: the chain ends when it is complete or another is shown.
                    scheduler_.after(kPollIntervalMs, this,
                                     [this, token, polledId] { pollResponseTick(token, polledId, 1); });
                } else {
                    isPolling_ = false;
                }
                emit changed();
                return;
            }
            const int next = attempt + 1;
            if (next >= kPollBudget) {
                endPolling(token);
                return;
            }
            scheduler_.after(kPollIntervalMs, this,
                             [this, token, polledId, next] { pollResponseTick(token, polledId, next); });
        });
}

void TrafficDetailModel::decodeResponseBody(const TrafficEntry& entry) {
    const quint64 sequence = ++decodeSequence_;
    if (!entry.response) {
        decoded_.reset();
        return;
    }
    auto result = std::make_shared<ShownBody>();
    std::function<std::optional<DecodedBody>()> decodeByCore;
    if (reader_) {
        decodeByCore = reader_->decodeLater(entry.id);
    }
    const HttpResponse response = *entry.response;
    const quint64 generation = generation_;
    scheduler_.background(
        this,
        [decodeByCore, response, result] {
            if (decodeByCore) {
                if (std::optional<DecodedBody> decoded = decodeByCore()) {
                    *result = {decoded->text, decoded->isJson, decoded->isBinary};
                    return;
                }
            }
            const FormattedBody formatted =
                formatBodyForDisplay(response.body, response.headers, int(response.statusCode));
            *result = {formatted.text, formatted.isJson, formatted.isBinary};
        },
        [this, sequence, generation, result] {
            if (sequence != decodeSequence_ || generation != generation_) {
                return;
            }
            decoded_ = *result;
            emit changed();
        });
}
