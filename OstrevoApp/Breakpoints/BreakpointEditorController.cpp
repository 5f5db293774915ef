#include "Breakpoints/BreakpointEditorController.h"

#include "BodyPreview/BodyFormatter.h"
#include "BodyPreview/RequestBodyPresentation.h"
#include "Breakpoints/BreakpointBridge.h"
#include "Session/ProxyManager.h"

#include <QUrl>

#include <cstdio>

BreakpointEditorController::BreakpointEditorController(BreakpointBridge& bridge,
                                                       const BreakpointState& breakpoint, ProxyManager* proxy,
                                                       std::function<void()> onDismiss, QObject* parent,
                                                       Platform::Scheduler& scheduler)
    : QObject(parent), bridge_(bridge), breakpoint_(breakpoint), proxy_(proxy), scheduler_(scheduler),
      onDismiss_(std::move(onDismiss)), selectedId_(breakpoint.id) {
    draft_ = BreakpointDraft::init(breakpoint, std::nullopt);
    cache_.insert(breakpoint.id, draft_);
    for (const auto& state : bridge_.activeBreakpoints()) {
        lastActiveIds_.append(state.id);
    }

    bindings_.request.get = [this] { return draft_.request; };
    bindings_.request.set = [this](const HttpRequest& request) { editRequest(request); };
    bindings_.response.get = [this] { return draft_.response; };
    bindings_.response.set = [this](const std::optional<HttpResponse>& response) { editResponse(response); };
    bindings_.requestBodyText.get = [this] { return draft_.requestBodyText; };
    bindings_.requestBodyText.set = [this](const QString& text) { editRequestBodyText(text); };
    bindings_.responseBodyText.get = [this] { return draft_.responseBodyText; };
    bindings_.responseBodyText.set = [this](const QString& text) { editResponseBodyText(text); };
    bindings_.responseStatusCodeText.get = [this] { return draft_.responseStatusCodeText; };
    bindings_.responseStatusCodeText.set = [this](const QString& text) { editResponseStatusCodeText(text); };
    bindings_.responseRawText.get = [this] { return draft_.responseRawText; };
    bindings_.responseRawText.set = [this](const QString& text) { editResponseRawText(text); };

    connect(&bridge_, &BreakpointBridge::activeBreakpointsChanged, this,
            &BreakpointEditorController::onActiveBreakpointsChanged);
}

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
    return proxy_->storedEntry(state.entryId);
}

std::optional<TrafficEntry> BreakpointEditorController::coreEntry(const QString& entryId) const {
    if (auto it = coreEntries_.constFind(entryId); it != coreEntries_.cend()) {
        return it.value();
    }
    return std::nullopt;
}

BreakpointDraft BreakpointEditorController::makeDraft(const BreakpointState& state) const {
    return BreakpointDraft::init(state, entryFor(state));
}

void BreakpointEditorController::readCoreEntries() {
    if (!proxy_) {
        return;
    }
    storeCurrentDraft();
    QSet<QString> activeIds;
    QSet<QString> asked;
    for (const auto& state : bridge_.activeBreakpoints()) {
        activeIds.insert(state.id);
        if (!coreEntries_.contains(state.entryId) && !draftsWithoutCoreEntry_.contains(state.id)) {
            draftsWithoutCoreEntry_.insert(state.id, cache_.value(state.id, makeDraft(state)));
        }
        if (asked.contains(state.entryId)) {
            continue;
        }
        asked.insert(state.entryId);
        // A full entry can hold megabytes of body as JSON numbers: read and decoded off the main thread.
        const QString entryId = state.entryId;
        const quint64 sequence = ++nextRead_;
        readSequence_.insert(entryId, sequence);
        auto fetched = std::make_shared<std::optional<TrafficEntry>>();
        ProxyManager* proxy = proxy_;
        scheduler_.background(
            this, [proxy, entryId, fetched] { *fetched = proxy->entryFromCore(entryId); },
            [this, entryId, sequence, fetched] {
                if (readSequence_.value(entryId) == sequence) {
                    coreEntryRead(entryId, *fetched);
                }
            });
    }
    for (auto it = draftsWithoutCoreEntry_.begin(); it != draftsWithoutCoreEntry_.end();) {
        it = activeIds.contains(it.key()) ? std::next(it) : draftsWithoutCoreEntry_.erase(it);
    }
}

void BreakpointEditorController::coreEntryRead(const QString& entryId,
                                               const std::optional<TrafficEntry>& entry) {
    const std::optional<TrafficEntry> before = coreEntry(entryId);
    if (entry) {
        coreEntries_.insert(entryId, *entry);
    } else {
        coreEntries_.remove(entryId);
    }
    if (before == entry) {
        return;
    }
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
                replaceDraft(cache_.value(state.id));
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
    cache_.insert(selectedId_, draft_);
}

void BreakpointEditorController::replaceDraft(const BreakpointDraft& draft) {
    if (draft == draft_) {
        return;
    }
    draft_ = draft;
    for (Field field : {Field::request, Field::response, Field::requestBodyText, Field::responseBodyText,
                        Field::statusCodeText, Field::rawText}) {
        notify(field);
    }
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
    replaceDraft(cache_.contains(selectedId_) ? cache_.value(selectedId_) : makeDraft(active.first()));
    selectionChangedFrom(old, false);
}

void BreakpointEditorController::loadSelectedDraft() {
    if (auto it = cache_.constFind(selectedId_); it != cache_.cend()) {
        replaceDraft(it.value());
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
        cache_.insert(oldId, draft_);
    }
    if (auto it = cache_.constFind(selectedId_); it != cache_.cend()) {
        replaceDraft(it.value());
    } else if (auto item = activeItem(selectedId_)) {
        replaceDraft(makeDraft(*item));
    }
    hydrateDraft(selectedId_);
    emit selectionChanged();
}

void BreakpointEditorController::hydrateDraft(const QString& id) {
    const std::optional<BreakpointState> item = activeItem(id);
    if (!item || !proxy_) {
        return;
    }
    BreakpointDraft copy = cache_.contains(id) ? cache_.value(id) : draft_;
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
    replaceDraft(copy);
    cache_.insert(id, copy);
}

TrafficDetailBreakpointEditing BreakpointEditorController::editing() const {
    TrafficDetailBreakpointEditing editing = bindings_;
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
        const QUrl url(draft_.request.url);
        shown.id = state.entryId;
        shown.host = url.host().isEmpty() ? QStringLiteral("unknown") : url.host();
        shown.scheme = url.scheme().isEmpty() ? QStringLiteral("https") : url.scheme();
    }
    shown.request = draft_.request;
    shown.response = draft_.response;
    return shown;
}

QString BreakpointEditorController::methodText(const BreakpointState& state,
                                               const std::optional<TrafficEntry>& entry) {
    if (state.originalRequest) {
        return state.originalRequest->method;
    }
    if (entry) {
        return entry->request.method;
    }
    return QStringLiteral("\u2014");
}

QString BreakpointEditorController::primaryText(const BreakpointState& state,
                                                const std::optional<TrafficEntry>& entry) {
    const HttpRequest* request = state.originalRequest ? &*state.originalRequest
                                 : entry               ? &entry->request
                                                       : nullptr;
    if (!request) {
        return QStringLiteral("\u2014");
    }
    const QString path = request->path.isEmpty() ? QStringLiteral("\u2014") : request->path;
    if (path == QStringLiteral("\u2014") && !request->url.isEmpty()) {
        return request->url;
    }
    return path;
}

QString BreakpointEditorController::statusText(const BreakpointState& state,
                                               const std::optional<TrafficEntry>& entry) {
    if (entry && entry->response) {
        return QString::number(entry->response->statusCode);
    }
    if (state.originalResponse) {
        return QString::number(state.originalResponse->statusCode);
    }
    return QStringLiteral("\u2014");
}

void BreakpointEditorController::executeRequest() {
    storeCurrentDraft();
    const std::optional<BreakpointState> selected = selectedBreakpoint();
    if (!selected) {
        return;
    }
    bridge_.executeRequestBreakpoint(selected->id, draft_.request);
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
    std::optional<HttpResponse> base = draft_.response;
    if (!base) {
        base = selected->originalResponse;
    }
    if (!base && proxy_) {
        if (auto stored = proxy_->storedEntry(selected->entryId); stored && stored->response && !stored->compact) {
            base = stored->response;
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
    if (!draft_.responseRawText.trimmed().isEmpty()) {
        const ParsedRawResponse parsed = BreakpointDrafts::parseRawResponse(draft_.responseRawText);
        response = draft_.withResponseBodyText(
            BreakpointDrafts::responseFromRawText(draft_.responseRawText, *base), parsed.bodyText);
    }
    bridge_.executeResponseBreakpoint(selected->id, draft_.outgoingResponse(response));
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
    if (!proxy_ || !selected || !draft_.response) {
        return std::nullopt;
    }
    std::optional<TrafficEntry> entry = proxy_->storedEntry(selected->entryId);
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
    result.request = draft_.request;
    result.response = BreakpointDrafts::preparedResponse(draft_.decodedResponse(*draft_.response));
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

// Edits go through assign(): a field that really changes tells its views and runs its handler once the
// current handler is done, so one edit settles as soon as a handler leaves its value unchanged.
void BreakpointEditorController::assign(Field field, const std::function<bool()>& change) {
    if (!change()) {
        return;
    }
    notify(field);
    pending_.append(field);
    if (!draining_) {
        drain();
    }
}

void BreakpointEditorController::drain() {
    draining_ = true;
    while (!pending_.isEmpty()) {
        runHandler(pending_.takeFirst());
    }
    draining_ = false;
}

void BreakpointEditorController::notify(Field field) const {
    switch (field) {
    case Field::request:
        emit bindings_.request.notifier->changed();
        break;
    case Field::response:
        emit bindings_.response.notifier->changed();
        break;
    case Field::requestBodyText:
        emit bindings_.requestBodyText.notifier->changed();
        break;
    case Field::responseBodyText:
        emit bindings_.responseBodyText.notifier->changed();
        break;
    case Field::statusCodeText:
        emit bindings_.responseStatusCodeText.notifier->changed();
        break;
    case Field::rawText:
        emit bindings_.responseRawText.notifier->changed();
        break;
    }
}

template <class T> static std::function<bool()> setter(T& slot, const T& value) {
    return [&slot, value] {
        if (slot == value) {
            return false;
        }
        slot = value;
        return true;
    };
}

QString BreakpointEditorController::rawTextForResponse(const HttpResponse& response,
                                                       const QString& bodyText) const {
    // Unedited paused bytes are written as the raw text first showed them.
    const bool shown = draft_.isShownResponseBodyText(bodyText) && draft_.shownResponseBodyTexts.size() > 1;
    return BreakpointDrafts::rawResponseText(response,
                                             shown ? draft_.shownResponseBodyTexts.at(1) : bodyText);
}

void BreakpointEditorController::runHandler(Field field) {
    switch (field) {
    case Field::requestBodyText: {
        HttpRequest request = draft_.request;
        request.body = draft_.requestBodyBytes(draft_.requestBodyText);
        assign(Field::request, setter(draft_.request, request));
        break;
    }
    case Field::responseBodyText: {
        if (!draft_.response) {
            break;
        }
        const QString text = draft_.responseBodyText;
        const HttpResponse changed = draft_.withResponseBodyText(*draft_.response, text);
        assign(Field::response, setter(draft_.response, std::optional<HttpResponse>(changed)));
        const QString rawBody = BreakpointDrafts::parseRawResponse(draft_.responseRawText).bodyText;
        const bool rawCarriesIt = rawBody == text || (draft_.isShownResponseBodyText(rawBody) &&
                                                      draft_.isShownResponseBodyText(text));
        if (!rawCarriesIt) {
            assign(Field::rawText, setter(draft_.responseRawText, rawTextForResponse(changed, text)));
        }
        break;
    }
    case Field::rawText: {
        if (!draft_.response) {
            break;
        }
        const QString raw = draft_.responseRawText;
        const ParsedRawResponse parsed = BreakpointDrafts::parseRawResponse(raw);
        if (parsed.statusCode) {
            assign(Field::statusCodeText,
                   setter(draft_.responseStatusCodeText, QString::number(*parsed.statusCode)));
        }
        assign(Field::responseBodyText, setter(draft_.responseBodyText, parsed.bodyText));
        const HttpResponse changed = draft_.withResponseBodyText(
            BreakpointDrafts::responseFromRawText(raw, *draft_.response), parsed.bodyText);
        assign(Field::response, setter(draft_.response, std::optional<HttpResponse>(changed)));
        break;
    }
    case Field::request:
    case Field::response:
    case Field::statusCodeText:
        break;
    }
}

void BreakpointEditorController::editRequest(const HttpRequest& request) {
    assign(Field::request, setter(draft_.request, request));
}

void BreakpointEditorController::editResponse(const std::optional<HttpResponse>& response) {
    assign(Field::response, setter(draft_.response, response));
    // The header table edits the response itself; the raw text follows, or Execute would send the old one.
    if (response) {
        assign(Field::rawText,
               setter(draft_.responseRawText, rawTextForResponse(*response, draft_.responseBodyText)));
    }
}

void BreakpointEditorController::editRequestBodyText(const QString& text) {
    assign(Field::requestBodyText, setter(draft_.requestBodyText, text));
}

void BreakpointEditorController::editResponseBodyText(const QString& text) {
    assign(Field::responseBodyText, setter(draft_.responseBodyText, text));
}

void BreakpointEditorController::editResponseStatusCodeText(const QString& text) {
    assign(Field::statusCodeText, setter(draft_.responseStatusCodeText, text));
}

void BreakpointEditorController::editResponseRawText(const QString& text) {
    assign(Field::rawText, setter(draft_.responseRawText, text));
}
