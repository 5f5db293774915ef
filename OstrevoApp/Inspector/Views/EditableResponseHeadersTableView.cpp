#include "Inspector/Views/EditableResponseHeadersTableView.h"

#include "Inspector/InspectorHelpers.h"
#include "Inspector/Views/ResponseHeadersKeyValueView.h"
#include "Widgets/HeadersKeyValueTableView.h"
#include "Widgets/MonospaceFont.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

EditableResponseHeadersTableView::EditableResponseHeadersTableView(Binding<HttpResponse> response,
                                                                   Binding<QString> statusCodeText,
                                                                   std::optional<quint64> durationMs,
                                                                   QWidget* parent)
    : QScrollArea(parent), response_(std::move(response)), statusCodeText_(std::move(statusCodeText)) {
    setObjectName(QStringLiteral("EditableResponseHeadersTableView"));
    QVBoxLayout* column = HeadersKeyValueTableView::contentColumn(this);
    QWidget* content = widget();

    statusRow_ = new QWidget(content);
    auto* statusLayout = new QHBoxLayout(statusRow_);
    statusLayout->setContentsMargins(16, 12, 16, 8);
    statusLayout->setSpacing(8);
    codeField_ = new QLineEdit(statusRow_);
    codeField_->setObjectName(QStringLiteral("codeField"));
    codeField_->setPlaceholderText(QStringLiteral("Code"));
    codeField_->setFixedWidth(72);
    reason_ = new QLabel(statusRow_);
    reason_->setObjectName(QStringLiteral("reasonPhrase"));
    QFont mono = monospaceFont();
    mono.setPointSize(12);
    // The code reads in the same type as the reason beside it and the header rows below.
    codeField_->setFont(mono);
    reason_->setFont(mono);
    reason_->setForegroundRole(QPalette::PlaceholderText);
    statusLayout->addWidget(codeField_);
    statusLayout->addWidget(reason_, 1);
    column->addWidget(statusRow_);
    connect(codeField_, &QLineEdit::textEdited, this,
            &EditableResponseHeadersTableView::writeStatusCodeField);

    if (durationMs) {
        column->addWidget(ResponseHeadersKeyValueView::durationLine(*durationMs, content));
    }
    column->addWidget(HeadersKeyValueTableView::divider(content));
    column->addWidget(HeadersKeyValueTableView::columnHeaderStrip(content));
    column->addWidget(HeadersKeyValueTableView::divider(content));
    rows_ = new EditableHeaderRows(this, content);
    column->addWidget(rows_);
    column->addStretch(1);
    connect(rows_, &EditableHeaderRows::valueEdited, this, &EditableResponseHeadersTableView::writeValue);
    connect(rows_, &EditableHeaderRows::addRequested, this, &EditableResponseHeadersTableView::addHeader);
    connect(response_.notifier.get(), &BindingNotifier::changed, this,
            &EditableResponseHeadersTableView::refresh);
    connect(statusCodeText_.notifier.get(), &BindingNotifier::changed, this,
            &EditableResponseHeadersTableView::refreshStatus);
    refresh();
}

QString EditableResponseHeadersTableView::readStatusCodeField() const {
    const QString typed = statusCodeText_.get();
    return typed.isEmpty() ? QString::number(response_.get().statusCode) : typed;
}

void EditableResponseHeadersTableView::writeStatusCodeField(const QString& typed) {
    const StatusCodeFieldInput input = parseStatusCodeField(typed);
    statusCodeText_.set(input.kept);
    if (input.code) {
        HttpResponse response = response_.get();
        response.statusCode = *input.code;
        response.statusText = httpReasonPhrase(*input.code);
        response_.set(response);
    }
    refreshStatus();
}

void EditableResponseHeadersTableView::refreshStatus() {
    const HttpResponse response = response_.get();
    const QString shown = readStatusCodeField();
    if (codeField_->text() != shown) {
        const int cursor = codeField_->cursorPosition();
        codeField_->setText(shown);
        codeField_->setCursorPosition(std::min<int>(cursor, int(shown.size())));
    }
    const std::optional<quint16> typed = parseStatusCodeField(statusCodeText_.get()).code;
    reason_->setText(httpReasonPhrase(typed ? *typed : response.statusCode));
    auto* layout = static_cast<QHBoxLayout*>(statusRow_->layout());
    if (dot_) {
        layout->removeWidget(dot_);
        dot_->deleteLater();
    }
    dot_ = ResponseHeadersKeyValueView::statusDot(statusCodeColor(response.statusCode), statusRow_);
    layout->insertWidget(0, dot_, 0, Qt::AlignVCenter);
}

void EditableResponseHeadersTableView::refresh() {
    refreshed_ = true;
    rows_->showRows(sortedResponseHeaders(response_.get().headers));
    refreshStatus();
}

void EditableResponseHeadersTableView::writeValue(const QString& name, const QString& value) {
    HttpResponse response = response_.get();
    response.headers.insert(name, value);
    refreshed_ = false;
    response_.set(response);
    if (!refreshed_) {
        refresh();
    }
}

void EditableResponseHeadersTableView::addHeader() {
    HttpResponse response = response_.get();
    response.headers.insert(nextCustomHeaderName(response.headers), QString());
    refreshed_ = false;
    response_.set(response);
    if (!refreshed_) {
        refresh();
    }
}
