#pragma once

#include "Inspector/Views/LineNumberTextContent.h"
#include "Traffic/TrafficEntry.h"

class QTimer;

// The request as raw HTTP text with line numbers. A large body's text is built off the main thread and
// shown in pieces after the request line and headers, so the window keeps painting while it fills.
class RequestRawPreviewView : public LineNumberTextContent {
    Q_OBJECT

public:
    // Bodies up to this many bytes are shown at once.
    static constexpr qsizetype kInlineBodyLimit = 256 * 1024;

    RequestRawPreviewView(const HttpRequest& request, const QString& host, QWidget* parent = nullptr);

    // Shows another request (a paused one being edited); a text still being built for the old one is dropped.
    void setRequest(const HttpRequest& request, const QString& host);
    // The whole text is in the view.
    bool isComplete() const { return complete_; }

signals:
    void completed();

private:
    void showBuilt(const QString& text, qsizetype shownLength);
    void appendPieces();

    quint64 generation_ = 0;
    QString pending_;
    qsizetype pendingFrom_ = 0;
    bool complete_ = true;
    QTimer* pieces_;
};
