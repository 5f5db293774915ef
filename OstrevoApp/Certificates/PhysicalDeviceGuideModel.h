#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class CaTrustEvents;
class CertificateDownloadServer;
namespace Platform {
class FileDialogs;
}

// What the iPhone and Android setup sheets show and do: the download server's start when the sheet shows
// or the proxy starts, the status line, the proxy rows and the fallbacks. Main thread.
class PhysicalDeviceGuideModel : public QObject {
    Q_OBJECT

public:
    enum class Device { iPhone, android };
    struct Sources {
        std::function<std::optional<QString>()> caCertificate;
        std::function<bool()> isRunning;
        std::function<QString()> proxyHost;
        std::function<quint16()> port;
    };

    // A phone's download and a saved DER file are announced through events; the fallbacks save through
    // dialogs.
    PhysicalDeviceGuideModel(Device device, Sources sources, CaTrustEvents& events,
                             Platform::FileDialogs& dialogs, QObject* parent = nullptr);
    ~PhysicalDeviceGuideModel() override;

    Device device() const { return device_; }
    CertificateDownloadServer& service() const { return *service_; }

    std::optional<QString> caCertificate() const { return sources_.caCertificate(); }
    std::optional<QUrl> setupURL() const;
    // The CA's SHA-256 as colon-separated upper-case hex, to compare on the phone (the link is plain HTTP).
    std::optional<QString> caFingerprint() const;
    // The status line under the QR row, or none while it would only repeat the ready message.
    std::optional<QString> statusLine() const;
    const std::optional<QString>& shareStatus() const { return shareStatus_; }
    bool hasUsableLanHost() const;
    QString hostRowValue() const;
    QString portText() const;
    bool showFallback() const { return showFallback_; }

    void appeared();
    void disappeared();
    void runningChanged(bool running);
    void startQuickSetup();
    void toggleFallback();

    // iPhone fallbacks.
    void shareViaAirDrop();
    void exportPEM();
    // Android fallback.
    void saveDER();

    static void copyText(const QString& text);
    static void openLink(const QUrl& url);

signals:
    void changed();

private:
    Device device_;
    Sources sources_;
    CaTrustEvents& events_;
    Platform::FileDialogs& dialogs_;
    std::unique_ptr<CertificateDownloadServer> service_;
    std::optional<QString> shareStatus_;
    bool didAutoStart_ = false;
    bool showFallback_ = false;
};
