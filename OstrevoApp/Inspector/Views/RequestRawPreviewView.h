#pragma once

#include "Inspector/Views/LineNumberTextContent.h"
#include "Traffic/TrafficEntry.h"

// The request as raw HTTP text with line numbers.
class RequestRawPreviewView : public LineNumberTextContent {
    Q_OBJECT

public:
    RequestRawPreviewView(const HttpRequest& request, const QString& host, QWidget* parent = nullptr);
};
