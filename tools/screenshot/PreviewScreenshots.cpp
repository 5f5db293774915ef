// "--previews DIR": each body preview, light and dark.
#include "FakePlatform.h"
#include "ScreenshotModes.h"
#include "ScreenshotSupport.h"

#include "BodyPreview/Appearance.h"
#include "BodyPreview/JsonTreeNode.h"
#include "BodyPreview/Views/ConnectTunnelSslPromptView.h"
#include "BodyPreview/Views/JsonTreeView.h"
#include "BodyPreview/Views/MediaPlayerView.h"
#include "BodyPreview/Views/RequestBodyViewInline.h"
#include "BodyPreview/Views/ResponseBodyViewInline.h"
#include "Certificates/SslMitmRulesManager.h"
#include "Inspector/Views/LineNumberTextContent.h"
#include "Inspector/Views/RequestRawPreviewView.h"
#include "Platform/Scheduler.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <cstdio>
#include <functional>

namespace {

QPalette darkPalette() {
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(30, 31, 34));
    dark.setColor(QPalette::WindowText, QColor(230, 230, 232));
    dark.setColor(QPalette::Base, QColor(24, 25, 28));
    dark.setColor(QPalette::AlternateBase, QColor(38, 39, 43));
    dark.setColor(QPalette::Text, QColor(230, 230, 232));
    dark.setColor(QPalette::Button, QColor(44, 45, 48));
    dark.setColor(QPalette::ButtonText, QColor(230, 230, 232));
    dark.setColor(QPalette::Highlight, QColor(10, 100, 220));
    dark.setColor(QPalette::HighlightedText, Qt::white);
    return dark;
}

bool saveWidget(QWidget& widget, const QString& path, QSize size = QSize(900, 560)) {
    widget.resize(size);
    widget.show();
    settle(400);
    const bool ok = widget.grab().save(path);
    std::printf("%s\n", qPrintable(path));
    return ok;
}

// A 200 answer of the given type, as the inspector hands it to the body view.
ResponseBodyInputs responseInputs(QByteArray body, const QString& type) {
    ResponseBodyInputs in;
    in.response.statusCode = 200;
    in.response.headers = {{"content-type", type}};
    in.response.body = std::move(body);
    in.entryId = "shot";
    in.requestMethod = "GET";
    in.tunnelHost = "api.example.com";
    in.scheme = "http";
    return in;
}

// The JSON, text and raw views, the tree and the expanded view.
void renderTextPreviews(const std::function<QString(const char*)>& path, bool dark) {
    {
        ResponseBodyViewInline view(Platform::Scheduler::standard());
        view.setInputs(responseInputs(kSampleJson, "application/json"));
        saveWidget(view, path("json"));
    }
    {
        // A value wider than the widest line the JSON view lays out: that one line wraps there.
        const QByteArray longValue =
            "{\n  \"blob\": \"" + QByteArray("0123456789abcdef").repeated(200) + "\",\n  \"after\": 1\n}";
        ResponseBodyViewInline view(Platform::Scheduler::standard());
        view.setInputs(responseInputs(longValue, "application/json"));
        saveWidget(view, path("json-long-value"));
        view.openExpandedView();
        saveWidget(*view.expandedView(), path("expanded-long-value"), QSize(1200, 760));
        view.closeExpandedView();
    }
    {
        // The same long values as plain text in a narrow pane: lines wrap within it.
        ResponseBodyViewInline view(Platform::Scheduler::standard());
        view.setInputs(responseInputs(kSampleJson, "text/plain"));
        saveWidget(view, path("text-narrow"), QSize(420, 560));
        LineNumberTextContent raw(QString::fromUtf8(kSampleJson));
        saveWidget(raw, path("raw-narrow"), QSize(420, 560));
        // The request Raw tab: long lines wrap, a selection runs across them.
        HttpRequest request;
        request.method = QStringLiteral("POST");
        request.path = QStringLiteral("/v1/items");
        request.version = QStringLiteral("HTTP/1.1");
        request.headers = {{QStringLiteral("Content-Type"), QStringLiteral("text/plain")}};
        request.body = kSampleJson;
        RequestRawPreviewView requestRaw(request, QStringLiteral("api.example.test"));
        requestRaw.setSelection(20, 140);
        saveWidget(requestRaw, path("request-raw-narrow"), QSize(420, 560));
    }
    {
        auto result = parseJsonTree(QString::fromUtf8(kSampleJson));
        JsonTreeView tree(std::make_shared<JsonTreeNode>(std::get<JsonTreeNode>(std::move(result))), dark);
        saveWidget(tree, path("tree"));
    }
    {
        ResponseBodyViewInline view(Platform::Scheduler::standard());
        view.setInputs(responseInputs(kSampleJson, "application/json"));
        view.openExpandedView();
        view.expandedView()->copyRequested();
        saveWidget(*view.expandedView(), path("expanded"), QSize(1200, 760));
        view.expandedView()->setMode(ExpandedJsonMode::raw);
        saveWidget(*view.expandedView(), path("expanded-raw"), QSize(1200, 760));
        view.expandedView()->setMode(ExpandedJsonMode::tree);
        saveWidget(*view.expandedView(), path("expanded-tree"), QSize(1200, 760));
        view.closeExpandedView();
    }
}

// Image, player, binary, too large, and the tunnel's SSL prompt.
void renderOtherPreviews(const std::function<QString(const char*)>& path) {
    {
        QImage image(640, 400, QImage::Format_RGB32);
        image.fill(QColor(40, 120, 200));
        QPainter painter(&image);
        painter.fillRect(80, 80, 200, 120, QColor(250, 200, 60));
        painter.end();
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        ResponseBodyViewInline view(Platform::Scheduler::standard());
        view.setInputs(responseInputs(png, "application/octet-stream"));
        waitFor([&] { return view.mediaKind().kind != MediaKind::Kind::Unknown; }, 5000);
        saveWidget(view, path("image"));
    }
    {
        MediaPlayerView player(QByteArray(48000, '\0'), QStringLiteral("audio/wav"),
                               Platform::Scheduler::standard(), MediaPlayerBackend::qtPlayers());
        saveWidget(player, path("player"));
        MediaPlayerView small(QByteArray(300, '\0'), QStringLiteral("audio/wav"),
                              Platform::Scheduler::standard(), MediaPlayerBackend::qtPlayers());
        saveWidget(small, path("player-too-small"));
    }
    {
        HttpRequest request;
        request.method = "POST";
        request.body = QByteArray(700, '\x80');
        RequestBodyViewInline view(request, Platform::Scheduler::standard());
        waitFor([&] { return view.isSettled(); }, 5000);
        view.revealHex();
        saveWidget(view, path("binary"));
    }
    {
        ResponseBodyViewInline view(Platform::Scheduler::standard());
        const QByteArray big = "[\"" + QByteArray(70000, 'x') + "\"]";
        view.setInputs(responseInputs(big, "application/json"));
        waitFor([&] { return view.isSettled(); }, 5000);
        saveWidget(view, path("too-large"));
    }
    {
        SslMitmRulesManager rules{testSettings()};
        rules.setMode(SslMitmRulesManager::Mode::includeOnly);
        rules.setPatterns({});
        ConnectTunnelSslPromptView off(QStringLiteral("push.apple.com"), false, rules);
        saveWidget(off, path("tunnel-off"));
        rules.setPatterns({"push.apple.com"});
        ConnectTunnelSslPromptView on(QStringLiteral("push.apple.com"), false, rules);
        saveWidget(on, path("tunnel-on"));
        rules.setPatterns({});
    }
}

int renderPreviews(const QString& folder) {
    QDir().mkpath(folder);
    const QPalette light = QApplication::palette();
    for (const bool dark : {false, true}) {
        QApplication::setPalette(dark ? darkPalette() : light);
        setDarkAppearanceOverride(dark);
        const QString suffix = dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png");
        const auto path = [&](const char* name) {
            return QDir(folder).filePath(QLatin1String(name) + suffix);
        };
        renderTextPreviews(path, dark);
        renderOtherPreviews(path);
    }
    return 0;
}

const ScreenshotMode mode("--previews", &renderPreviews);

} // namespace
