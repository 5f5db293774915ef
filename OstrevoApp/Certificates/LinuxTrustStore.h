#pragma once

#include "Certificates/CaTrustStore.h"
#include "Platform/RootOnlyFile.h"
#include "Platform/Workspace.h"

#include <QStringList>

// Linux: the user's NSS databases (~/.pki/nssdb for Chromium and Chrome, each Firefox profile's cert9.db,
// made where missing) through certutil, trusted for TLS servers; and the system store (/usr/local/share/ca-certificates, for
// curl, wget and Python) through the privileged helper started with pkexec, which asks for the password. The
// helper runs as root, so it is started only when nobody but root could have changed it; otherwise the user
// is told how to install it.
class LinuxTrustStore : public CaTrustStore {
public:
    static constexpr int toolTimeLimitMs = 120000; // pkexec waits for the password
    // Exit statuses of pkexec when the user dismissed the prompt or is not allowed.
    static constexpr int pkexecDismissed = 126;
    static constexpr int pkexecNotAuthorized = 127;
    static constexpr const char* systemStoreNote = "The system store (curl, wget, Python) was not changed.";
    // Said instead of asking for the password when the helper is missing or could have been changed.
    static constexpr const char* installHelperNote =
        "The system store (curl, wget, Python) was not changed: its helper is not installed where only the "
        "administrator can change it. To install it, run \"sudo make install-helper\" in the Ostrevo source "
        "folder, then try again.";

    // configHome is the user's configuration folder (FirefoxProfiles::configHome). Any tool path may be empty
    // when the tool is missing. helperCheck decides whether the helper may run as root. The file manager
    // shows revealFolder through workspace.
    LinuxTrustStore(QString home, QString configHome, QString certutil, QString pkexec, QString helper,
                    QString revealFolder, Platform::Workspace& workspace,
                    Platform::RootOnlyFile helperCheck = Platform::RootOnlyFile());

    // ~/.pki/nssdb first, then every Firefox profile (FirefoxProfiles), with or without its database yet.
    QStringList databases() const;
    // The nickname of the CA with this fingerprint: one per CA, so an older one is never taken for it.
    static QString nickname(const QString& sha256);

    // Installed: the message names the browsers (and the system store) that trust it now.
    CaTrustResult install(const QString& pem, const QString& temporaryRoot) override;
    bool contains(const QString& sha256) override;
    CaTrustResult remove(const QString& sha256) override;
    bool trustCertificateFile(const QString& file) override;
    bool untrustCertificateFile(const QString& file) override;
    bool resetsTrust() const override { return true; }
    void openManualInstall(const QString& pem) override;

private:
    bool databaseHolds(const QString& folder, const QString& sha256, const QString& name);
    bool databaseHolds(const QString& folder, const QString& sha256) {
        return databaseHolds(folder, sha256, nickname(sha256));
    }
    // Creates the database in folder when it is missing; the reason it could not, else empty.
    QString ensureDatabase(const QString& folder);
    // A failure of the database in words a user can act on.
    static QString databaseFailure(const QString& folder, const QString& toolError);
    enum class HelperRun { done, notDone, untrusted };
    // Runs the helper as root: not done when pkexec is missing, was dismissed or the helper refused;
    // untrusted, without asking for the password, when someone but root could have changed the helper.
    HelperRun runHelper(const QStringList& arguments);

    QString home_;
    QString configHome_;
    QString certutil_;
    QString pkexec_;
    QString helper_;
    QString revealFolder_;
    Platform::Workspace& workspace_;
    Platform::RootOnlyFile helperCheck_;
};
