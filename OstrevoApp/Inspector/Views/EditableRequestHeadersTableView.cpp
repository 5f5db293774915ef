#include "Inspector/Views/EditableRequestHeadersTableView.h"

#include "Inspector/InspectorHelpers.h"
#include "Widgets/HeadersKeyValueTableView.h"

#include <QVBoxLayout>

EditableRequestHeadersTableView::EditableRequestHeadersTableView(Binding<HttpRequest> request,
                                                                 const QString& host, QWidget* parent)
    : QScrollArea(parent), request_(std::move(request)), host_(host) {
    setObjectName(QStringLiteral("EditableRequestHeadersTableView"));
    QVBoxLayout* column = HeadersKeyValueTableView::contentColumn(this);
    QWidget* content = widget();
    column->addWidget(HeadersKeyValueTableView::columnHeaderStrip(content));
    column->addWidget(HeadersKeyValueTableView::divider(content));
    rows_ = new EditableHeaderRows(this, content);
    column->addWidget(rows_);
    column->addStretch(1);
    connect(rows_, &EditableHeaderRows::valueEdited, this, &EditableRequestHeadersTableView::writeValue);
    connect(rows_, &EditableHeaderRows::addRequested, this, &EditableRequestHeadersTableView::addHeader);
    connect(request_.notifier.get(), &BindingNotifier::changed, this,
            &EditableRequestHeadersTableView::refresh);
    refresh();
}

QList<HeaderPair> EditableRequestHeadersTableView::displayRows(const HttpRequest& request,
                                                               const QString& host) {
    return curlHeaders(request, host);
}

void EditableRequestHeadersTableView::refresh() {
    refreshed_ = true;
    rows_->showRows(displayRows(request_.get(), host_));
}

void EditableRequestHeadersTableView::writeValue(const QString& name, const QString& value) {
    HttpRequest request = request_.get();
    request.headers.insert(name, value);
    refreshed_ = false;
    request_.set(request);
    // An owner that does not signal still gets its rows redrawn (the synthetic Host row gives way).
    if (!refreshed_) {
        refresh();
    }
}

void EditableRequestHeadersTableView::addHeader() {
    HttpRequest request = request_.get();
    request.headers.insert(nextCustomHeaderName(request.headers), QString());
    refreshed_ = false;
    request_.set(request);
    if (!refreshed_) {
        refresh();
    }
}
