#include "tls/CertificateAuthority.h"

#include "TlsTestSupport.h"

#include <openssl/asn1.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>

#include <ctime>
#include <functional>
#include <map>
#include <set>
#include <thread>
#include <vector>

namespace ostrevo::core {
namespace {

using namespace ostrevo::core::testing;

X509Ptr parseCertificate(const std::string& pem) {
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    X509Ptr cert(PEM_read_bio_X509(bio, nullptr, nullptr, nullptr));
    BIO_free(bio);
    return cert;
}

std::string nameEntry(X509_NAME* name, int nid) {
    char buf[256] = {};
    int n = X509_NAME_get_text_by_NID(name, nid, buf, sizeof buf);
    return n < 0 ? std::string() : std::string(buf, static_cast<size_t>(n));
}

bool extensionCritical(X509* cert, int nid) {
    int pos = X509_get_ext_by_NID(cert, nid, -1);
    return pos >= 0 && X509_EXTENSION_get_critical(X509_get_ext(cert, pos)) == 1;
}

// Seconds from `from` to `to`.
long long secondsBetween(const ASN1_TIME* from, const ASN1_TIME* to) {
    int days = 0, secs = 0;
    EXPECT_EQ(ASN1_TIME_diff(&days, &secs, from, to), 1);
    return static_cast<long long>(days) * 86400 + secs;
}

long long secondsFromNow(const ASN1_TIME* t) {
    ASN1_TIME* now = ASN1_TIME_set(nullptr, std::time(nullptr));
    long long d = secondsBetween(now, t);
    ASN1_TIME_free(now);
    return d;
}

class CertificateAuthorityTest : public ::testing::Test {
protected:
    std::shared_ptr<CertificateAuthority> load(const fs::path& dir) {
        std::string error;
        auto ca = CertificateAuthority::loadOrCreate(dir, &error);
        EXPECT_TRUE(ca) << error;
        return ca;
    }
    fs::path certFile() const { return dir_.path() / "ca-cert.pem"; }
    fs::path keyFile() const { return dir_.path() / "ca-key.pem"; }

    TempDir dir_;
};

TEST_F(CertificateAuthorityTest, CreatedOnceInAPrivateFolderAndStableAcrossLoads) {
    const fs::path data = dir_.path() / "Ostrevo";
    auto first = load(data);
    ASSERT_TRUE(first);
    EXPECT_EQ(fileMode(data), 0700u);
    EXPECT_EQ(fileMode(data / "ca-key.pem"), 0600u);
    EXPECT_EQ(fileMode(data / "ca-cert.pem"), 0644u);
    const std::string certBytes = slurp(data / "ca-cert.pem");
    const std::string keyBytes = slurp(data / "ca-key.pem");
    EXPECT_EQ(keyBytes.rfind("-----BEGIN PRIVATE KEY-----\n", 0), 0u) << "PKCS#8, unencrypted";

    const std::string& pem = first->certificatePem();
    EXPECT_EQ(pem, certBytes);
    EXPECT_EQ(pem.rfind("-----BEGIN CERTIFICATE-----\n", 0), 0u);
    EXPECT_TRUE(pem.ends_with("-----END CERTIFICATE-----\n"));
    EXPECT_EQ(pem.find("-----BEGIN", 1), std::string::npos) << "one PEM block";
    EXPECT_EQ(pem.find("PRIVATE"), std::string::npos);

    auto second = load(data);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->certificatePem(), pem);
    EXPECT_EQ(slurp(data / "ca-cert.pem"), certBytes);
    EXPECT_EQ(slurp(data / "ca-key.pem"), keyBytes);
    EXPECT_EQ(namesIn(data), (std::vector<std::string>{"ca-cert.pem", "ca-key.pem"}));
}

TEST_F(CertificateAuthorityTest, CertificateHasTheCaForm) {
    auto ca = load(dir_.path());
    ASSERT_TRUE(ca);
    X509Ptr cert = parseCertificate(ca->certificatePem());
    ASSERT_TRUE(cert);
    X509* x = cert.get();
    EXPECT_EQ(X509_get_version(x), 2) << "X.509 v3";
    EXPECT_EQ(nameEntry(X509_get_subject_name(x), NID_commonName), "Quenloft CA");
    EXPECT_EQ(nameEntry(X509_get_subject_name(x), NID_organizationName), "Quenloft");
    EXPECT_EQ(X509_NAME_cmp(X509_get_subject_name(x), X509_get_issuer_name(x)), 0);
    EXPECT_EQ(X509_get_signature_nid(x), NID_sha256WithRSAEncryption);
    EXPECT_EQ(EVP_PKEY_get_base_id(X509_get0_pubkey(x)), EVP_PKEY_RSA);
    EXPECT_EQ(EVP_PKEY_get_bits(X509_get0_pubkey(x)), 2048);

    auto* bc = static_cast<BASIC_CONSTRAINTS*>(X509_get_ext_d2i(x, NID_basic_constraints, nullptr, nullptr));
    ASSERT_NE(bc, nullptr);
    EXPECT_TRUE(bc->ca);
    ASSERT_NE(bc->pathlen, nullptr);
    EXPECT_EQ(ASN1_INTEGER_get(bc->pathlen), 0);
    BASIC_CONSTRAINTS_free(bc);
    EXPECT_TRUE(extensionCritical(x, NID_basic_constraints));
    EXPECT_TRUE(extensionCritical(x, NID_key_usage));
    EXPECT_EQ(X509_get_key_usage(x),
              static_cast<uint32_t>(KU_KEY_CERT_SIGN | KU_CRL_SIGN | KU_DIGITAL_SIGNATURE));
    EXPECT_NE(X509_get0_subject_key_id(x), nullptr);
    EXPECT_EQ(X509_check_ca(x), 1);

    BIGNUM* serial = ASN1_INTEGER_to_BN(X509_get0_serialNumber(x), nullptr);
    EXPECT_FALSE(BN_is_negative(serial));
    EXPECT_FALSE(BN_is_zero(serial));
    EXPECT_LE(BN_num_bits(serial), 128);
    EXPECT_GT(BN_num_bits(serial), 64) << "random 128-bit serial";
    BN_free(serial);

    // Backdated one day, valid ten years from creation (hour-wide margins: this checks dates, not speed).
    EXPECT_NEAR(secondsFromNow(X509_get0_notBefore(x)), -86400, 3600);
    const long long lifetime = secondsFromNow(X509_get0_notAfter(x));
    EXPECT_GE(lifetime, 3650LL * 86400 - 3600);
    EXPECT_LE(lifetime, 3653LL * 86400 + 3600);
}

TEST_F(CertificateAuthorityTest, UnusablePairIsMovedAsideAndReplaced) {
    TempDir otherDir;
    const std::string foreignKey = [&] {
        load(otherDir.path());
        return slurp(otherDir.path() / "ca-key.pem");
    }();
    struct Case {
        const char* name;
        std::function<void(const fs::path& cert, const fs::path& key)> damage;
    };
    const std::vector<Case> cases = {
        {"certificate is not PEM", [](auto& cert, auto&) { spill(cert, "not a certificate\n"); }},
        {"key is broken PEM",
         [](auto&, auto& key) {
             spill(key, "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n");
         }},
        {"key of another CA", [&](auto&, auto& key) { spill(key, foreignKey); }},
        {"certificate missing", [](auto& cert, auto&) { fs::remove(cert); }},
        {"key missing", [](auto&, auto& key) { fs::remove(key); }},
        {"both empty",
         [](auto& cert, auto& key) {
             spill(cert, "");
             spill(key, "");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        auto original = load(dir.path());
        ASSERT_TRUE(original);
        const auto cert = dir.path() / "ca-cert.pem";
        const auto key = dir.path() / "ca-key.pem";
        c.damage(cert, key);
        std::map<std::string, std::string> damaged; // file name → bytes left on disk
        for (const auto& p : {cert, key})
            if (fs::exists(p))
                damaged[p.filename().string()] = slurp(p);

        auto replaced = load(dir.path());
        ASSERT_TRUE(replaced);
        EXPECT_NE(replaced->certificatePem(), original->certificatePem());
        EXPECT_EQ(fileMode(key), 0600u);
        EXPECT_EQ(fileMode(cert), 0644u);

        // Every damaged file survives under its aside name, byte for byte.
        size_t asideCount = 0;
        for (const auto& name : namesIn(dir.path())) {
            if (name == "ca-cert.pem" || name == "ca-key.pem")
                continue;
            ++asideCount;
            const std::string original = name.substr(0, name.find(".corrupt-"));
            EXPECT_TRUE(isAsideName(name, original)) << name;
            ASSERT_TRUE(damaged.count(original)) << name;
            EXPECT_EQ(slurp(dir.path() / name), damaged[original]);
        }
        EXPECT_EQ(asideCount, damaged.size());

        auto again = load(dir.path());
        ASSERT_TRUE(again);
        EXPECT_EQ(again->certificatePem(), replaced->certificatePem());
    }
}

TEST_F(CertificateAuthorityTest, FolderThatCannotBeCreatedIsAnError) {
    spill(dir_.path() / "plain-file", "x");
    std::string error;
    EXPECT_EQ(CertificateAuthority::loadOrCreate(dir_.path() / "plain-file" / "Ostrevo", &error), nullptr);
    EXPECT_FALSE(error.empty());
}

struct LeafCase {
    std::string requested; // what the proxy asks for (CONNECT host or SNI)
    std::string verifyAs;  // what the client checks
    std::string sniOnWire; // empty: none sent
    bool ipSan;
    std::string sanText; // DNS name, or IP in text form
    bool hasCommonName;
};

TEST_F(CertificateAuthorityTest, LeafVerifiesAgainstTheCaOverARealHandshake) {
    auto ca = load(dir_.path());
    ASSERT_TRUE(ca);
    auto client = makeUpstreamClientContext(ca->certificatePem());
    ASSERT_TRUE(client);
    X509Ptr caCert = parseCertificate(ca->certificatePem());
    const std::string longName = std::string(60, 'a') + ".example.test"; // 73 characters: no CN
    const std::vector<LeafCase> cases = {
        {"api.example.test", "api.example.test", "api.example.test", false, "api.example.test", true},
        {"API.Example.TEST", "api.example.test", "api.example.test", false, "api.example.test", true},
        {"127.0.0.1", "127.0.0.1", "", true, "127.0.0.1", true},
        {"::1", "::1", "", true, "::1", true},
        {"[::1]", "[::1]", "", true, "::1", true},
        {longName, longName, longName, false, longName, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.requested);
        auto server = ca->serverContextFor(c.requested);
        ASSERT_TRUE(server);
        HandshakeOutcome out = handshake(*server, *client, c.verifyAs);
        ASSERT_FALSE(out.clientError) << out.clientError.message() << " / " << out.clientDetail;
        EXPECT_FALSE(out.serverError) << out.serverError.message();
        EXPECT_EQ(out.sniSeenByServer, c.sniOnWire);
        EXPECT_EQ(out.alpn, "http/1.1");

        X509* leaf = out.peerCertificate.get();
        ASSERT_NE(leaf, nullptr);
        EXPECT_EQ(X509_check_issued(caCert.get(), leaf), X509_V_OK);
        const ASN1_OCTET_STRING* akid = X509_get0_authority_key_id(leaf);
        ASSERT_NE(akid, nullptr);
        EXPECT_EQ(ASN1_OCTET_STRING_cmp(akid, X509_get0_subject_key_id(caCert.get())), 0);
        EXPECT_EQ(nameEntry(X509_get_subject_name(leaf), NID_commonName), c.hasCommonName ? c.sanText : "");
        EXPECT_EQ(X509_check_ca(leaf), 0);
        EXPECT_TRUE(X509_get_extended_key_usage(leaf) & XKU_SSL_SERVER);
        EXPECT_EQ(X509_get_key_usage(leaf), static_cast<uint32_t>(KU_DIGITAL_SIGNATURE));
        EXPECT_EQ(EVP_PKEY_get_base_id(X509_get0_pubkey(leaf)), EVP_PKEY_EC);
        char group[32] = {};
        size_t groupLength = 0;
        EXPECT_EQ(EVP_PKEY_get_group_name(X509_get0_pubkey(leaf), group, sizeof group, &groupLength), 1);
        EXPECT_STREQ(group, "prime256v1");
        EXPECT_EQ(X509_get_signature_nid(leaf), NID_sha256WithRSAEncryption);
        EXPECT_EQ(secondsBetween(X509_get0_notBefore(leaf), X509_get0_notAfter(leaf)), 396LL * 86400);
        EXPECT_NEAR(secondsFromNow(X509_get0_notBefore(leaf)), -86400, 3600);

        auto* names =
            static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(leaf, NID_subject_alt_name, nullptr, nullptr));
        ASSERT_NE(names, nullptr);
        ASSERT_EQ(sk_GENERAL_NAME_num(names), 1);
        const GENERAL_NAME* name = sk_GENERAL_NAME_value(names, 0);
        if (c.ipSan) {
            ASSERT_EQ(name->type, GEN_IPADD);
            unsigned char expected[16];
            const bool v6 = c.sanText.find(':') != std::string::npos;
            ASSERT_EQ(inet_pton(v6 ? AF_INET6 : AF_INET, c.sanText.c_str(), expected), 1);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(name->d.ip)),
                                  static_cast<size_t>(ASN1_STRING_length(name->d.ip))),
                      std::string(reinterpret_cast<const char*>(expected), v6 ? 16 : 4));
        } else {
            ASSERT_EQ(name->type, GEN_DNS);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(name->d.dNSName)),
                                  static_cast<size_t>(ASN1_STRING_length(name->d.dNSName))),
                      c.sanText);
        }
        GENERAL_NAMES_free(names);
    }
}

TEST_F(CertificateAuthorityTest, ASecondConnectionToTheSameHostResumesItsSession) {
    auto ca = load(dir_.path());
    ASSERT_TRUE(ca);
    auto client = makeUpstreamClientContext(ca->certificatePem());
    ASSERT_TRUE(client);
    for (const std::string host : {"api.example.test", "127.0.0.1"}) {
        SCOPED_TRACE(host);
        auto server = ca->serverContextFor(host);
        ASSERT_TRUE(server);
        const auto first = handshake(*server, *client, host);
        ASSERT_FALSE(first.clientError) << first.clientDetail;
        EXPECT_FALSE(first.resumed);
        const auto second = handshake(*server, *client, host);
        ASSERT_FALSE(second.clientError) << second.clientDetail;
        EXPECT_TRUE(second.resumed);
    }
    // A session is only offered to the host it was made with.
    auto other = ca->serverContextFor("other.example.test");
    ASSERT_TRUE(other);
    const auto elsewhere = handshake(*other, *client, "other.example.test");
    ASSERT_FALSE(elsewhere.clientError) << elsewhere.clientDetail;
    EXPECT_FALSE(elsewhere.resumed);
}

TEST_F(CertificateAuthorityTest, LeafForAnotherHostIsRejectedByTheClient) {
    auto ca = load(dir_.path());
    ASSERT_TRUE(ca);
    auto client = makeUpstreamClientContext(ca->certificatePem());
    ASSERT_TRUE(client);
    struct Case {
        std::string leafFor, verifyAs, detail;
    };
    for (const Case& c :
         {Case{"a.example.test", "b.example.test", "certificate verify failed: hostname mismatch"},
          Case{"example.test", "evil-example.test", "certificate verify failed: hostname mismatch"},
          Case{"127.0.0.1", "127.0.0.2", "certificate verify failed: IP address mismatch"}}) {
        SCOPED_TRACE(c.verifyAs);
        auto server = ca->serverContextFor(c.leafFor);
        ASSERT_TRUE(server);
        HandshakeOutcome out = handshake(*server, *client, c.verifyAs);
        EXPECT_TRUE(out.clientError);
        EXPECT_EQ(out.clientDetail, c.detail);
    }
}

TEST_F(CertificateAuthorityTest, HostsThatCannotBeNamedGetNoCertificate) {
    auto ca = load(dir_.path());
    ASSERT_TRUE(ca);
    for (const std::string& host :
         {std::string(), std::string("a b.test"), std::string("evil.test,DNS:bank.test"),
          std::string("x.test\r\nHost: y"), std::string("bank.test/path"), std::string("nul\0.test", 9),
          std::string("["), std::string(300, 'a')}) {
        EXPECT_EQ(ca->serverContextFor(host), nullptr) << host;
    }
}

TEST_F(CertificateAuthorityTest, CacheSharesOneContextPerHostAndEvictsTheLeastRecentlyUsed) {
    auto ca = load(dir_.path());
    ASSERT_TRUE(ca);
    auto first = ca->serverContextFor("first.test");
    EXPECT_EQ(ca->serverContextFor("FIRST.test"), first);

    // Concurrent first use of one host: every caller gets the same context.
    std::vector<std::shared_ptr<boost::asio::ssl::context>> seen(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&, i] { seen[i] = ca->serverContextFor("shared.test"); });
    for (auto& t : threads)
        t.join();
    ASSERT_TRUE(seen[0]);
    for (const auto& s : seen)
        EXPECT_EQ(s, seen[0]);

    // Full cache: first, shared, and capacity - 2 others; touching "shared" makes "first" the oldest.
    for (size_t i = 0; i + 2 < CertificateAuthority::kLeafCacheCapacity; ++i)
        ASSERT_TRUE(ca->serverContextFor("h" + std::to_string(i) + ".test"));
    EXPECT_EQ(ca->serverContextFor("shared.test"), seen[0]);
    ASSERT_TRUE(ca->serverContextFor("one-more.test"));
    EXPECT_EQ(ca->serverContextFor("shared.test"), seen[0]);
    EXPECT_NE(ca->serverContextFor("first.test"), first);
}

} // namespace
} // namespace ostrevo::core
