#include "Certificates/PhysicalDeviceGuideModel.h"

#include "BodyPreview/PemCertificates.h"
#include "Certificates/AndroidCertificateSetupService.h"
#include "Certificates/CaTrustProbes.h"
#include "Certificates/IOSCertificateSetupService.h"
#include "Certificates/LanHost.h"
#include "Platform/FileDialogs.h"
#include "Platform/PlatformTexts.h"
#include "Platform/RuleFile.h"
#include "Platform/SaveFailures.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>

namespace {

std::unique_ptr<CertificateDownloadServer> makeService(PhysicalDeviceGuideModel::Device device,
                                                       CaTrustEvents& events) {
    if (device == PhysicalDeviceGuideModel::Device::iPhone) {
        return std::make_unique<IOSCertificateSetupService>(events);
    }
    return std::make_unique<AndroidCertificateSetupService>(events);
}

} // namespace

PhysicalDeviceGuideModel::PhysicalDeviceGuideModel(Device device, Sources sources, CaTrustEvents& events,
                                                   Platform::FileDialogs& dialogs, QObject* parent)
    : QObject(parent), device_(device), sources_(std::move(sources)), events_(events), dialogs_(dialogs),
      service_(makeService(device, events)) {
    connect(service_.get(), &CertificateDownloadServer::setupURLChanged, this, &PhysicalDeviceGuideModel::changed);
    connect(service_.get(), &CertificateDownloadServer::statusMessageChanged, this,
            &PhysicalDeviceGuideModel::changed);
}

PhysicalDeviceGuideModel::~PhysicalDeviceGuideModel() = default;

std::optional<QUrl> PhysicalDeviceGuideModel::setupURL() const {
    return service_->setupURL();
}

std::optional<QString> PhysicalDeviceGuideModel::caFingerprint() const {
    const auto pem = caCertificate();
    const auto der = pem ? extractFirstPemCertificate(*pem) : std::nullopt;
    if (!der) {
        return std::nullopt;
    }
    const QString hex = CaTrust::fingerprint(*der).toUpper();
    QStringList pairs;
    for (qsizetype i = 0; i < hex.size(); i += 2) {
        pairs.append(hex.mid(i, 2));
    }
    return pairs.join(QLatin1Char(':'));
}

std::optional<QString> PhysicalDeviceGuideModel::statusLine() const {
    const auto& message = service_->statusMessage();
    if (!message) {
        return std::nullopt;
    }
    if (device_ == Device::iPhone) {
        if (message->startsWith(QStringLiteral("QR ready"))) {
            return std::nullopt;
        }
    } else if (service_->setupURL() && message->startsWith(QStringLiteral("Link ready"))) {
        return std::nullopt;
    }
    return message;
}

bool PhysicalDeviceGuideModel::hasUsableLanHost() const {
    const QString host = chooseLanHost(sources_.proxyHost());
    return !host.isEmpty() && host != QStringLiteral("127.0.0.1") && host != QStringLiteral("localhost");
}

QString PhysicalDeviceGuideModel::hostRowValue() const {
    return hasUsableLanHost() ? chooseLanHost(sources_.proxyHost()) : QStringLiteral("Unavailable");
}

QString PhysicalDeviceGuideModel::portText() const {
    return QString::number(sources_.port());
}

void PhysicalDeviceGuideModel::appeared() {
    if (didAutoStart_) {
        return;
    }
    didAutoStart_ = true;
    if (sources_.isRunning()) {
        startQuickSetup();
    } else {
        service_->setStatusMessage(device_ == Device::iPhone
                                       ? QStringLiteral("Start proxy to generate QR setup link.")
                                       : QStringLiteral("Start the proxy to generate the download link."));
    }
}

void PhysicalDeviceGuideModel::disappeared() {
    service_->stop();
}

void PhysicalDeviceGuideModel::runningChanged(bool running) {
    if (running && !service_->setupURL()) {
        startQuickSetup();
    }
    emit changed();
}

void PhysicalDeviceGuideModel::startQuickSetup() {
    if (device_ == Device::iPhone && shareStatus_) {
        shareStatus_.reset();
        emit changed();
    }
    const auto pem = caCertificate();
    if (!pem) {
        service_->setStatusMessage(QStringLiteral("Certificate unavailable (start proxy first)."));
        return;
    }
    if (!hasUsableLanHost()) {
        service_->setStatusMessage(
            device_ == Device::iPhone
                ? Platform::platformText(QStringLiteral("Could not determine LAN IP. Connect Mac and iPhone to same Wi-Fi."))
                : Platform::platformText(QStringLiteral("Could not determine LAN IP. Connect Mac and phone to the same Wi\u2011Fi.")));
        return;
    }
    service_->start(*pem, chooseLanHost(sources_.proxyHost()));
}

void PhysicalDeviceGuideModel::toggleFallback() {
    showFallback_ = !showFallback_;
    emit changed();
}

void PhysicalDeviceGuideModel::shareViaAirDrop() {
    if (!caCertificate()) {
        return;
    }
    // There is no AirDrop service here; say so before any file is written.
    shareStatus_ = Platform::platformText(QStringLiteral("AirDrop service unavailable on this Mac."));
    emit changed();
}

void PhysicalDeviceGuideModel::exportPEM() {
    const auto pem = caCertificate();
    if (!pem) {
        return;
    }
    Platform::SavePanelOptions options;
    options.title = QStringLiteral("Export CA certificate to share with your iPhone.");
    options.proposedFileName = QStringLiteral("quenloft-ca.pem");
    options.canCreateDirectories = true;
    dialogs_.runSavePanel(options, [text = *pem, dialogs = &dialogs_](std::optional<QString> path) {
        if (!path || path->isEmpty()) {
            return;
        }
        QString error;
        const Platform::SaveFailures::Quiet toldByTheAlertBelow;
        if (Platform::RuleFile::writeFile(*path, text.toUtf8(), &error)) {
            return;
        }
        Platform::AlertOptions alert;
        alert.messageText = QStringLiteral("Failed to Save Certificate");
        alert.informativeText = error;
        alert.critical = true;
        dialogs->showAlert(alert);
    });
}

void PhysicalDeviceGuideModel::saveDER() {
    if (const auto pem = caCertificate()) {
        exportAndroidCA(dialogs_, *pem, events_);
    }
}

void PhysicalDeviceGuideModel::copyText(const QString& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text);
}

void PhysicalDeviceGuideModel::openLink(const QUrl& url) {
    QDesktopServices::openUrl(url);
}
