#include "Inspector/Views/EditableRequestHeadersTableView.h"

#include "Inspector/InspectorHelpers.h"
#include "Inspector/Views/EditableHeaderField.h"
#include "Widgets/HeadersKeyValueTableView.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

EditableRequestHeadersTableView::EditableRequestHeadersTableView(Binding<HttpRequest> request,
                                                                 const QString& host, QWidget* parent)
    : QScrollArea(parent), request_(std::move(request)), host_(host) {
    setObjectName(QStringLiteral("EditableRequestHeadersTableView"));
    column_ = HeadersKeyValueTableView::contentColumn(this);
    QWidget* content = widget();
    column_->addWidget(HeadersKeyValueTableView::columnHeaderStrip(content));
    column_->addWidget(HeadersKeyValueTableView::divider(content));
    rows_ = new QWidget(content);
    new QVBoxLayout(rows_);
    rows_->layout()->setContentsMargins(0, 0, 0, 0);
    rows_->layout()->setSpacing(0);
    column_->addWidget(rows_);
    auto* add = new QPushButton(QStringLiteral("Add Header"), content);
    add->setObjectName(QStringLiteral("addHeader"));
    auto* addRow = new QHBoxLayout;
    addRow->setContentsMargins(16, 10, 16, 0);
    addRow->addWidget(add);
    addRow->addStretch(1);
    column_->addLayout(addRow);
    column_->addStretch(1);
    connect(add, &QPushButton::clicked, this, &EditableRequestHeadersTableView::addHeader);
    connect(request_.notifier.get(), &BindingNotifier::changed, this,
            &EditableRequestHeadersTableView::refresh);
    rebuild();
}

QList<HeaderPair> EditableRequestHeadersTableView::displayRows(const HttpRequest& request,
                                                               const QString& host) {
    return curlHeaders(request, host);
}

void EditableRequestHeadersTableView::rebuild() {
    const HttpRequest request = request_.get();
    const QList<HeaderPair> rows = displayRows(request, host_);
    // Rows go later: the field whose edit caused this rebuild is still inside its signal.
    for (QWidget* old : rows_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        old->hide();
        old->setParent(nullptr);
        old->deleteLater();
    }
    fields_.clear();
    shownNames_.clear();
    int position = 0;
    for (const HeaderPair& pair : rows) {
        auto* field = new EditableHeaderField(pair.second, rows_);
        const QString name = pair.first;
        connect(field, &EditableHeaderField::validValueEdited, this,
                [this, name](const QString& value) { writeValue(name, value); });
        fields_.insert(name, field);
        shownNames_ << name;
        rows_->layout()->addWidget(HeadersKeyValueTableView::row(name, field, position++, false, rows_));
    }
}

void EditableRequestHeadersTableView::refresh() {
    const HttpRequest request = request_.get();
    const QList<HeaderPair> rows = displayRows(request, host_);
    QStringList names;
    for (const HeaderPair& pair : rows) {
        names << pair.first;
    }
    if (names != shownNames_) {
        rebuild();
        return;
    }
    for (const HeaderPair& pair : rows) {
        fields_.value(pair.first)->showValue(pair.second);
    }
}

void EditableRequestHeadersTableView::writeValue(const QString& name, const QString& value) {
    HttpRequest request = request_.get();
    request.headers.insert(name, value);
    request_.set(request);
    // An owner that does not signal still gets its rows redrawn (the synthetic Host row gives way).
    refresh();
}

void EditableRequestHeadersTableView::addHeader() {
    HttpRequest request = request_.get();
    request.headers.insert(nextCustomHeaderName(request.headers), QString());
    request_.set(request);
    refresh();
}
