#pragma once

// Commands that pass from the Setup menu through the coordinator; never stored.
enum class SetupMenuCommand {
    installCertificateOnThisMac,
    iosPhysicalDevices,
    iosSimulators,
    androidExportDER,
    addCustomCertificates,
    exportPEM,
    exportAndroidDER,
    resetOstrevoCA,
};
