#include "Platform/PlatformTexts.h"

#include <QHash>
#include <QProcess>
#include <QStandardPaths>

#include <atomic>

namespace Platform {

namespace {

std::atomic<TextFlavor> flavor{
#ifdef Q_OS_MACOS
    TextFlavor::macOS
#else
    TextFlavor::linuxDesktop
#endif
};

QString (*nameLookup)() = nullptr;

// NetworkManager's active connection, the name the desktop shows in its network menu.
QString activeConnectionName() {
    const QString nmcli = QStandardPaths::findExecutable(QStringLiteral("nmcli"));
    if (nmcli.isEmpty()) {
        return {};
    }
    QProcess process;
    process.start(nmcli, {QStringLiteral("-t"), QStringLiteral("-f"), QStringLiteral("NAME,TYPE"),
                          QStringLiteral("connection"), QStringLiteral("show"), QStringLiteral("--active")});
    if (!process.waitForFinished(3000) || process.exitCode() != 0) {
        return {};
    }
    for (const QString& line : QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        const qsizetype colon = line.lastIndexOf(QLatin1Char(':'));
        if (colon > 0 && !line.mid(colon + 1).contains(QLatin1String("loopback"))) {
            return line.left(colon).replace(QStringLiteral("\\:"), QStringLiteral(":"));
        }
    }
    return {};
}

// macOS text → the Linux desktop's. "%connection%" stands for the network connection's name.
const QHash<QString, QString>& linuxTexts() {
    static const QHash<QString, QString> table{
        // Menus and buttons.
        {QStringLiteral("Install Certificate on this Mac\u2026"),
         QStringLiteral("Install Certificate on this computer\u2026")},
        {QStringLiteral("Reveal in Finder"), QStringLiteral("Show in Folder")},
        {QStringLiteral("Save Changes  \u2318\u21A9"), QStringLiteral("Save Changes  Ctrl+Return")},
        {QStringLiteral("Block Request  \u2318\u21A9"), QStringLiteral("Block Request  Ctrl+Return")},
        {QStringLiteral("Return to traffic list (\u23181)"), QStringLiteral("Return to traffic list (Ctrl+1)")},
        {QStringLiteral("Hide search bar (Esc or \u2318F)"), QStringLiteral("Hide search bar (Esc or Ctrl+F)")},
        {QStringLiteral("Open Keychain Access"), QStringLiteral("Open Certificate Folder")},
        {QStringLiteral("Save on this Mac instead\u2026"), QStringLiteral("Save on this computer instead\u2026")},
        {QStringLiteral("Open (Mac)"), QStringLiteral("Open here")},

        // The Enable System Proxy sheet.
        {QStringLiteral("Quenloft can set macOS Web and Secure Web proxy to 127.0.0.1 so Safari and other apps "
                        "use this app\u2019s listener."),
         QStringLiteral("Quenloft can set the desktop\u2019s proxy settings to 127.0.0.1 so browsers and other apps "
                        "use this app\u2019s listener.")},
        {QStringLiteral("Uses the Quenloft helper in Login Items (approve once in System Settings if asked). No "
                        "admin password for each toggle."),
         QStringLiteral("Your own proxy settings are kept and put back when Quenloft quits. No admin password "
                        "for each toggle.")},

        // First-run setup.
        {QStringLiteral("Open the Traffic tab first, or use setup beside the list on Mac."),
         QStringLiteral("Open the Traffic tab first, or use setup beside the list.")},
        {QStringLiteral("Xcode Simulator on this Mac"),
         QStringLiteral("The iOS Simulator is not available on this system")},
        {QStringLiteral("Safari, Chrome, and other Mac apps"),
         QStringLiteral("Firefox, Chrome, and other desktop apps")},

        // The Setup menu's simulator item where no simulator can run.
        {QStringLiteral("iOS Simulators Need a Mac"), QStringLiteral("iOS Simulator Not Available")},
        {QStringLiteral("iOS simulators run only on a Mac with Xcode. For an iPhone or iPad, use Setup \u2192 "
                        "Install Certificate on iOS \u2192 Physical Devices\u2026"),
         QStringLiteral("The iOS Simulator is not available on this system. For an iPhone or iPad, use Setup "
                        "\u2192 Install Certificate on iOS \u2192 Physical Devices\u2026")},

        // The certificate guide of this computer.
        {QStringLiteral("Mac Certificate Setup"), QStringLiteral("Certificate Setup")},
        {QStringLiteral("One click setup in Keychain Access."),
         QStringLiteral("One click setup in your browsers and the system\u2019s certificate store.")},
        {QStringLiteral("Import PEM in Keychain Access, then set trust to Always Trust."),
         QStringLiteral("Import the PEM under Authorities in your browser\u2019s certificate settings and trust "
                        "it for websites.")},
        {QStringLiteral("macOS may ask for password/admin permission."),
         QStringLiteral("The system may ask for your password.")},
        {QStringLiteral("Trusted in Keychain"), QStringLiteral("Trusted on this computer")},
        {QStringLiteral("Import client certificates and trust them in Keychain for custom SSL workflows."),
         QStringLiteral("Import client certificates and trust them on this computer for custom SSL workflows.")},
        {QStringLiteral("Could not remove the certificate's trust from Keychain; it was kept."),
         QStringLiteral("Could not remove the certificate's trust from this computer; it was kept.")},
        {QStringLiteral("Working with Keychain\u2026"), QStringLiteral("Working with the certificate stores\u2026")},
        {QStringLiteral("Save the CA certificate to install in Keychain Access"),
         QStringLiteral("Save the CA certificate to import in your browser or system")},
        {QStringLiteral("\n\nNext steps:\n1. Open Keychain Access\n2. Import the certificate\n3. Set trust to "
                        "'Always Trust'\n\nClick 'Installation Instructions' button for detailed steps."),
         QStringLiteral("\n\nNext steps:\n1. Open your browser\u2019s certificate settings\n2. Import the "
                        "certificate under Authorities\n3. Trust it for identifying websites\n\nClick "
                        "'Installation Instructions' button for detailed steps.")},

        // Devices on the same network.
        {QStringLiteral("Could not determine LAN IP. Connect Mac and iPhone to same Wi-Fi."),
         QStringLiteral("Could not determine LAN IP. Connect this computer and iPhone to the same network "
                        "(%connection%).")},
        {QStringLiteral("Could not determine LAN IP. Connect Mac and phone to the same Wi\u2011Fi."),
         QStringLiteral("Could not determine LAN IP. Connect this computer and phone to the same network "
                        "(%connection%).")},
        {QStringLiteral("AirDrop service unavailable on this Mac."), QStringLiteral("AirDrop is not available here.")},
        {QStringLiteral("Install the CA (QR \u2014 same Wi\u2011Fi)"),
         QStringLiteral("Install the CA (QR \u2014 same network)")},
        {QStringLiteral("Connect your Mac and Android to the same Wi\u2011Fi. Scan the QR or open the link on the "
                        "phone to download quenloft-ca.crt."),
         QStringLiteral("Connect this computer and Android to the same network (%connection%). Scan the QR or "
                        "open the link on the phone to download quenloft-ca.crt.")},
        {QStringLiteral("\n\nOn your phone: transfer this file, then Settings \u2192 Security \u2192 Install CA "
                        "certificate (wording varies by Android version). Wi\u2011Fi proxy must point at this "
                        "Mac."),
         QStringLiteral("\n\nOn your phone: transfer this file, then Settings \u2192 Security \u2192 Install CA "
                        "certificate (wording varies by Android version). The phone\u2019s network proxy must "
                        "point at this computer.")},
        {QStringLiteral("Export the CA (PEM or DER) and transfer it to the device (AirDrop, mail, or a "
                        "short\u2011lived HTTPS link). On the device: install the profile, then Settings \u2192 "
                        "General \u2192 About \u2192 Certificate Trust Settings \u2192 enable trust for "
                        "\u201CQuenloft CA\u201D.\n\nEnsure the device\u2019s Wi\u2011Fi HTTP/HTTPS proxy points at "
                        "this Mac\u2019s IP and Quenloft\u2019s port ("),
         QStringLiteral("Export the CA (PEM or DER) and transfer it to the device (mail, a cable, or a "
                        "short\u2011lived HTTPS link). On the device: install the profile, then Settings \u2192 "
                        "General \u2192 About \u2192 Certificate Trust Settings \u2192 enable trust for "
                        "\u201CQuenloft CA\u201D.\n\nEnsure the device\u2019s network HTTP/HTTPS proxy points at "
                        "this computer\u2019s IP and Quenloft\u2019s port (")},

        // Certificate Installation sheet.
        {QStringLiteral("Open Terminal and run: open -a 'Keychain Access'"),
         QStringLiteral("Chrome/Chromium: open Settings > Privacy and security > Security > Manage certificates")},
        {QStringLiteral("In Keychain Access, go to File > Import Items..."),
         QStringLiteral("Go to the 'Authorities' tab and click 'Import'")},
        {QStringLiteral("Enter your password when prompted"),
         QStringLiteral("Tick 'Trust this certificate for identifying websites'")},
        {QStringLiteral("Find 'Quenloft CA' in the login keychain (or search for it)"),
         QStringLiteral("Firefox: open Settings > Privacy & Security > Certificates > View Certificates")},
        {QStringLiteral("Double-click the certificate to open its details"),
         QStringLiteral("Go to the 'Authorities' tab and click 'Import...'")},
        {QStringLiteral("Expand the 'Trust' section at the top"), QStringLiteral("Select the same .pem file")},
        {QStringLiteral("Set 'When using this certificate' dropdown to 'Always Trust'"),
         QStringLiteral("Tick 'Trust this CA to identify websites'")},
        {QStringLiteral("Close the window and enter your password again to confirm"),
         QStringLiteral("For curl and other tools: sudo cp the .pem to /usr/local/share/ca-certificates/"
                        "quenloft-ca.crt and run sudo update-ca-certificates")},
        {QStringLiteral("Set Wi\u2011Fi manual proxy to this Mac\u2019s LAN IP and port 9090"),
         QStringLiteral("Set the phone\u2019s network proxy to manual: this computer\u2019s LAN IP and port 9090")},

        // Proxy Setup sheet.
        {QStringLiteral("macOS Proxy Configuration"), QStringLiteral("Desktop Proxy Configuration")},
        {QStringLiteral("Go to System Settings > Network"),
         QStringLiteral("Open the desktop\u2019s Settings > Network (GNOME) or System Settings > Network (KDE)")},
        {QStringLiteral("Select your active network connection"), QStringLiteral("Open 'Network Proxy' or 'Proxy'")},
        {QStringLiteral("Click 'Details...' or 'Advanced...'"), QStringLiteral("Choose 'Manual'")},
        {QStringLiteral("Go to the 'Proxies' tab"), QStringLiteral("Find the HTTP proxy fields")},
        {QStringLiteral("Check 'Web Proxy (HTTP)'"), QStringLiteral("HTTP Proxy:")},
        {QStringLiteral("Check 'Secure Web Proxy (HTTPS)'"), QStringLiteral("HTTPS Proxy:")},
        {QStringLiteral("Click 'OK' to save"), QStringLiteral("Close the window: the setting applies at once")},

        // A mouse clicks where a phone is tapped.
        {QStringLiteral("Select a row, then tap Track in setup to pin and decrypt."),
         QStringLiteral("Select a row, then click Track in setup to pin and decrypt.")},
        {QStringLiteral("Select a row, then tap Track in setup to enable SSL decrypt."),
         QStringLiteral("Select a row, then click Track in setup to enable SSL decrypt.")},
        {QStringLiteral("Tap a row in the traffic list"), QStringLiteral("Click a row in the traffic list")},
        {QStringLiteral("Copy a HAR into this list without changing current traffic. Tap a row to load it into "
                        "traffic."),
         QStringLiteral("Copy a HAR into this list without changing current traffic. Click a row to load it into "
                        "traffic.")},
        {QStringLiteral("Import a HAR from Traffic Files, or add one with the button above.\n"
                        "Tap a row here to load it into traffic and focus the HAR Import group."),
         QStringLiteral("Import a HAR from Traffic Files, or add one with the button above.\n"
                        "Click a row here to load it into traffic and focus the HAR Import group.")},

        // Media preview.
        {QStringLiteral(" captured \u00b7 format may not be supported by AVKit on this macOS version."),
         QStringLiteral(" captured \u00b7 format may not be supported by the media player on this system.")},
    };
    return table;
}

} // namespace

TextFlavor textFlavor() {
    return flavor.load();
}

void setTextFlavor(TextFlavor value) {
    flavor.store(value);
}

QString platformText(const QString& macText) {
    if (textFlavor() == TextFlavor::macOS) {
        return macText;
    }
    const auto it = linuxTexts().constFind(macText);
    if (it == linuxTexts().constEnd()) {
        return macText;
    }
    QString text = *it;
    if (text.contains(QLatin1String("%connection%"))) {
        const QString name = connectionName();
        text = name.isEmpty() ? text.replace(QStringLiteral(" (%connection%)"), QString())
                              : text.replace(QStringLiteral("%connection%"), name);
    }
    return text;
}

bool hasIOSSimulator() {
    return textFlavor() == TextFlavor::macOS;
}

QString connectionName() {
    if (nameLookup) {
        return nameLookup();
    }
    static const QString name = activeConnectionName();
    return name;
}

void setConnectionNameLookup(QString (*lookup)()) {
    nameLookup = lookup;
}

} // namespace Platform
