#include "BodyPreview/Views/ResponseBodyViewInline.h"

#include "BodyPreview/Appearance.h"
#include "BodyPreview/BodyFormatter.h"
#include "BodyPreview/GrpcBodyText.h"
#include "BodyPreview/MediaFormatting.h"
#include "BodyPreview/Views/ConnectTunnelSslPromptView.h"
#include "BodyPreview/Views/IconChip.h"
#include "BodyPreview/Views/ImagePreview.h"
#include "BodyPreview/Views/JSONSyntaxHighlighter.h"
#include "BodyPreview/Views/MediaPlayerView.h"
#include "BodyPreview/Views/SizeCard.h"
#include "Platform/MainThread.h"
#include "Traffic/HostInterception.h"
#include "Widgets/SelectableMonospacedTextBlock.h"
#include "Widgets/SheetBackdrop.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace {

struct ClassificationKey {
    QString entryId;
    qsizetype size;
    quint16 status;
};

} // namespace

ResponseBodyViewInline::ResponseBodyViewInline(Platform::Scheduler& scheduler, QWidget* parent,
                                               HostInterception* interception)
    : QWidget(parent), interception_(interception), scheduler_(scheduler),
      classifier_(&classifyResponseMedia) {
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    copyChip_ = new IconChip(QStringLiteral("doc.on.doc"), QStringLiteral("Copy full JSON"), this);
    expandChip_ = new IconChip(QStringLiteral("arrow.up.left.and.arrow.down.right"),
                               QStringLiteral("Expand body to fullscreen"), this);
    connect(copyChip_, &QToolButton::clicked, this, &ResponseBodyViewInline::copyFullJson);
    connect(expandChip_, &QToolButton::clicked, this, &ResponseBodyViewInline::openExpandedView);
    toast_ = new QLabel(QStringLiteral("JSON copied"), this);
    toast_->setStyleSheet(QStringLiteral(
        "QLabel { color: white; background: rgba(0,0,0,194); border-radius: 10px; padding: 5px 9px; "
        "font-size: 11pt; font-weight: 600; }"));
    toast_->hide();
    copyChip_->hide();
    expandChip_->hide();
    if (interception_) {
        connect(interception_, &HostInterception::interceptionChanged, this,
                &ResponseBodyViewInline::refresh);
    }
}

ResponseBodyViewInline::~ResponseBodyViewInline() {
    if (expanded_) {
        delete expanded_;
    }
}

DisplayedBody ResponseBodyViewInline::displayedBody() const {
    return ResponseBodyRules::displayedBody(in_, formatted_);
}

bool ResponseBodyViewInline::isSettled() const {
    return !formatting_ && facts_.has_value() && !classifying_;
}

void ResponseBodyViewInline::setInputs(const ResponseBodyInputs& inputs) {
    const bool entryChanged = !hasInputs_ || inputs.entryId != in_.entryId;
    const bool bodyChanged = !hasInputs_ || entryChanged || inputs.response.body != in_.response.body ||
                             inputs.response.headers != in_.response.headers ||
                             inputs.response.statusCode != in_.response.statusCode;
    const bool keyChanged = entryChanged || inputs.response.body.size() != in_.response.body.size() ||
                            inputs.response.statusCode != in_.response.statusCode;
    const bool decodedArrived = hasInputs_ && !in_.decoded && inputs.decoded;
    in_ = inputs;
    hasInputs_ = true;
    if (entryChanged) {
        // Nothing of the previous exchange carries over: its media kind, its indicator timer, its results.
        mediaKind_ = MediaKind{};
        skeletonVisible_ = false;
        const quint64 generation = ++entryGeneration_;
        if (in_.isDecodingBody && !in_.decoded) {
            scheduler_.after(80, this, [this, generation] {
                if (generation == entryGeneration_ && !in_.decoded) {
                    skeletonVisible_ = true;
                    refresh();
                }
            });
        }
    }
    if (decodedArrived) {
        skeletonVisible_ = false;
    }
    if (bodyChanged) {
        grpcText_ = decodeGrpcText(in_.response.headers, in_.response.body);
        ++formatGeneration_;
        formatted_.reset();
        formatting_ = false;
    }
    // The local formatter is only the fallback for a caller that decoded nothing.
    if (!in_.decoded && !in_.isDecodingBody && !formatted_ && !formatting_) {
        startFormatting();
    }
    if (keyChanged) {
        startClassification();
    }
    startAnalysis();
    refresh();
}

void ResponseBodyViewInline::startFormatting() {
    const quint64 generation = ++formatGeneration_;
    formatted_.reset();
    formatting_ = false;
    if (in_.response.body.size() <= inlineWorkLimit) {
        const FormattedBody f =
            formatBodyForDisplay(in_.response.body, in_.response.headers, in_.response.statusCode);
        formatted_ = DisplayedBody{f.text, f.isJson, f.isBinary};
        return;
    }
    formatting_ = true;
    // The measures are taken in the same background turn: a second trip through a busy pool would hold the
    // first paint back again.
    struct Measured {
        DisplayedBody body;
        ResponseBodyFacts facts;
    };
    const QByteArray body = in_.response.body;
    const QMap<QString, QString> headers = in_.response.headers;
    const int status = in_.response.statusCode;
    Platform::runThenOnMain<Measured>(
        this,
        [body, headers, status] {
            const FormattedBody f = formatBodyForDisplay(body, headers, status);
            Measured m{DisplayedBody{f.text, f.isJson, f.isBinary}, {}};
            m.facts = ResponseBodyRules::analyze(m.body);
            return m;
        },
        [this, generation](Measured m) {
            if (generation != formatGeneration_) {
                return;
            }
            formatting_ = false;
            formatted_ = m.body;
            if (!in_.decoded && !in_.isDecodingBody) {
                ++analysisGeneration_;
                analyzedBody_ = std::move(m.body);
                facts_ = std::move(m.facts);
            }
            startAnalysis();
            refresh();
        });
}

void ResponseBodyViewInline::startAnalysis() {
    if (formatting_ && !in_.decoded && !in_.isDecodingBody) {
        facts_.reset();
        return;
    }
    const DisplayedBody body = displayedBody();
    if (facts_ && body == analyzedBody_) {
        return;
    }
    analyzedBody_ = body;
    const quint64 generation = ++analysisGeneration_;
    if (body.text.size() <= inlineWorkLimit) {
        facts_ = ResponseBodyRules::analyze(body);
        return;
    }
    facts_.reset();
    Platform::runThenOnMain<ResponseBodyFacts>(
        this, [body] { return ResponseBodyRules::analyze(body); },
        [this, generation](ResponseBodyFacts facts) {
            if (generation != analysisGeneration_) {
                return;
            }
            facts_ = std::move(facts);
            refresh();
        });
}

void ResponseBodyViewInline::startClassification() {
    const quint64 generation = ++classifyGeneration_;
    classifying_ = true;
    const QMap<QString, QString> headers = in_.response.headers;
    const QByteArray body = in_.response.body;
    const MediaClassifier classify = classifier_;
    classifyMediaAsync(
        [headers, body, classify] { return body.isEmpty() ? MediaKind::none() : classify(headers, body); },
        this,
        [this, generation](const MediaKind& kind) {
            // A result for another exchange or an earlier body of this one is stale.
            if (generation != classifyGeneration_) {
                return;
            }
            classifying_ = false;
            mediaKind_ = kind;
            refresh();
        });
}

void ResponseBodyViewInline::refresh() {
    if (!hasInputs_) {
        return;
    }
    const auto ssl = [this](const QString& host) {
        return interception_ && interception_->isIntercepted(host);
    };
    ResponseBodyPresentation next;
    const DisplayedBody body = displayedBody();
    if (!facts_ || (formatting_ && !in_.decoded && !in_.isDecodingBody)) {
        // Still measuring a large body: a plain background until the answer is in.
        next.branch = ResponseBodyBranch::DecodingBlank;
        if (ResponseBodyRules::isConnectTunnelRow(in_)) {
            next.branch = ResponseBodyBranch::TunnelPrompt;
        } else if (ResponseBodyRules::needsSslPrompt(in_, ssl)) {
            next.branch = ResponseBodyBranch::InnerHttpsPrompt;
        }
    } else {
        next = ResponseBodyRules::choose(in_, body, *facts_, mediaKind_, grpcText_, skeletonVisible_, ssl);
    }
    const bool changed = !hasPresentation_ || next.branch != presentation_.branch ||
                         next.text != presentation_.text || next.cardSubtitle != presentation_.cardSubtitle;
    presentation_ = next;
    hasPresentation_ = true;
    if (changed) {
        rebuildContent();
    }
    copyChip_->setVisible(presentation_.showCopyButton);
    expandChip_->setVisible(presentation_.showExpandButton);
    placeOverlay();
    emit presentationChanged();
}

void ResponseBodyViewInline::rebuildContent() {
    if (content_) {
        layout()->removeWidget(content_);
        content_->hide();
        content_->deleteLater();
        content_ = nullptr;
    }
    using B = ResponseBodyBranch;
    const bool dark = isDarkAppearance();
    QWidget* w = nullptr;
    switch (presentation_.branch) {
    case B::TunnelPrompt:
    case B::InnerHttpsPrompt:
        // Only a captured exchange has a host to offer interception for; without the question, nothing.
        w = interception_
                ? new ConnectTunnelSslPromptView(in_.tunnelHost, presentation_.branch == B::InnerHttpsPrompt,
                                                 *interception_, this)
                : new QWidget(this);
        break;
    case B::ImagePreview: {
        QStringList warnings;
        if (mediaKind_.mismatch) {
            warnings.append(QStringLiteral("Content-Type mismatch: server sent \"%1\" but body is an image.")
                                .arg(contentBaseType(in_.response.headers)));
        }
        w = new ImagePreview(mediaKind_.thumbnail,
                             {ImagePreview::sizeLine(in_.response.body.size(), mediaKind_.originalSize)},
                             warnings, this);
        break;
    }
    case B::MediaPlayer:
        w = new MediaPlayerView(in_.response.body, presentation_.text, scheduler_,
                                MediaPlayerBackend::qtPlayers(), this);
        break;
    case B::DecodingIndicator: {
        auto* label = new QLabel(presentation_.text, this);
        label->setAlignment(Qt::AlignCenter);
        QFont font = label->font();
        font.setPointSizeF(11);
        label->setFont(font);
        w = label;
        break;
    }
    case B::DecodingBlank:
        w = new QWidget(this);
        break;
    case B::StatusMessage: {
        auto* label = new QLabel(presentation_.text, this);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setContentsMargins(16, 16, 16, 16);
        QFont font = label->font();
        font.setBold(true);
        font.setPointSizeF(13);
        label->setFont(font);
        w = label;
        break;
    }
    case B::BinaryText:
        // Hex dump rows keep offset, bytes and characters on one line; a narrow pane scrolls sideways.
        w = selectableMonospacedTextBlock(presentation_.text, this);
        static_cast<QPlainTextEdit*>(w)->setLineWrapMode(QPlainTextEdit::NoWrap);
        break;
    case B::GrpcText:
    case B::Text:
        w = selectableMonospacedTextBlock(presentation_.text, this);
        break;
    case B::Json:
        w = new JSONSyntaxHighlighter(presentation_.text, dark, scheduler_, this);
        break;
    case B::TooLargeJson:
    case B::TooLargePlainText: {
        auto* page = new QWidget(this);
        auto* column = new QVBoxLayout(page);
        column->setContentsMargins(12, 12, 12, 12);
        auto* card = new SizeCard(presentation_.cardSymbol, presentation_.cardTitle,
                                  presentation_.cardSubtitle, QStringLiteral("View Full"),
                                  QStringLiteral("arrow.up.left.and.arrow.down.right"), page);
        connect(card, &SizeCard::buttonClicked, this, &ResponseBodyViewInline::openExpandedView);
        card->installEventFilter(this);
        card_ = card;
        column->addWidget(card);
        column->addStretch();
        w = page;
        break;
    }
    }
    content_ = w;
    layout()->addWidget(content_);
    copyChip_->raise();
    expandChip_->raise();
    toast_->raise();
}

void ResponseBodyViewInline::placeOverlay() {
    // Over a card the chips sit inside it, after its button and level with it; elsewhere they float
    // at the view's top trailing corner.
    int chipsWidth = 0;
    for (IconChip* chip : {expandChip_, copyChip_}) {
        if (chip->isVisibleTo(this)) {
            chipsWidth += chip->width() + 8;
        }
    }
    const bool inCard = card_ && card_->isVisibleTo(this);
    if (inCard) {
        card_->setTrailingInset(chipsWidth);
    }
    const QRect cardRect = inCard ? QRect(card_->mapTo(this, QPoint(0, 0)), card_->size()) : QRect();
    int x = inCard ? cardRect.right() + 1 - SizeCard::padding : width() - 10;
    const int buttonMiddle =
        inCard ? card_->button()->mapTo(this, QPoint(0, card_->button()->height() / 2)).y() : 0;
    for (IconChip* chip : {expandChip_, copyChip_}) {
        if (chip->isVisibleTo(this)) {
            x -= chip->width();
            chip->move(x, inCard ? buttonMiddle - chip->height() / 2 : 10);
            x -= 8;
        }
    }
    toast_->adjustSize();
    toast_->move(width() - 10 - toast_->width(), 50);
}

void ResponseBodyViewInline::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeOverlay();
}

bool ResponseBodyViewInline::eventFilter(QObject* watched, QEvent* event) {
    // The type first: a card being destroyed still reports here, and is no longer a card to compare with.
    if ((event->type() == QEvent::Move || event->type() == QEvent::Resize) && watched == card_) {
        placeOverlay();
    }
    return QWidget::eventFilter(watched, event);
}

void ResponseBodyViewInline::copyFullJson() {
    QClipboard* clipboard = QApplication::clipboard();
    clipboard->clear();
    clipboard->setText(displayedBody().text);
    toastVisible_ = true;
    toast_->show();
    toast_->raise();
    if (expanded_) {
        expanded_->setToastVisible(true);
    }
    // Each copy schedules its own hide, so the earliest pending one ends the confirmation.
    scheduler_.after(1250, this, [this] {
        toastVisible_ = false;
        toast_->hide();
        if (expanded_) {
            expanded_->setToastVisible(false);
        }
    });
}

void ResponseBodyViewInline::openExpandedView() {
    if (expanded_) {
        return;
    }
    const auto ssl = [this](const QString& host) {
        return interception_ && interception_->isIntercepted(host);
    };
    ExpandedBodyContent content;
    content.body = displayedBody();
    content.hasCopyableJson = ResponseBodyRules::hasCopyableJson(in_, content.body, ssl);
    content.cleanedText = facts_ ? facts_->cleaned : QString();
    content.inlinePresentation = presentation_;
    content.cutNotice = cutBodyNotice(in_.response.body, in_.response.cutBodySize, std::nullopt);
    expanded_ = new ExpandedBodyView(std::move(content), isDarkAppearance(), scheduler_, window());
    expanded_->setToastVisible(toastVisible_);
    connect(expanded_, &ExpandedBodyView::copyRequested, this, &ResponseBodyViewInline::copyFullJson);
    connect(expanded_, &QDialog::finished, this, [this] {
        // Closing by any means ends the presentation: the next one starts in Pretty without a tree.
        if (expanded_) {
            expanded_->deleteLater();
            expanded_ = nullptr;
        }
    });
    SheetBackdrop::present(expanded_);
}

void ResponseBodyViewInline::closeExpandedView() {
    if (expanded_) {
        expanded_->reject();
    }
}
