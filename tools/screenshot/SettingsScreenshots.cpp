// "--settings DIR": the settings pane and its instruction sheets.
#include "ScreenshotModes.h"
#include "FakePlatform.h"
#include "ScreenshotSupport.h"

#include "App/AppServices.h"
#include "Certificates/CertificatesServices.h"
#include "Certificates/SetupMenuCoordinator.h"
#include "Certificates/SslMitmRulesManager.h"
#include "CoreClient/CoreControls.h"
#include "FakeCore.h"
#include "Navigation/NavigationManager.h"
#include "Session/ProxyManager.h"
#include "Settings/SettingsServices.h"
#include "Settings/UpstreamConnectionTester.h"
#include "Settings/UpstreamProxyManager.h"
#include "Settings/Views/CertificateInstructionsView.h"
#include "Settings/Views/ProxyInstructionsView.h"
#include "Settings/Views/SettingsSection.h"
#include "Settings/Views/SettingsView.h"
#include "Settings/Views/UpstreamProxySection.h"

#include <QDir>
#include <QPushButton>
#include <cstdio>

namespace {

// The settings pane with the VPN warning and a failed upstream test, and both instruction sheets.
int renderSettings(const QString& folder) {
    QDir().mkpath(folder);
    QStringList written;
    auto save = [&](QWidget& widget, const QString& name) {
        settle(150);
        const QString path = QDir(folder).filePath(name);
        if (widget.grab().save(path)) {
            written.append(path);
        }
    };
    FakeCore::instance().setReply(
        "ostrevo_check_vpn",
        R"({"is_active":true,"vpn_type":"WireGuard","interface":"utun4","warning":"System proxy settings may be bypassed by the VPN tunnel."})");
    AppServices app{fakePlatform()};
    app.initialise();
    UpstreamProxyManager& upstream = app.settingsArea().upstreamProxy();
    waitFor([&] { return upstream.isSecretStoreSettled(); }, 5000);
    UpstreamProxyConfig config = upstream.config();
    config.enabled = true;
    config.host = QStringLiteral("127.0.0.1");
    config.port = 1; // nothing listens there: the test fails
    config.username = QStringLiteral("ann");
    config.password = QStringLiteral("secret");
    upstream.setConfig(config);
    app.certificates().interception().setPatterns(
        {QStringLiteral("api.example.com"), QStringLiteral("*.example.org")});
    CoreControls core;
    SettingsView settings(SettingsViewServices{
        app.proxy(), app.navigation(), app.certificates().interception(), upstream, core,
        app.certificates().setupMenu(), app.platform().caTrust, app.scheduler(), app.fileDialogs()});
    settings.resize(760, 1700);
    settings.show();
    waitFor([&] { return settings.vpnSection()->isVisible(); }, 5000);
    settings.upstreamSection()->testButton()->click();
    waitFor([&] { return settings.upstreamTest().state() == UpstreamConnectionTester::State::failure; },
            12000);
    save(settings, QStringLiteral("settings-pane.png"));
    settings.showCertificateInstructions();
    save(*settings.certificateInstructionsSheet(), QStringLiteral("certificate-instructions.png"));
    settings.showProxyInstructions();
    save(*settings.proxyInstructionsSheet(), QStringLiteral("proxy-instructions.png"));
    for (const QString& path : written) {
        std::printf("%s\n", qPrintable(path));
    }
    return written.size() == 3 ? 0 : 1;
}

const ScreenshotMode mode("--settings", &renderSettings);

} // namespace
