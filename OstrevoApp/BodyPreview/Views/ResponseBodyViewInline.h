#pragma once

#include "BodyPreview/MediaSniffing.h"
#include "Platform/Scheduler.h"
#include "BodyPreview/ResponseBodyPresentation.h"
#include "BodyPreview/Views/ExpandedBodyView.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class IconChip;
class HostInterception;
class SizeCard;

// The preview of one response body: tunnel and interception prompts, image, player, gRPC text, status
// messages, coloured JSON, text, or a card for bodies too large to lay out inline, with copy and expand
// chips. Its state belongs to one exchange: a new entry id starts over, and background results made for an
// earlier body are dropped.
class ResponseBodyViewInline : public QWidget {
    Q_OBJECT

public:
    using MediaClassifier = std::function<MediaKind(const QMap<QString, QString>&, const QByteArray&)>;
    // Bodies at most this large are formatted and measured on the spot; larger ones on the thread pool.
    static constexpr qsizetype inlineWorkLimit = 65536;

    explicit ResponseBodyViewInline(Platform::Scheduler& scheduler, QWidget* parent = nullptr,
                                    HostInterception* interception = nullptr);
    ~ResponseBodyViewInline() override;

    void setInputs(const ResponseBodyInputs& inputs);
    const ResponseBodyInputs& inputs() const { return in_; }
    void setMediaClassifier(MediaClassifier classifier) { classifier_ = std::move(classifier); }

    const ResponseBodyPresentation& presentation() const { return presentation_; }
    // Background work for the current body is done (formatting, measuring, media).
    bool isSettled() const;
    // The body text is formatted and measured; media classification may still run.
    bool isBodyMeasured() const { return !formatting_ && facts_.has_value(); }
    const MediaKind& mediaKind() const { return mediaKind_; }
    bool skeletonVisible() const { return skeletonVisible_; }
    bool isBodyExpanded() const { return expanded_ != nullptr; }
    bool showJsonCopiedToast() const { return toastVisible_; }
    ExpandedBodyView* expandedView() const { return expanded_; }
    QWidget* contentWidget() const { return content_; }
    IconChip* copyButton() const { return copyChip_; }
    IconChip* expandButton() const { return expandChip_; }
    DisplayedBody displayedBody() const;

    void copyFullJson();
    void openExpandedView();
    void closeExpandedView();

signals:
    void presentationChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void rebuildContent();
    void placeOverlay();
    void startClassification();
    void startFormatting();
    void startAnalysis();

    HostInterception* interception_;
    Platform::Scheduler& scheduler_;
    MediaClassifier classifier_;
    ResponseBodyInputs in_;
    bool hasInputs_ = false;
    std::optional<DisplayedBody> formatted_;
    bool formatting_ = false;
    std::optional<ResponseBodyFacts> facts_;
    DisplayedBody analyzedBody_;
    std::optional<QString> grpcText_;
    MediaKind mediaKind_;
    bool classifying_ = false;
    bool skeletonVisible_ = false;
    bool toastVisible_ = false;
    quint64 entryGeneration_ = 0;
    quint64 formatGeneration_ = 0;
    quint64 analysisGeneration_ = 0;
    quint64 classifyGeneration_ = 0;
    ResponseBodyPresentation presentation_;
    bool hasPresentation_ = false;
    QWidget* content_ = nullptr;
    QPointer<SizeCard> card_; // the too-large card, which holds the chips at its trailing end
    IconChip* copyChip_ = nullptr;
    IconChip* expandChip_ = nullptr;
    QLabel* toast_ = nullptr;
    QPointer<ExpandedBodyView> expanded_;
};
