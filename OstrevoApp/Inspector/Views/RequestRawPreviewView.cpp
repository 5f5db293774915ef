#include "Inspector/Views/RequestRawPreviewView.h"

#include "Inspector/RawPreviewText.h"
#include "Platform/MainThread.h"

#include <QElapsedTimer>
#include <QTextCursor>
#include <QTimer>

namespace {

// One turn of the event loop appends pieces for about this long, then lets the window paint.
constexpr qint64 kPieceBudgetMs = 20;
// A piece ends at the last line feed within this many characters.
constexpr qsizetype kPieceChars = 32 * 1024;

} // namespace

RequestRawPreviewView::RequestRawPreviewView(const HttpRequest& request, const QString& host, QWidget* parent)
    : LineNumberTextContent(QString(), parent), pieces_(new QTimer(this)) {
    setObjectName(QStringLiteral("RequestRawPreviewView"));
    // Read-only text: an undo history of the pieces would only hold a second copy.
    document()->setUndoRedoEnabled(false);
    pieces_->setInterval(0);
    connect(pieces_, &QTimer::timeout, this, &RequestRawPreviewView::appendPieces);
    setRequest(request, host);
}

void RequestRawPreviewView::setRequest(const HttpRequest& request, const QString& host) {
    const quint64 generation = ++generation_;
    pieces_->stop();
    pending_.clear();
    pendingFrom_ = 0;
    if (request.body.size() <= kInlineBodyLimit) {
        setPlainText(requestRawText(request, host));
        complete_ = true;
        return;
    }
    complete_ = false;
    // The request line and headers show at once; the body's text (decoded, JSON pretty-printed) follows.
    HttpRequest head = request;
    head.body.clear();
    const QString headText = requestRawText(head, host);
    setPlainText(headText);
    Platform::runThenOnMain<QString>(
        this, [request, host] { return requestRawText(request, host); },
        [this, generation, shown = headText.size()](QString text) {
            if (generation == generation_) {
                showBuilt(text, shown);
            }
        });
}

void RequestRawPreviewView::showBuilt(const QString& text, qsizetype shownLength) {
    pending_ = text;
    pendingFrom_ = shownLength;
    pieces_->start();
    appendPieces();
}

void RequestRawPreviewView::appendPieces() {
    QElapsedTimer budget;
    budget.start();
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    while (pendingFrom_ < pending_.size() && budget.elapsed() < kPieceBudgetMs) {
        qsizetype end = std::min(pending_.size(), pendingFrom_ + kPieceChars);
        if (end < pending_.size()) {
            const qsizetype lineFeed = pending_.lastIndexOf(QLatin1Char('\n'), end - 1);
            if (lineFeed >= pendingFrom_) {
                end = lineFeed + 1;
            } else if (pending_.at(end - 1).isHighSurrogate()) {
                --end; // never split a character
            }
        }
        cursor.insertText(pending_.mid(pendingFrom_, end - pendingFrom_));
        pendingFrom_ = end;
    }
    if (pendingFrom_ < pending_.size()) {
        return;
    }
    pieces_->stop();
    pending_.clear();
    pendingFrom_ = 0;
    complete_ = true;
    emit completed();
}
