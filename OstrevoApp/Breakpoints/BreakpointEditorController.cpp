#include "Breakpoints/BreakpointEditorController.h"

#include "BodyPreview/BodyFormatter.h"
#include "BodyPreview/RequestBodyPresentation.h"
#include "Breakpoints/BreakpointBridge.h"
#include "Breakpoints/PausedEntryReads.h"
#include "Session/ProxyManager.h"

#include <QUrl>

#include <cstdio>

BreakpointEditorController::BreakpointEditorController(BreakpointBridge& bridge,
                                                       const BreakpointState& breakpoint, ProxyManager* proxy,
                                                       Platform::Scheduler& scheduler,
                                                       std::function<void()> onDismiss, QObject* parent)
    : QObject(parent), bridge_(bridge), breakpoint_(breakpoint), proxy_(proxy), scheduler_(scheduler),
      onDismiss_(std::move(onDismiss)), selectedId_(breakpoint.id),
      editor_(BreakpointDraft::init(breakpoint, std::nullopt)) {
    if (proxy_) {
        reads_ = std::make_unique<PausedEntryReads>(
            scheduler_, this, [this](const QString& entryId) { coreEntryChanged(entryId); });
    }
    cache_.insert(breakpoint.id, editor_.draft());
    for (const auto& state : bridge_.activeBreakpoints()) {
        lastActiveIds_.append(state.id);
    }

    connect(&bridge_, &BreakpointBridge::activeBreakpointsChanged, this,
            &BreakpointEditorController::onActiveBreakpointsChanged);
}

BreakpointEditorController::~BreakpointEditorController() = default;

const QList<BreakpointState>& BreakpointEditorController::activeBreakpoints() const {
    return bridge_.activeBreakpoints();
}

std::optional<BreakpointState> BreakpointEditorController::activeItem(const QString& id) const {
    for (const auto& state : bridge_.activeBreakpoints()) {
        if (state.id == id) {
            return state;
        }
    }
    return std::nullopt;
}

std::optional<BreakpointState> BreakpointEditorController::selectedBreakpoint() const {
    return activeItem(selectedId_);
}

QString BreakpointEditorController::activeCountText() const {
    return QString::asprintf("%lld", static_cast<long long>(bridge_.activeBreakpoints().size())) +
           QStringLiteral(" active");
}

std::optional<TrafficEntry> BreakpointEditorController::entryFor(const BreakpointState& state) const {
    if (!proxy_) {
        return std::nullopt;
    }
    if (auto entry = coreEntry(state.entryId)) {
        return entry;
    }
    if (auto local = proxy_->localEntry(state.entryId)) {
        return local;
    }
    // Gone from the core: what its row still shows.
    if (auto row = proxy_->storedRow(state.entryId)) {
        return TrafficEntry(*row);
    }
    return std::nullopt;
}

std::optional<TrafficEntry> BreakpointEditorController::coreEntry(const QString& entryId) const {
    return reads_ ? reads_->entry(entryId) : std::nullopt;
}

BreakpointDraft BreakpointEditorController::makeDraft(const BreakpointState& state) const {
    return BreakpointDraft::init(state, entryFor(state));
}

void BreakpointEditorController::readCoreEntries() {
    if (!reads_) {
        return;
    }
    storeCurrentDraft();
    QSet<QString> activeIds;
    QSet<QString> asked;
    for (const auto& state : bridge_.activeBreakpoints()) {
        activeIds.insert(state.id);
        if (!reads_->has(state.entryId) && !draftsWithoutCoreEntry_.contains(state.id)) {
            draftsWithoutCoreEntry_.insert(state.id, cache_.value(state.id, makeDraft(state)));
        }
        if (asked.contains(state.entryId)) {
            continue;
        }
        asked.insert(state.entryId);
        reads_->read(state.entryId);
    }
    for (auto it = draftsWithoutCoreEntry_.begin(); it != draftsWithoutCoreEntry_.end();) {
        it = activeIds.contains(it.key()) ? std::next(it) : draftsWithoutCoreEntry_.erase(it);
    }
}

void BreakpointEditorController::coreEntryChanged(const QString& entryId) {
    storeCurrentDraft();
    for (const auto& state : bridge_.activeBreakpoints()) {
        if (state.entryId != entryId) {
            continue;
        }
        // A draft made from the pause alone gives way to one made with the entry, unless it was edited.
        if (auto made = draftsWithoutCoreEntry_.constFind(state.id);
            made != draftsWithoutCoreEntry_.cend() && cache_.value(state.id) == made.value()) {
            cache_.insert(state.id, makeDraft(state));
            if (state.id == selectedId_) {
                editor_.replace(cache_.value(state.id));
            }
        }
        draftsWithoutCoreEntry_.remove(state.id);
        if (state.id == selectedId_) {
            hydrateDraft(state.id);
        }
        emit coreEntryArrived(state.id);
    }
}

void BreakpointEditorController::storeCurrentDraft() {
    cache_.insert(selectedId_, editor_.draft());
}

void BreakpointEditorController::appear() {
    syncDraftsWithActiveBreakpoints();
    loadSelectedDraft();
    hydrateDraft(selectedId_);
    readCoreEntries();
}

void BreakpointEditorController::onActiveBreakpointsChanged() {
    QStringList ids;
    for (const auto& state : bridge_.activeBreakpoints()) {
        ids.append(state.id);
    }
    if (ids != lastActiveIds_) {
        lastActiveIds_ = ids;
        syncDraftsWithActiveBreakpoints();
        loadSelectedDraft();
    }
    emit activeBreakpointsChanged();
    // The entries may have moved on too (a response arrived): read them again.
    readCoreEntries();
}

void BreakpointEditorController::syncDraftsWithActiveBreakpoints() {
    storeCurrentDraft();
    const QList<BreakpointState>& active = bridge_.activeBreakpoints();
    QSet<QString> ids;
    for (const auto& state : active) {
        ids.insert(state.id);
    }
    cache_ = BreakpointDrafts::pruneCache(cache_, ids);
    for (const auto& state : active) {
        if (!cache_.contains(state.id)) {
            cache_.insert(state.id, makeDraft(state));
        }
    }
    if (ids.contains(selectedId_) || active.isEmpty()) {
        return;
    }
    // The selected item's draft was dropped with the item: nothing to keep of it.
    const QString old = selectedId_;
    selectedId_ = active.first().id;
    editor_.replace(cache_.contains(selectedId_) ? cache_.value(selectedId_) : makeDraft(active.first()));
    selectionChangedFrom(old, false);
}

void BreakpointEditorController::loadSelectedDraft() {
    if (auto it = cache_.constFind(selectedId_); it != cache_.cend()) {
        editor_.replace(it.value());
    }
}

void BreakpointEditorController::select(const QString& id) {
    if (id == selectedId_) {
        return;
    }
    const QString old = selectedId_;
    selectedId_ = id;
    selectionChangedFrom(old, true);
}

void BreakpointEditorController::selectionChangedFrom(const QString& oldId, bool fromClick) {
    if (fromClick) {
        cache_.insert(oldId, editor_.draft());
    }
    if (auto it = cache_.constFind(selectedId_); it != cache_.cend()) {
        editor_.replace(it.value());
    } else if (auto item = activeItem(selectedId_)) {
        editor_.replace(makeDraft(*item));
    }
    hydrateDraft(selectedId_);
    emit selectionChanged();
}

void BreakpointEditorController::hydrateDraft(const QString& id) {
    const std::optional<BreakpointState> item = activeItem(id);
    if (!item || !proxy_) {
        return;
    }
    BreakpointDraft copy = cache_.contains(id) ? cache_.value(id) : editor_.draft();
    if (copy.request.body.isEmpty()) {
        const std::optional<TrafficEntry> entry = entryFor(*item);
        if (entry && !entry->request.body.isEmpty()) {
            QString text = QString::fromUtf8(entry->request.body);
            if (BreakpointDrafts::isJSONBody(entry->request, text)) {
                text = prettyPrintedJSONString(text);
            }
            copy.adoptPausedRequest(entry->request, text);
        }
    }
    if (item->stage == BreakpointState::BreakpointStage::response &&
        (!copy.response || copy.response->body.isEmpty())) {
        const std::optional<TrafficEntry> entry = coreEntry(item->entryId);
        if (entry && entry->response && !entry->response->body.isEmpty()) {
            const HttpResponse& response = *entry->response;
            const FormattedBody formatted =
                formatBodyForDisplay(response.body, response.headers, int(response.statusCode));
            QString text = formatted.text;
            if (!formatted.isBinary && formatted.isJson && !text.isEmpty()) {
                text = prettyPrintedJSONString(text);
            }
            copy.adoptPausedResponse(response, text, formatted.isBinary);
        }
    }
    editor_.replace(copy);
    cache_.insert(id, copy);
}

TrafficDetailBreakpointEditing BreakpointEditorController::editing() const {
    TrafficDetailBreakpointEditing editing = editor_.bindings();
    const std::optional<BreakpointState> selected = selectedBreakpoint();
    const BreakpointState::BreakpointStage stage = selected ? selected->stage : breakpoint_.stage;
    editing.stage = stage == BreakpointState::BreakpointStage::response
                        ? TrafficDetailBreakpointEditing::Stage::response
                        : TrafficDetailBreakpointEditing::Stage::request;
    return editing;
}

TrafficEntry BreakpointEditorController::editorEntry(const BreakpointState& state) const {
    TrafficEntry shown;
    if (const std::optional<TrafficEntry> entry = entryFor(state)) {
        shown.id = entry->id;
        shown.host = entry->host;
        shown.scheme = entry->scheme;
        shown.durationMs = entry->durationMs;
        shown.appName = entry->appName;
        // The inspector hands a WebSocket upgrade to its frame view.
        shown.isWebSocket = entry->isWebSocket;
    } else {
        const QUrl url(editor_.draft().request.url);
        shown.id = state.entryId;
        shown.host = url.host().isEmpty() ? QStringLiteral("unknown") : url.host();
        shown.scheme = url.scheme().isEmpty() ? QStringLiteral("https") : url.scheme();
    }
    shown.request = editor_.draft().request;
    shown.response = editor_.draft().response;
    return shown;
}

void BreakpointEditorController::executeRequest() {
    storeCurrentDraft();
    const std::optional<BreakpointState> selected = selectedBreakpoint();
    if (!selected) {
        return;
    }
    bridge_.executeRequestBreakpoint(selected->id, editor_.draft().request);
    if (onDismiss_) {
        onDismiss_();
    }
}

void BreakpointEditorController::executeResponse() {
    if (endTextEditing_) {
        endTextEditing_();
    }
    storeCurrentDraft();
    const std::optional<BreakpointState> selected = selectedBreakpoint();
    if (!selected) {
        return;
    }
    std::optional<HttpResponse> base = editor_.draft().response;
    if (!base) {
        base = selected->originalResponse;
    }
    if (!base && proxy_) {
        if (auto local = proxy_->localEntry(selected->entryId); local && local->response) {
            base = local->response;
        } else if (auto fromCore = coreEntry(selected->entryId); fromCore && fromCore->response) {
            base = fromCore->response;
        }
    }
    if (!base) {
        const QByteArray line =
            QStringLiteral("[Ostrevo] BreakpointView Execute: no HttpResponse (entryId=%1)\n")
                .arg(selected->entryId)
                .toUtf8();
        std::fputs(line.constData(), stderr);
        std::fflush(stderr);
        return;
    }
    HttpResponse response = *base;
    if (!editor_.draft().responseRawText.trimmed().isEmpty()) {
        const ParsedRawResponse parsed = BreakpointDrafts::parseRawResponse(editor_.draft().responseRawText);
        response = editor_.draft().withResponseBodyText(
            BreakpointDrafts::responseFromRawText(editor_.draft().responseRawText, *base), parsed.bodyText);
    }
    bridge_.executeResponseBreakpoint(selected->id, editor_.draft().outgoingResponse(response));
    if (onDismiss_) {
        onDismiss_();
    }
}

void BreakpointEditorController::abort() {
    const std::optional<BreakpointState> selected = selectedBreakpoint();
    if (!selected || selected->stage == BreakpointState::BreakpointStage::response) {
        return;
    }
    // The core marks the entry cancelled; the next snapshot carries the mark.
    bridge_.abortBreakpoint(selected->id);
    if (onDismiss_) {
        onDismiss_();
    }
}

std::optional<TrafficEntry> BreakpointEditorController::mapLocalEntry() const {
    const std::optional<BreakpointState> selected = selectedBreakpoint();
    if (!proxy_ || !selected || !editor_.draft().response) {
        return std::nullopt;
    }
    // Only the head is read: the list's row serves, else the core's copy.
    std::optional<TrafficHead> entry = proxy_->storedRow(selected->entryId);
    if (!entry) {
        entry = coreEntry(selected->entryId);
    }
    if (!entry) {
        return std::nullopt;
    }
    TrafficEntry result;
    result.id = entry->id;
    result.host = entry->host;
    result.scheme = entry->scheme;
    result.durationMs = entry->durationMs;
    result.appName = entry->appName;
    result.request = editor_.draft().request;
    result.response =
        BreakpointDrafts::preparedResponse(editor_.draft().decodedResponse(*editor_.draft().response));
    return result;
}

void BreakpointEditorController::saveAsMapLocal() {
    if (std::optional<TrafficEntry> entry = mapLocalEntry()) {
        mapLocalSheetEntry_ = std::move(entry);
        emit mapLocalSheetEntryChanged();
    }
}

void BreakpointEditorController::closeMapLocalSheet() {
    if (mapLocalSheetEntry_) {
        mapLocalSheetEntry_.reset();
        emit mapLocalSheetEntryChanged();
    }
}

void BreakpointEditorController::pausedResponseSaved(const HttpResponse& mock) {
    if (!mapLocalSheetEntry_) {
        return;
    }
    std::optional<BreakpointState> target;
    for (const auto& state : bridge_.activeBreakpoints()) {
        if (state.entryId == mapLocalSheetEntry_->id &&
            state.stage == BreakpointState::BreakpointStage::response) {
            target = state;
            break;
        }
    }
    if (!target) {
        return;
    }
    if (endTextEditing_) {
        endTextEditing_();
    }
    storeCurrentDraft();
    bridge_.executeResponseBreakpoint(target->id, BreakpointDrafts::preparedResponse(mock));
    if (onDismiss_) {
        onDismiss_();
    }
}

void BreakpointEditorController::editRequest(const HttpRequest& request) {
    editor_.editRequest(request);
}

void BreakpointEditorController::editResponse(const std::optional<HttpResponse>& response) {
    editor_.editResponse(response);
}

void BreakpointEditorController::editRequestBodyText(const QString& text) {
    editor_.editRequestBodyText(text);
}

void BreakpointEditorController::editResponseBodyText(const QString& text) {
    editor_.editResponseBodyText(text);
}

void BreakpointEditorController::editResponseStatusCodeText(const QString& text) {
    editor_.editResponseStatusCodeText(text);
}

void BreakpointEditorController::editResponseRawText(const QString& text) {
    editor_.editResponseRawText(text);
}
