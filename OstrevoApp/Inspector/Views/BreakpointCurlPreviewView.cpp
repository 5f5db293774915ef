#include "Inspector/Views/BreakpointCurlPreviewView.h"

#include "Traffic/CurlCommand.h"

#include <QFontDatabase>
#include <QLabel>

BreakpointCurlPreviewView::BreakpointCurlPreviewView(Binding<HttpRequest> request, const QString& host,
                                                     const QString& scheme, QWidget* parent)
    : QScrollArea(parent), request_(std::move(request)), host_(host), scheme_(scheme),
      label_(new QLabel(this)) {
    setObjectName(QStringLiteral("BreakpointCurlPreviewView"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(12);
    label_->setObjectName(QStringLiteral("curlCommand"));
    label_->setFont(font);
    label_->setTextFormat(Qt::PlainText);
    label_->setWordWrap(true);
    label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label_->setMargin(16);
    label_->setBackgroundRole(QPalette::Base);
    label_->setAutoFillBackground(true);
    setWidget(label_);
    connect(request_.notifier.get(), &BindingNotifier::changed, this, &BreakpointCurlPreviewView::refresh);
    refresh();
}

QString BreakpointCurlPreviewView::command() const {
    return label_->text();
}

void BreakpointCurlPreviewView::refresh() {
    label_->setText(curlCommand(request_.get(), host_, scheme_));
}
