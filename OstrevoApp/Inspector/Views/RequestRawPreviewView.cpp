#include "Inspector/Views/RequestRawPreviewView.h"

#include "Inspector/RawPreviewText.h"
#include "Platform/MainThread.h"

RequestRawPreviewView::RequestRawPreviewView(const HttpRequest& request, const QString& host, QWidget* parent)
    : LargeTextView(QString(), parent) {
    setObjectName(QStringLiteral("RequestRawPreviewView"));
    setRequest(request, host);
}

void RequestRawPreviewView::setRequest(const HttpRequest& request, const QString& host) {
    const quint64 generation = ++generation_;
    if (request.body.size() <= kInlineBodyLimit) {
        setText(requestRawText(request, host));
        complete_ = true;
        return;
    }
    complete_ = false;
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
            setIndexedText(std::move(text));
            complete_ = true;
            emit completed();
        });
}
