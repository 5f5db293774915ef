#include "BodyPreview/Views/RequestBodyViewInline.h"

#include "Widgets/MonospaceFont.h"
#include "Widgets/SelectableMonospacedTextBlock.h"
#include "BodyPreview/Appearance.h"
#include "BodyPreview/GrpcBodyText.h"
#include "BodyPreview/Views/ImagePreview.h"
#include "BodyPreview/Views/JSONSyntaxHighlighter.h"
#include "BodyPreview/Views/MediaPlayerView.h"
#include "BodyPreview/Views/SizeCard.h"
#include "Platform/MainThread.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {
// Bodies up to this size are decoded and measured on the spot.
constexpr qsizetype inlineWorkLimit = 65536;
} // namespace

RequestBodyViewInline::RequestBodyViewInline(const HttpRequest& request, Platform::Scheduler& scheduler,
                                             QWidget* parent)
    : QWidget(parent), request_(request), scheduler_(scheduler) {
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    bodySizeTask();
}

void RequestBodyViewInline::setRequest(const HttpRequest& request) {
    const bool sizeChanged = request.body.size() != request_.body.size();
    const bool bodyChanged = request.body != request_.body || request.headers != request_.headers;
    request_ = request;
    if (sizeChanged) {
        bodySizeTask();
    } else if (bodyChanged) {
        analyzeInBackground(++generation_);
        refresh();
    }
}

// The analysis is dropped at once; a later one started meanwhile wins over this one.
void RequestBodyViewInline::analyzeInBackground(quint64 generation) {
    analysis_.reset();
    const HttpRequest request = request_;
    Platform::runThenOnMain<RequestBodyAnalysis>(
        this, [request] { return RequestBodyRules::analyze(request); },
        [this, generation](RequestBodyAnalysis a) {
            if (generation == generation_) {
                analysis_ = std::move(a);
                refresh();
            }
        });
}

// Runs when the view is made and whenever the body's byte count changes.
void RequestBodyViewInline::bodySizeTask() {
    hexVisible_ = false;
    largeTextVisible_ = false;
    const quint64 generation = ++generation_;
    const HttpRequest request = request_;
    if (request.body.size() <= inlineWorkLimit) {
        analysis_ = RequestBodyRules::analyze(request);
    } else {
        analyzeInBackground(generation);
    }
    classifying_ = false;
    if (!request.body.isEmpty() && !(analysis_ && analysis_->hasText)) {
        classifying_ = true;
        classifyMediaAsync([request] { return classifyRequestMedia(request.headers, request.body); }, this,
                           [this, generation](const MediaKind& kind) {
                               if (generation != generation_) {
                                   return;
                               }
                               classifying_ = false;
                               mediaKind_ = kind;
                               refresh();
                           });
    }
    refresh();
}

void RequestBodyViewInline::revealHex() {
    hexVisible_ = true;
    refresh();
    rebuild();
}

void RequestBodyViewInline::revealLargeText() {
    largeTextVisible_ = true;
    refresh();
}

void RequestBodyViewInline::refresh() {
    RequestBodyPresentation next;
    if (!analysis_) {
        next.branch = RequestBodyBranch::Empty;
    } else {
        next = RequestBodyRules::choose(request_, decodeGrpcText(request_.headers, request_.body), *analysis_,
                                        mediaKind_, largeTextVisible_);
    }
    const bool changed = next.branch != presentation_.branch || next.text != presentation_.text ||
                         !content_ || next.cardSubtitle != presentation_.cardSubtitle;
    presentation_ = next;
    if (changed) {
        rebuild();
    }
    emit presentationChanged();
}

void RequestBodyViewInline::rebuild() {
    if (content_) {
        layout()->removeWidget(content_);
        content_->hide();
        content_->deleteLater();
        content_ = nullptr;
    }
    hexText_.clear();
    using B = RequestBodyBranch;
    QWidget* w = nullptr;
    switch (presentation_.branch) {
    case B::GrpcText:
    case B::Text:
        w = selectableMonospacedTextBlock(presentation_.text, this);
        break;
    case B::Json: {
        auto* editor = new JSONSyntaxHighlighter(presentation_.text, isDarkAppearance(), scheduler_, this);
        editor->setMinimumHeight(120);
        w = editor;
        break;
    }
    case B::LargeJson:
    case B::LargeText: {
        auto* page = new QWidget(this);
        auto* column = new QVBoxLayout(page);
        column->setContentsMargins(12, 12, 12, 12);
        auto* card =
            new SizeCard(presentation_.cardSymbol, presentation_.cardTitle, presentation_.cardSubtitle,
                         QStringLiteral("Reveal Content"), QStringLiteral("chevron.down.circle"), page);
        connect(card, &SizeCard::buttonClicked, this, &RequestBodyViewInline::revealLargeText);
        column->addWidget(card);
        column->addStretch();
        w = page;
        break;
    }
    case B::Image:
        w = new ImagePreview(mediaKind_.thumbnail,
                             {ImagePreview::sizeLine(request_.body.size(), mediaKind_.originalSize)}, {},
                             this);
        break;
    case B::MediaPlayer:
        w = new MediaPlayerView(request_.body, presentation_.text, scheduler_,
                                MediaPlayerBackend::qtPlayers(), this);
        break;
    case B::Binary: {
        auto* scroll = new QScrollArea(this);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        auto* page = new QWidget;
        page->setAutoFillBackground(true);
        page->setBackgroundRole(QPalette::Base);
        auto* column = new QVBoxLayout(page);
        column->setContentsMargins(12, 12, 12, 12);
        column->setSpacing(16);
        auto* card =
            new SizeCard(QStringLiteral("doc.binary"), QStringLiteral("Binary data"), presentation_.text,
                         QStringLiteral("View Hex"), QStringLiteral("chevron.down.circle"), page);
        card->button()->setVisible(!hexVisible_);
        connect(card, &SizeCard::buttonClicked, this, &RequestBodyViewInline::revealHex);
        column->addWidget(card);
        if (hexVisible_) {
            hexText_ = RequestBodyRules::hexPreview(request_.body);
            auto* hex = new QLabel(hexText_, page);
            QFont font = monospaceFont();
            font.setPointSizeF(12);
            hex->setFont(font);
            hex->setWordWrap(true);
            hex->setTextInteractionFlags(Qt::TextSelectableByMouse);
            hex->setContentsMargins(16, 16, 16, 16);
            column->addWidget(hex);
        }
        column->addStretch();
        scroll->setWidget(page);
        w = scroll;
        break;
    }
    case B::Empty:
        w = new QWidget(this);
        break;
    }
    content_ = w;
    layout()->addWidget(content_);
}
