#include "Inspector/Views/ResponseRawPreviewView.h"

#include "Inspector/Views/LineNumberTextContent.h"
#include "Traffic/HostInterception.h"
#include "Widgets/PillButton.h"
#include "Widgets/TypeScale.h"

#include <QLabel>
#include <QVBoxLayout>

ResponseRawPreviewView::ResponseRawPreviewView(const HttpResponse& response,
                                               const std::optional<ShownBody>& decoded,
                                               const QString& requestMethod, const QString& tunnelHost,
                                               const QString& scheme, HostInterception* interception,
                                               QWidget* parent)
    : QWidget(parent), response_(response), decoded_(decoded), requestMethod_(requestMethod),
      tunnelHost_(tunnelHost), scheme_(scheme), interception_(interception) {
    setObjectName(QStringLiteral("ResponseRawPreviewView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (interception_) {
        connect(interception_, &HostInterception::interceptionChanged, this,
                &ResponseRawPreviewView::rebuild);
    }
    rebuild();
}

void ResponseRawPreviewView::rebuild() {
    if (content_) {
        content_->hide();
        content_->deleteLater();
    }
    const QString host = tunnelHost_.trimmed();
    const bool tunnel = isConnectTunnelRow(requestMethod_, response_.statusCode, tunnelHost_);
    const bool prompt = tunnel || needsSslPrompt(scheme_, requestMethod_, tunnelHost_,
                                                 interception_ && interception_->isIntercepted(host));
    showsPrompt_ = prompt;
    if (prompt) {
        shownText_.clear();
        auto* box = new QWidget(this);
        box->setObjectName(QStringLiteral("sslPrompt"));
        auto* column = new QVBoxLayout(box);
        column->addStretch(1);
        auto* label =
            new QLabel(QStringLiteral("HTTPS traffic to %1 is not decrypted.").arg(tunnelHost_), box);
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        label->setFont(TypeScale::font(TypeScale::Role::body));
        column->addWidget(label);
        if (interception_) {
            auto* enable = new PillButton(QStringLiteral("Enable SSL Proxying for this host"),
                                          PillButtonStyle::Role::accent, box);
            // A narrow pane cuts the title rather than growing to hold it.
            enable->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
            connect(enable, &QPushButton::clicked, this,
                    [this, host] { interception_->interceptHost(host); });
            column->addWidget(enable, 0, Qt::AlignHCenter);
        }
        column->addStretch(1);
        content_ = box;
    } else {
        // Formatting a large body here would stall the window; the pane decodes it off the main thread.
        const bool waitForDecoding = !decoded_ && response_.body.size() > kInlineFormatLimit;
        shownText_ = waitForDecoding ? responseRawHead(response_) : responseRawText(response_, decoded_);
        content_ = new LineNumberTextContent(shownText_, this);
    }
    layout()->addWidget(content_);
}
