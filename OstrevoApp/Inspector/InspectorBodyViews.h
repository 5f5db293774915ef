#pragma once

#include "Inspector/RawPreviewText.h"
#include "Traffic/TrafficEntry.h"

#include <QString>
#include <functional>
#include <optional>

class QWidget;

// What the response Body tab is built from.
struct ResponseBodyTabInputs {
    HttpResponse response;
    std::optional<ShownBody> decoded;
    bool isDecodingBody = false;
    QString entryId;
    QString requestMethod;
    QString tunnelHost;
    QString scheme;
};

// The seam where the body previews plug in: the inspector builds its Body tabs through these factories.
// Until richer previews are registered, the formatted body text is shown.
struct InspectorBodyViews {
    std::function<QWidget*(const ResponseBodyTabInputs&, QWidget*)> responseBody;
    std::function<QWidget*(const HttpRequest&, const QString& entryId, QWidget*)> requestBody;

    static InspectorBodyViews& current();
    // The formatted-text views the inspector starts with.
    static InspectorBodyViews textViews();
};
