#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>

namespace boost::asio::ssl {
class context;
}

namespace ostrevo::core {

// The interception CA ("Quenloft CA") kept in a data folder as "ca-cert.pem" (0644) and "ca-key.pem"
// (0600), plus the leaf certificates it mints for intercepted hosts. Created once, then reused on every
// run: trust installed on devices must stay valid.
class CertificateAuthority {
public:
    static constexpr size_t kLeafCacheCapacity = 1024; // hosts; least recently used evicted

    // Loads the pair from dataDir, creating the folder (0700) and a new CA when there is none. A pair
    // that cannot be read or does not match is renamed aside and replaced. nullptr and *error set when
    // the CA can be neither loaded nor created.
    static std::shared_ptr<CertificateAuthority> loadOrCreate(const std::filesystem::path& dataDir,
                                                              std::string* error);

    ~CertificateAuthority();
    CertificateAuthority(const CertificateAuthority&) = delete;
    CertificateAuthority& operator=(const CertificateAuthority&) = delete;

    // The CA certificate as one PEM block; never the key. Identical for every load of the same pair.
    const std::string& certificatePem() const;

    // TLS server context (TLS 1.2+, ALPN "http/1.1" only) presenting a leaf for host, a DNS name or an IP
    // literal (IPv6 with or without brackets), followed by the CA certificate. Cached per host
    // (case-insensitive), thread-safe; minting takes milliseconds, so call it off the I/O threads.
    // nullptr when host cannot be named in a certificate (empty, or characters no host name has) or
    // minting fails.
    std::shared_ptr<boost::asio::ssl::context> serverContextFor(const std::string& host);
    // The context serverContextFor made for host before, or nullptr: a look-up only, cheap enough for an I/O
    // thread, so a host seen before costs no trip to another thread.
    std::shared_ptr<boost::asio::ssl::context> cachedServerContext(const std::string& host);

private:
    struct Impl;
    explicit CertificateAuthority(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace ostrevo::core
