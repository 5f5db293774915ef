#pragma once

#include "Certificates/CaTrustStore.h"

namespace Platform {
class Workspace;
}

// macOS: the login keychain, through the security tool; Keychain Access for the manual way.
class KeychainTrustStore : public CaTrustStore {
public:
    static constexpr int securityTimeLimitMs = 120000; // long enough for a password prompt
    static constexpr const char* securityTool = "/usr/bin/security";
    static constexpr const char* keychainAccessBundleId = "com.apple.keychainaccess";
    static QString loginKeychainPath();

    // Keychain Access is found and opened through workspace.
    explicit KeychainTrustStore(Platform::Workspace& workspace) : workspace_(workspace) {}

    CaTrustResult install(const QString& pem, const QString& temporaryRoot) override;
    bool contains(const QString& sha256) override;
    CaTrustResult remove(const QString& sha256) override;
    bool trustCertificateFile(const QString& file) override;
    bool untrustCertificateFile(const QString& file) override;
    void openManualInstall(const QString& pem) override;

private:
    Platform::Workspace& workspace_;
};
