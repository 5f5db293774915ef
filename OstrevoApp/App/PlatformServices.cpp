#include "App/PlatformServices.h"

#include "Certificates/FirefoxProfiles.h"
#include "Platform/AppSupport.h"
#include "Platform/Scheduler.h"
#include "Platform/UserDefaults.h"
#include "Platform/Workspace.h"
#include "Settings/SecretStore.h"
#include "Sidebar/SidebarAlerts.h"
#include "SystemProxy/HelperToolManager.h"
#include "SystemProxy/SystemProxyChooser.h"
#include "SystemProxy/SystemProxyManager.h"

#ifdef Q_OS_MACOS
#include "Certificates/KeychainTrustStore.h"
#else
#include "Certificates/LinuxTrustStore.h"
#endif

#include <QDir>
#include <QStandardPaths>

PlatformServices PlatformServices::forThisMachine() {
    SystemProxyChooser chooser = SystemProxyChooser::forThisMachine();
    auto workspace = std::make_shared<Platform::Workspace>();
    std::shared_ptr<HelperToolManager> helper;
#ifdef Q_OS_MACOS
    // The proxy of every network service is set as root, through the helper.
    helper = std::make_shared<HelperToolManager>(Platform::UserDefaults::standard());
    chooser.helper = helper.get();
    std::shared_ptr<CaTrustStore> trust = std::make_shared<KeychainTrustStore>(*workspace);
#else
    auto find = [](const char* name) { return QStandardPaths::findExecutable(QLatin1String(name)); };
    // The helper pkexec runs as root is the one `sudo make install-helper` put under the system prefix,
    // never the copy beside the app, which the user can write.
    std::shared_ptr<CaTrustStore> trust = std::make_shared<LinuxTrustStore>(
        QDir::homePath(),
        FirefoxProfiles::configHome(QDir::homePath(), qEnvironmentVariable("XDG_CONFIG_HOME")),
        find("certutil"), find("pkexec"), QStringLiteral(OSTREVO_PRIVILEGED_HELPER),
        Platform::applicationSupportFile(QStringLiteral("Certificate")), *workspace);
#endif
    return PlatformServices{
        Platform::Scheduler::standard(),
        Platform::UserDefaults::standard(),
        workspace,
        chooser.choose(SystemProxyManager::restoreFilePath()),
        std::move(trust),
        SecretStore::forThisDesktop(),
        SidebarAlerts::messageBoxes(),
        std::move(helper),
    };
}
