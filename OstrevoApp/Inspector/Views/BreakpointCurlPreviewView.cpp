#include "Inspector/Views/BreakpointCurlPreviewView.h"

#include "Inspector/Views/RequestCurlTabView.h"
#include "Traffic/CurlCommand.h"

#include <QLabel>

BreakpointCurlPreviewView::BreakpointCurlPreviewView(Binding<HttpRequest> request, const QString& host,
                                                     const QString& scheme, QWidget* parent)
    : QScrollArea(parent), request_(std::move(request)), host_(host), scheme_(scheme) {
    setObjectName(QStringLiteral("BreakpointCurlPreviewView"));
    label_ = RequestCurlTabView::showCommandIn(this);
    connect(request_.notifier.get(), &BindingNotifier::changed, this, &BreakpointCurlPreviewView::refresh);
    refresh();
}

QString BreakpointCurlPreviewView::command() const {
    return label_->text();
}

void BreakpointCurlPreviewView::refresh() {
    label_->setText(curlCommand(request_.get(), host_, scheme_));
}
