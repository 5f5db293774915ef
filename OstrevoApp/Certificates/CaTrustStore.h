#pragma once

#include <QString>

// What installing or removing the CA gave.
struct CaTrustResult {
    enum class Status { installed, notInstalled, cannotPrepare, failed };
    Status status = Status::notInstalled;
    // Why it failed; after an install, what trusts it now and what is still not done; empty when there is
    // nothing to say.
    QString message;
};

// The certificate stores the machine trusts servers by. Every call but the names blocks while tools run
// (and may wait for a password): call them on a worker.
class CaTrustStore {
public:
    virtual ~CaTrustStore() = default;
    // Installs the CA given as PEM and trusts it for TLS servers.
    // Temporary files go into a private folder made under temporaryRoot (the system's when empty).
    virtual CaTrustResult install(const QString& pem, const QString& temporaryRoot) = 0;
    // Whether the stores hold this very certificate: the SHA-256 of its DER, lower-case hex. An older CA of
    // the same name does not count.
    virtual bool contains(const QString& sha256) = 0;
    // Removes the certificate with this SHA-256 from every store that holds it.
    virtual CaTrustResult remove(const QString& sha256) = 0;
    // A certificate of the user's own (custom certificates), given as a DER or PEM file: trusted as a root,
    // or no longer. True when the store took the change.
    virtual bool trustCertificateFile(const QString& file) = 0;
    virtual bool untrustCertificateFile(const QString& file) = 0;
    // Whether "Reset CA Trust" removes the CA here (on macOS it only tells the user how).
    virtual bool resetsTrust() const { return false; }
    // Shows the user where the certificate can be looked at and imported by hand.
    virtual void openManualInstall(const QString& pem) = 0;
};
