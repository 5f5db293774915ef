// "--certificates DIR": the SSL proxying panel, its add sheet, the device guides and the custom certificates
// sheet.
#include "FakePlatform.h"
#include "ScreenshotModes.h"
#include "ScreenshotSupport.h"

#include "Certificates/CaTrustEvents.h"
#include "Certificates/CustomCertificateStore.h"
#include "Certificates/KeychainTrustStore.h"
#include "Certificates/DesktopCertificateGuideModel.h"
#include "Certificates/PhysicalDeviceGuideModel.h"
#include "Certificates/SslMitmRulesManager.h"
#include "Certificates/Views/CustomCertificatesManagerView.h"
#include "Certificates/Views/PhysicalDeviceGuideView.h"
#include "Certificates/Views/DesktopCertificateSetupGuideView.h"
#include "Certificates/Views/SslPatternAddSheet.h"
#include "Certificates/Views/SslProxyingMainPanelView.h"
#include "Platform/ProcessRunner.h"
#include "Platform/UserDefaults.h"
#include "Platform/WidgetFileDialogs.h"

#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>

namespace {

// A self-signed certificate made by the openssl tool, as PEM text.
QString makeCertificatePem(const QString& commonName) {
    QProcess process;
    process.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                   QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-keyout"),
                   QStringLiteral("/dev/null"), QStringLiteral("-subj"), QStringLiteral("/CN=") + commonName,
                   QStringLiteral("-days"), QStringLiteral("30")});
    process.waitForFinished(60000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Answers every tool as if it succeeded, so the sheet shows trusted rows.
class AgreeingRunner : public ProcessRunner {
public:
    ProcessResult run(const QString&, const QStringList&, int) override {
        ProcessResult result;
        result.status = 0;
        result.launched = true;
        return result;
    }
};

// The iPhone and Android guides serving a link on a loopback address, and the custom certificates sheet with
// a trusted and an untrusted row.
void renderDeviceSheets(const QString& folder, const std::function<void(QWidget&, const QString&)>& save) {
    const QString pem = makeCertificatePem(QStringLiteral("Quenloft CA"));
    PhysicalDeviceGuideModel::Sources sources{[pem] { return std::optional<QString>(pem); },
                                              [] { return true; }, [] { return QStringLiteral("127.0.0.2"); },
                                              [] { return quint16(9090); }};
    CaTrustEvents events{testSettings()};
    Platform::WidgetFileDialogs dialogs{Platform::UserDefaults::standard()};
    {
        auto* model =
            new PhysicalDeviceGuideModel(PhysicalDeviceGuideModel::Device::iPhone, sources, events, dialogs);
        PhysicalDeviceGuideView guide(model);
        guide.resize(680, 900);
        guide.show();
        waitFor([&] { return model->setupURL().has_value(); }, 5000);
        save(guide, QStringLiteral("iphone-guide.png"));
    }
    {
        auto* model =
            new PhysicalDeviceGuideModel(PhysicalDeviceGuideModel::Device::android, sources, events, dialogs);
        PhysicalDeviceGuideView guide(model);
        guide.resize(680, 860);
        guide.show();
        waitFor([&] { return model->setupURL().has_value(); }, 5000);
        model->toggleFallback();
        save(guide, QStringLiteral("android-guide.png"));
    }
    QTemporaryDir files;
    const QString team = files.filePath(QStringLiteral("Team Root.pem"));
    const QString client = files.filePath(QStringLiteral("client-auth.crt"));
    for (const auto& [path, name] :
         {std::pair{team, QStringLiteral("Team Root")}, std::pair{client, QStringLiteral("Client")}}) {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(makeCertificatePem(name).toUtf8());
        }
    }
    setProcessRunner(std::make_shared<AgreeingRunner>());
    {
        CustomCertificateStore none(QDir(folder).filePath(QStringLiteral("custom-store-empty")),
                                    std::make_shared<KeychainTrustStore>(stillWorkspace()));
        CustomCertificatesManagerView sheet(none, dialogs);
        sheet.resize(sheet.minimumSize());
        sheet.show();
        save(sheet, QStringLiteral("custom-certificates-empty.png"));
    }
    CustomCertificateStore store(QDir(folder).filePath(QStringLiteral("custom-store")),
                                 std::make_shared<KeychainTrustStore>(stillWorkspace()));
    const auto first = store.importCertificates({team});
    bool trusted = false;
    store.trustInKeychain(first.importedIds, [&](CustomCertificateStore::TrustCounts) { trusted = true; });
    waitFor([&] { return trusted; }, 5000);
    CustomCertificatesManagerView sheet(store, dialogs);
    sheet.resize(720, 440);
    sheet.show();
    store.importCertificates({client});
    save(sheet, QStringLiteral("custom-certificates.png"));
    setProcessRunner(nullptr);
    QDir(QDir(folder).filePath(QStringLiteral("custom-store"))).removeRecursively();
}

// The SSL proxying panel empty and listed in both modes, its add sheet, and the Mac certificate guide after a
// failed install (no security tool here) with its manual card.
int renderCertificates(const QString& folder) {
    QDir().mkpath(folder);
    SslMitmRulesManager rules{testSettings()};
    Platform::WidgetFileDialogs dialogs{Platform::UserDefaults::standard()};
    QStringList written;
    bool failed = false;
    auto save = [&](QWidget& widget, const QString& name) {
        settle(300); // past the panel's and the guide's transitions
        const QString path = QDir(folder).filePath(name);
        if (widget.grab().save(path)) {
            written.append(path);
        } else {
            std::fprintf(stderr, "Cannot write %s\n", qPrintable(path));
            failed = true;
        }
    };
    const QStringList listed = {QStringLiteral("api.example.com"), QStringLiteral("*.cdn.example.net"),
                                QStringLiteral("auth.example.org"), QStringLiteral("auth.example.org")};
    for (const auto mode : SslMitmRulesManager::allModes) {
        const QString suffix = mode == SslMitmRulesManager::Mode::includeOnly ? QStringLiteral("include")
                                                                              : QStringLiteral("exclude");
        rules.setMode(mode);
        rules.setPatterns({});
        SslProxyingMainPanelView panel(rules);
        panel.resize(900, 460);
        panel.show();
        save(panel, QStringLiteral("ssl-panel-empty-%1.png").arg(suffix));
        rules.setPatterns(listed);
        panel.toggleSelection(2);
        save(panel, QStringLiteral("ssl-panel-rows-%1.png").arg(suffix));
        if (mode == SslMitmRulesManager::Mode::includeOnly) {
            panel.showAddRule();
            panel.addSheet()->field()->setText(QStringLiteral("*.example.org"));
            save(*panel.addSheet(), QStringLiteral("ssl-add-sheet.png"));
            panel.addSheet()->reject();
        }
    }
    auto* model = new DesktopCertificateGuideModel(
        [] {
            return std::optional<QString>(
                QStringLiteral("-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n"));
        },
        std::make_shared<KeychainTrustStore>(stillWorkspace()), dialogs);
    DesktopCertificateSetupGuideView guide(model);
    guide.show();
    waitFor([&] { return model->state().status == DesktopCertificateGuideModel::Status::needsAction; }, 5000);
    settle(300);
    save(guide, QStringLiteral("mac-guide.png")); // as it opens: the one card
    model->installAndTrust();
    waitFor([&] { return model->state().status == DesktopCertificateGuideModel::Status::failed; }, 10000);
    save(guide, QStringLiteral("mac-guide-failed.png"));
    renderDeviceSheets(folder, [&](QWidget& widget, const QString& name) { save(widget, name); });
    for (const QString& path : written) {
        std::printf("%s\n", qPrintable(path));
    }
    return failed ? 1 : 0;
}

const ScreenshotMode mode("--certificates", &renderCertificates);

} // namespace
