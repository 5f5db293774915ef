#include "Inspector/Views/RequestRawPreviewView.h"

#include "Inspector/RawPreviewText.h"

RequestRawPreviewView::RequestRawPreviewView(const HttpRequest& request, const QString& host, QWidget* parent)
    : LineNumberTextContent(requestRawText(request, host), parent) {
    setObjectName(QStringLiteral("RequestRawPreviewView"));
}
