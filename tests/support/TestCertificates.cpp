#include "TestCertificates.h"

#include "BodyPreview/PemCertificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace {

using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using CertPtr = std::unique_ptr<X509, decltype(&X509_free)>;

enum class Kind { bareCa, ca, localhostLeaf };

QByteArray bioText(BIO* bio) {
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return QByteArray(data, int(size));
}

QByteArray pemOf(X509* cert) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    PEM_write_bio_X509(bio.get(), cert);
    return bioText(bio.get());
}

QByteArray pemOf(EVP_PKEY* key) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
    return bioText(bio.get());
}

void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// Signed by issuerKey as issuer, or self-signed when issuer is null.
CertPtr makeCert(const QByteArray& commonName, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey, Kind kind) {
    CertPtr cert(X509_new(), X509_free);
    if (!cert) {
        return cert;
    }
    X509_set_version(cert.get(), 2);
    unsigned char serial[8];
    RAND_bytes(serial, sizeof serial);
    serial[0] &= 0x7f;
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
    BN_free(bn);
    if (kind == Kind::bareCa) {
        X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0);
        X509_gmtime_adj(X509_getm_notAfter(cert.get()), 60L * 60 * 24 * 365);
    } else {
        X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
        X509_gmtime_adj(X509_getm_notAfter(cert.get()), 60L * 60 * 24 * 30);
    }
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(commonName.constData()), -1, -1, 0);
    X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
    X509_set_pubkey(cert.get(), key);
    X509* signer = issuer ? issuer : cert.get();
    if (kind == Kind::ca) {
        addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else if (kind == Kind::localhostLeaf) {
        addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(cert.get(), signer, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1");
        addExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
    }
    if (X509_sign(cert.get(), issuerKey, EVP_sha256()) <= 0) {
        cert.reset();
    }
    return cert;
}

} // namespace

QString makeTestCaPem(const QString& commonName) {
    KeyPtr key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    if (!key) {
        return {};
    }
    CertPtr cert = makeCert(commonName.toUtf8(), key.get(), nullptr, key.get(), Kind::bareCa);
    return cert ? QString::fromLatin1(pemOf(cert.get())) : QString();
}

LocalhostChain makeLocalhostChain(const char* caCommonName) {
    KeyPtr caKey(EVP_EC_gen("P-256"), EVP_PKEY_free);
    KeyPtr leafKey(EVP_EC_gen("P-256"), EVP_PKEY_free);
    if (!caKey || !leafKey) {
        return {};
    }
    CertPtr ca = makeCert(caCommonName, caKey.get(), nullptr, caKey.get(), Kind::ca);
    CertPtr leaf = ca ? makeCert("localhost", leafKey.get(), ca.get(), caKey.get(), Kind::localhostLeaf)
                      : CertPtr(nullptr, X509_free);
    if (!leaf) {
        return {};
    }
    return {pemOf(ca.get()), pemOf(leaf.get()), pemOf(leafKey.get())};
}

QByteArray derOfPem(const QString& pem) {
    return extractFirstPemCertificate(pem).value_or(QByteArray());
}
