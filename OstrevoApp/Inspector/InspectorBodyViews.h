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

using ResponseBodyViewFactory = std::function<QWidget*(const ResponseBodyTabInputs&, QWidget*)>;
using RequestBodyViewFactory = std::function<QWidget*(const HttpRequest&, const QString& entryId, QWidget*)>;

// The seam where the body previews plug in: the inspector builds its Body tabs through these factories,
// handed in by whoever makes it. The text views show the formatted body text.
struct InspectorBodyViews {
    ResponseBodyViewFactory responseBody;
    RequestBodyViewFactory requestBody;

    // The formatted-text views.
    static InspectorBodyViews textViews();
};
