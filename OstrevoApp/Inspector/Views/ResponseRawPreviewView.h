#pragma once

#include "Inspector/RawPreviewText.h"
#include "Traffic/TrafficEntry.h"

#include <QWidget>
#include <optional>

class HostInterception;
class QStackedLayout;

// The response Raw tab: the interception prompt for a CONNECT tunnel or an undecrypted HTTPS exchange,
// else the raw text. A large body without its decoded form shows the status line and headers while the
// inspector decodes it off the main thread.
class ResponseRawPreviewView : public QWidget {
    Q_OBJECT

public:
    static constexpr qsizetype kInlineFormatLimit = 1024 * 1024;

    ResponseRawPreviewView(const HttpResponse& response, const std::optional<ShownBody>& decoded,
                           const QString& requestMethod, const QString& tunnelHost, const QString& scheme,
                           HostInterception* interception, QWidget* parent = nullptr);

    // The text shown, or empty while the prompt stands.
    QString shownText() const { return shownText_; }
    bool showsPrompt() const { return showsPrompt_; }

private:
    void rebuild();

    HttpResponse response_;
    std::optional<ShownBody> decoded_;
    QString requestMethod_;
    QString tunnelHost_;
    QString scheme_;
    HostInterception* interception_;
    QWidget* content_ = nullptr;
    QString shownText_;
    bool showsPrompt_ = false;
};
