#pragma once

#include "Breakpoints/BreakpointDraft.h"
#include "Inspector/TrafficDetailBreakpointEditing.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

// The selected paused item's draft as the inspector edits it: the bindings the inspector reads and writes,
// and how a change of one field carries to the others (body text, raw text and the response follow each
// other). Every field that really changes tells its views.
class BreakpointDraftEditor {
public:
    explicit BreakpointDraftEditor(BreakpointDraft draft);
    BreakpointDraftEditor(const BreakpointDraftEditor&) = delete;
    BreakpointDraftEditor& operator=(const BreakpointDraftEditor&) = delete;

    const BreakpointDraft& draft() const { return draft_; }
    // Another draft as a whole (another item selected, or its entry landed); every view is told.
    void replace(const BreakpointDraft& draft);
    // Bound to this editor; the stage is left for the owner to set.
    const TrafficDetailBreakpointEditing& bindings() const { return bindings_; }

    void editRequest(const HttpRequest& request);
    void editResponse(const std::optional<HttpResponse>& response);
    void editRequestBodyText(const QString& text);
    void editResponseBodyText(const QString& text);
    void editResponseStatusCodeText(const QString& text);
    void editResponseRawText(const QString& text);

private:
    enum class Field { request, response, requestBodyText, responseBodyText, statusCodeText, rawText };

    void assign(Field field, const std::function<bool()>& change);
    void drain();
    void runHandler(Field field);
    void notify(Field field) const;
    QString rawTextForResponse(const HttpResponse& response, const QString& bodyText) const;

    BreakpointDraft draft_;
    TrafficDetailBreakpointEditing bindings_;
    QList<Field> pending_;
    bool draining_ = false;
};
