#include "Inspector/Views/RequestRawPreviewView.h"

#include "Inspector/RawPreviewText.h"
#include "Platform/MainThread.h"

RequestRawPreviewView::RequestRawPreviewView(const HttpRequest& request, const QString& host, QWidget* parent)
    : LargeTextView(QString(), parent) {
    setObjectName(QStringLiteral("RequestRawPreviewView"));
    // Complete once the body's text is in and every line of it laid out.
    connect(this, &LargeTextView::laidOut, this, [this] {
        if (!complete_ && hasWholeText_) {
            complete_ = true;
            emit completed();
        }
    });
    setRequest(request, host);
}

void RequestRawPreviewView::setRequest(const HttpRequest& request, const QString& host) {
    const quint64 generation = ++generation_;
    if (request.body.size() <= kInlineBodyLimit) {
        hasWholeText_ = true;
        complete_ = false;
        setText(requestRawText(request, host));
        complete_ = isLaidOut();
        return;
    }
    complete_ = false;
    hasWholeText_ = false;
    // The request line and headers show at once; the body's text (decoded, JSON pretty-printed) follows.
    HttpRequest head = request;
    head.body.clear();
    setText(requestRawText(head, host));
    Platform::runThenOnMain<IndexedText>(
        this, [request, host] { return IndexedText(requestRawText(request, host)); },
        [this, generation](IndexedText text) {
            if (generation != generation_) {
                return;
            }
            hasWholeText_ = true;
            // Laid out a slice at a time from here, so the window does not wait on a text of many lines.
            setIndexedText(std::move(text));
        });
}
