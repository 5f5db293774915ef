#include "Breakpoints/BreakpointDraftEditor.h"

BreakpointDraftEditor::BreakpointDraftEditor(BreakpointDraft draft) : draft_(std::move(draft)) {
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
}

void BreakpointDraftEditor::replace(const BreakpointDraft& draft) {
    if (draft == draft_) {
        return;
    }
    draft_ = draft;
    for (Field field : {Field::request, Field::response, Field::requestBodyText, Field::responseBodyText,
                        Field::statusCodeText, Field::rawText}) {
        notify(field);
    }
}

// Edits go through assign(): a field that really changes tells its views and runs its handler once the
// current handler is done, so one edit settles as soon as a handler leaves its value unchanged.
void BreakpointDraftEditor::assign(Field field, const std::function<bool()>& change) {
    if (!change()) {
        return;
    }
    notify(field);
    pending_.append(field);
    if (!draining_) {
        drain();
    }
}

void BreakpointDraftEditor::drain() {
    draining_ = true;
    while (!pending_.isEmpty()) {
        runHandler(pending_.takeFirst());
    }
    draining_ = false;
}

void BreakpointDraftEditor::notify(Field field) const {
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

QString BreakpointDraftEditor::rawTextForResponse(const HttpResponse& response,
                                                  const QString& bodyText) const {
    // Unedited paused bytes are written as the raw text first showed them.
    const bool shown = draft_.isShownResponseBodyText(bodyText) && draft_.shownResponseBodyTexts.size() > 1;
    return BreakpointDrafts::rawResponseText(response,
                                             shown ? draft_.shownResponseBodyTexts.at(1) : bodyText);
}

void BreakpointDraftEditor::runHandler(Field field) {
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

void BreakpointDraftEditor::editRequest(const HttpRequest& request) {
    assign(Field::request, setter(draft_.request, request));
}

void BreakpointDraftEditor::editResponse(const std::optional<HttpResponse>& response) {
    assign(Field::response, setter(draft_.response, response));
    // The header table edits the response itself; the raw text follows, or Execute would send the old one.
    if (response) {
        assign(Field::rawText,
               setter(draft_.responseRawText, rawTextForResponse(*response, draft_.responseBodyText)));
    }
}

void BreakpointDraftEditor::editRequestBodyText(const QString& text) {
    assign(Field::requestBodyText, setter(draft_.requestBodyText, text));
}

void BreakpointDraftEditor::editResponseBodyText(const QString& text) {
    assign(Field::responseBodyText, setter(draft_.responseBodyText, text));
}

void BreakpointDraftEditor::editResponseStatusCodeText(const QString& text) {
    assign(Field::statusCodeText, setter(draft_.responseStatusCodeText, text));
}

void BreakpointDraftEditor::editResponseRawText(const QString& text) {
    assign(Field::rawText, setter(draft_.responseRawText, text));
}
