#pragma once

#include "BodyPreview/MediaSniffing.h"
#include "Platform/Scheduler.h"
#include "BodyPreview/RequestBodyPresentation.h"
#include "Traffic/TrafficEntry.h"

#include <QWidget>

#include <optional>

class QPushButton;

// The read-only preview of a captured request body: gRPC text, coloured JSON, text (held back behind
// "Reveal Content" when large), an image, a player, or the binary card with "View Hex".
class RequestBodyViewInline : public QWidget {
    Q_OBJECT

public:
    RequestBodyViewInline(const HttpRequest& request, Platform::Scheduler& scheduler,
                          QWidget* parent = nullptr);

    // A new request for the same view: the reveal flags reset when the body size changes.
    void setRequest(const HttpRequest& request);

    bool hexVisible() const { return hexVisible_; }
    bool largeTextVisible() const { return largeTextVisible_; }
    const MediaKind& mediaKind() const { return mediaKind_; }
    const RequestBodyPresentation& presentation() const { return presentation_; }
    bool isSettled() const { return analysis_.has_value() && !classifying_; }
    QWidget* contentWidget() const { return content_; }
    // The hex text shown under the binary card, when open.
    QString hexText() const { return hexText_; }

    void revealHex();
    void revealLargeText();

signals:
    void presentationChanged();

private:
    void bodySizeTask();
    void analyzeInBackground(quint64 generation);
    void refresh();
    void rebuild();

    HttpRequest request_;
    Platform::Scheduler& scheduler_;
    bool hexVisible_ = false;
    bool largeTextVisible_ = false;
    MediaKind mediaKind_;
    bool classifying_ = false;
    std::optional<RequestBodyAnalysis> analysis_;
    quint64 generation_ = 0;
    RequestBodyPresentation presentation_;
    QString hexText_;
    QWidget* content_ = nullptr;
};
