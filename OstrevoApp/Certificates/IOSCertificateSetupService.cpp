#include "Certificates/IOSCertificateSetupService.h"

#include "Certificates/CaTrustProbes.h"

#include <QStringList>

QByteArray IOSCertificateSetupService::buildConfigurationProfile(const QByteArray& der) {
    return buildConfigurationProfile(der, QUuid::createUuid(), QUuid::createUuid());
}

QByteArray IOSCertificateSetupService::buildConfigurationProfile(const QByteArray& der, const QUuid& payloadUuid,
                                                                 const QUuid& profileUuid) {
    const QString payload = payloadUuid.toString(QUuid::WithoutBraces).toUpper();
    const QString profile = profileUuid.toString(QUuid::WithoutBraces).toUpper();
    const QByteArray base64 = der.toBase64();
    QStringList base64Lines;
    for (qsizetype i = 0; i < base64.size(); i += 64) {
        base64Lines.append(QString::fromLatin1(base64.mid(i, 64)));
    }
    const QStringList lines = {
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"),
        QStringLiteral("<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                       "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">"),
        QStringLiteral("<plist version=\"1.0\">"),
        QStringLiteral("<dict>"),
        QStringLiteral("  <key>PayloadContent</key>"),
        QStringLiteral("  <array>"),
        QStringLiteral("    <dict>"),
        QStringLiteral("      <key>PayloadCertificateFileName</key>"),
        QStringLiteral("      <string>QuenloftCA.cer</string>"),
        QStringLiteral("      <key>PayloadContent</key>"),
        QStringLiteral("      <data>"),
        base64Lines.join(QLatin1Char('\n')),
        QStringLiteral("      </data>"),
        QStringLiteral("      <key>PayloadDescription</key>"),
        QStringLiteral("      <string>Installs Quenloft CA certificate</string>"),
        QStringLiteral("      <key>PayloadDisplayName</key>"),
        QStringLiteral("      <string>Quenloft CA</string>"),
        QStringLiteral("      <key>PayloadIdentifier</key>"),
        QStringLiteral("      <string>com.ostrevo.ca.") + payload.toLower() + QStringLiteral("</string>"),
        QStringLiteral("      <key>PayloadType</key>"),
        QStringLiteral("      <string>com.apple.security.root</string>"),
        QStringLiteral("      <key>PayloadUUID</key>"),
        QStringLiteral("      <string>") + payload + QStringLiteral("</string>"),
        QStringLiteral("      <key>PayloadVersion</key>"),
        QStringLiteral("      <integer>1</integer>"),
        QStringLiteral("    </dict>"),
        QStringLiteral("  </array>"),
        QStringLiteral("  <key>PayloadDescription</key>"),
        QStringLiteral("  <string>Quenloft iOS certificate profile</string>"),
        QStringLiteral("  <key>PayloadDisplayName</key>"),
        QStringLiteral("  <string>Quenloft Certificate</string>"),
        QStringLiteral("  <key>PayloadIdentifier</key>"),
        QStringLiteral("  <string>com.ostrevo.profile.") + profile.toLower() + QStringLiteral("</string>"),
        QStringLiteral("  <key>PayloadOrganization</key>"),
        QStringLiteral("  <string>Quenloft</string>"),
        QStringLiteral("  <key>PayloadRemovalDisallowed</key>"),
        QStringLiteral("  <false/>"),
        QStringLiteral("  <key>PayloadType</key>"),
        QStringLiteral("  <string>Configuration</string>"),
        QStringLiteral("  <key>PayloadUUID</key>"),
        QStringLiteral("  <string>") + profile + QStringLiteral("</string>"),
        QStringLiteral("  <key>PayloadVersion</key>"),
        QStringLiteral("  <integer>1</integer>"),
        QStringLiteral("</dict>"),
        QStringLiteral("</plist>"),
    };
    return lines.join(QLatin1Char('\n')).toUtf8();
}

void IOSCertificateSetupService::announceDownload() const {
    signalIOSProfileFetched(events());
}
