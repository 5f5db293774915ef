#include "BodyPreview/Views/ConnectTunnelSslPromptView.h"

#include "Traffic/HostInterception.h"
#include "Widgets/MonospaceFont.h"
#include "Widgets/PillButton.h"
#include "Widgets/SymbolIcons.h"

#include <QLabel>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

ConnectTunnelSslPromptView::ConnectTunnelSslPromptView(const QString& host, bool isInnerHttpsRow,
                                                       HostInterception& interception, QWidget* parent)
    : QWidget(parent), host_(host), isInnerHttpsRow_(isInnerHttpsRow), interception_(interception) {
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    // A short inspector scrolls the prompt rather than drawing its lines over each other.
    scroller_ = new QScrollArea(this);
    scroller_->setFrameShape(QFrame::NoFrame);
    scroller_->setWidgetResizable(true);
    scroller_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller_->viewport()->setAutoFillBackground(false);
    layout->addWidget(scroller_);
    connect(&interception_, &HostInterception::interceptionChanged, this,
            &ConnectTunnelSslPromptView::rebuild);
    rebuild();
}

QStringList ConnectTunnelSslPromptView::texts() const {
    return texts_;
}

void ConnectTunnelSslPromptView::enableSslProxying() {
    interception_.interceptHost(host_.trimmed());
}

void ConnectTunnelSslPromptView::rebuild() {
    if (content_) {
        scroller_->takeWidget();
        content_->deleteLater();
        content_ = nullptr;
        button_ = nullptr;
        icon_ = nullptr;
    }
    texts_.clear();
    const QString host = host_.trimmed();
    if (host.isEmpty()) {
        state_ = State::Hidden;
        return;
    }
    const bool on = interception_.isIntercepted(host);
    state_ = on ? State::On : State::Off;
    content_ = new QWidget(this);
    auto* column = new QVBoxLayout(content_);
    roomySpacing_ = on ? 14 : 16;
    roomyMargins_ = column->contentsMargins();
    column->setSpacing(roomySpacing_);
    column->addStretch();
    QColor secondary = palette().color(QPalette::Text);
    secondary.setAlphaF(0.6f);
    auto* icon = new QLabel(content_);
    icon->setPixmap(symbolPixmap(on ? QStringLiteral("lock.open.fill") : QStringLiteral("lock.fill"),
                                 secondary, on ? 32 : 36, devicePixelRatioF()));
    icon->setAlignment(Qt::AlignCenter);
    column->addWidget(icon);
    icon_ = icon;
    const auto addText = [&](const QString& text, int kind) {
        auto* label = new QLabel(text, content_);
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        QFont font = label->font();
        if (kind == 0) {
            font.setBold(true);
            font.setPointSizeF(13);
        } else if (kind == 1) {
            font.setPointSizeF(11);
            QPalette pal = label->palette();
            pal.setColor(QPalette::WindowText, secondary);
            label->setPalette(pal);
        } else {
            font = monospaceFont();
            font.setPointSizeF(13);
            label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        }
        label->setFont(font);
        column->addWidget(label);
        texts_.append(text);
    };
    if (on) {
        addText(QStringLiteral("SSL proxying is on for this host"), 0);
        addText(isInnerHttpsRow_
                    ? QStringLiteral(
                          "Decrypted request and response bodies are shown while this domain is in your "
                          "SSL list.")
                    : QStringLiteral(
                          "Trigger a new request to see decrypted HTTPS as separate rows in the list."),
                1);
        addText(host, 2);
    } else {
        addText(isInnerHttpsRow_ ? QStringLiteral("SSL proxying is off for this host")
                                 : QStringLiteral("HTTPS response is encrypted inside this tunnel."),
                0);
        addText(
            isInnerHttpsRow_
                ? QStringLiteral(
                      "Response and body previews are hidden while this domain is not "
                      "decrypted\u2014same as a tunneled HTTPS connection. Enable SSL proxying below "
                      "to inspect new traffic.")
                : QStringLiteral("Enable SSL proxying for this domain to decrypt and inspect JSON or bodies. "
                                 "Everything else stays tunneled."),
            1);
        addText(host, 2);
        button_ = new PillButton(QStringLiteral("Enable SSL proxying for this domain"),
                                 PillButtonStyle::Role::accent, content_);
        // A narrow inspector cuts the title rather than growing to hold it.
        button_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        button_->setDefault(true);
        connect(button_, &QPushButton::clicked, this, &ConnectTunnelSslPromptView::enableSslProxying);
        column->addWidget(button_, 0, Qt::AlignCenter);
        texts_.append(button_->text());
    }
    column->addStretch();
    content_->setAutoFillBackground(false);
    scroller_->setWidget(content_);
    fitHeight();
}

void ConnectTunnelSslPromptView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitHeight();
}

void ConnectTunnelSslPromptView::applyCompact(bool compact) {
    const int margin = compact ? 8 : 24;
    layout()->setContentsMargins(margin, margin, margin, margin);
    icon_->setVisible(!compact);
    content_->layout()->setSpacing(compact ? 6 : roomySpacing_);
    content_->layout()->setContentsMargins(compact ? QMargins() : roomyMargins_);
}

int ConnectTunnelSslPromptView::heightNeeded(bool compact) {
    applyCompact(compact);
    const QMargins margins = layout()->contentsMargins();
    QLayout* column = content_->layout();
    const int width = this->width() - margins.left() - margins.right();
    const int content =
        column->hasHeightForWidth() ? column->totalHeightForWidth(width) : column->totalSizeHint().height();
    return content + margins.top() + margins.bottom();
}

void ConnectTunnelSslPromptView::fitHeight() {
    if (!content_ || !icon_) {
        return;
    }
    applyCompact(heightNeeded(false) > height());
}
