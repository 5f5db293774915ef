#include "Inspector/InspectorBodyViews.h"

#include "Inspector/Views/LineNumberTextContent.h"
#include "Traffic/TrafficEntryDisplay.h"
#include "Widgets/TypeScale.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {

QWidget* statusMessage(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("bodyMessage"));
    label->setAlignment(Qt::AlignCenter);
    label->setFont(TypeScale::font(TypeScale::Role::body));
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

} // namespace

InspectorBodyViews InspectorBodyViews::textViews() {
    InspectorBodyViews views;
    views.responseBody = [](const ResponseBodyTabInputs& inputs, QWidget* parent) -> QWidget* {
        if (inputs.response.body.isEmpty()) {
            return statusMessage(QStringLiteral("No body"), parent);
        }
        if (!inputs.decoded) {
            return statusMessage(QStringLiteral("Decoding body\u2026"), parent);
        }
        auto* text = new LineNumberTextContent(
            truncatedToGraphemes(inputs.decoded->content, kResponseTextGraphemeLimit), parent);
        text->setObjectName(QStringLiteral("responseBodyText"));
        return text;
    };
    views.requestBody = [](const HttpRequest& request, const QString&, QWidget* parent) -> QWidget* {
        if (request.body.isEmpty()) {
            return statusMessage(QStringLiteral("No body"), parent);
        }
        const std::optional<QString> body = bodyText(request);
        auto* text = new LineNumberTextContent(
            (body && !body->isEmpty()) ? *body : hexPreview(request.body, kRequestHexLimit), parent);
        text->setObjectName(QStringLiteral("requestBodyText"));
        return text;
    };
    return views;
}
