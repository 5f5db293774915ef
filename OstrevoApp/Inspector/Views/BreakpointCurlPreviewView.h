#pragma once

#include "Inspector/Binding.h"
#include "Traffic/TrafficEntry.h"

#include <QScrollArea>

class QLabel;

// The cURL command of a request paused for editing, following every edit of the bound request.
class BreakpointCurlPreviewView : public QScrollArea {
    Q_OBJECT

public:
    BreakpointCurlPreviewView(Binding<HttpRequest> request, const QString& host, const QString& scheme,
                              QWidget* parent = nullptr);
    QString command() const;

private:
    void refresh();

    Binding<HttpRequest> request_;
    QString host_;
    QString scheme_;
    QLabel* label_ = nullptr;
};
