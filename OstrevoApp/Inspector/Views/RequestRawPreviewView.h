#pragma once

#include "Traffic/TrafficEntry.h"
#include "Widgets/LargeTextView.h"

// The request as raw HTTP text with line numbers. Only the rows in view are laid out; a large body's text
// and its line index are built off the main thread and shown whole once ready, the request line and headers
// showing meanwhile.
class RequestRawPreviewView : public LargeTextView {
    Q_OBJECT

public:
    // Bodies up to this many bytes are shown at once.
    static constexpr qsizetype kInlineBodyLimit = 256 * 1024;

    RequestRawPreviewView(const HttpRequest& request, const QString& host, QWidget* parent = nullptr);

    // Shows another request (a paused one being edited); a text still being built for the old one is dropped.
    void setRequest(const HttpRequest& request, const QString& host);
    // The whole text is in the view and laid out.
    bool isComplete() const { return complete_; }

signals:
    void completed();

private:
    quint64 generation_ = 0;
    bool complete_ = true;
    bool hasWholeText_ = true;
};
