#include "tls/CertificateAuthority.h"

#include "tls/AtomicFile.h"

#include <boost/asio/ssl/context.hpp>

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>

#include <cstdio>
#include <ctime>
#include <list>
#include <mutex>
#include <optional>
#include <unistd.h>
#include <unordered_map>
#include <utility>

namespace ostrevo::core {

namespace {

template <class T, void (*Free)(T*)> struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using X509Ptr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using PKeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using BnPtr = std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_free>>;
using ExtPtr = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION, X509_EXTENSION_free>>;

constexpr const char* kCertFile = "ca-cert.pem";
constexpr const char* kKeyFile = "ca-key.pem";
constexpr long kDay = 24L * 60 * 60;
constexpr long kLeafDays = 396;
constexpr size_t kMaxCommonName = 64;

void logTls(const std::string& line) {
    std::fprintf(stderr, "[Core][TLS] %s\n", line.c_str());
}

std::string opensslError(const std::string& what) {
    std::string text = what;
    unsigned long code = 0;
    bool first = true;
    while ((code = ERR_get_error()) != 0) {
        char buf[256];
        ERR_error_string_n(code, buf, sizeof buf);
        text += first ? ": " : "; ";
        text += buf;
        first = false;
    }
    return text;
}

// Never prompts on a terminal for an encrypted key: such a key is simply unreadable here.
int noPassword(char*, int, int, void*) {
    return 0;
}

std::string toPem(X509* cert) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_X509(bio.get(), cert) != 1)
        return {};
    BUF_MEM* mem = nullptr;
    BIO_get_mem_ptr(bio.get(), &mem);
    return std::string(mem->data, mem->length);
}

std::string keyToPem(EVP_PKEY* key) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    // PKCS#8, unencrypted.
    if (!bio || PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return {};
    BUF_MEM* mem = nullptr;
    BIO_get_mem_ptr(bio.get(), &mem);
    return std::string(mem->data, mem->length);
}

bool setRandomSerial(X509* cert) {
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        return false;
    bytes[0] &= 0x7f; // positive
    bool zero = true;
    for (unsigned char b : bytes)
        zero = zero && b == 0;
    if (zero)
        bytes[sizeof bytes - 1] = 1;
    BnPtr bn(BN_bin2bn(bytes, sizeof bytes, nullptr));
    return bn && BN_to_ASN1_INTEGER(bn.get(), X509_get_serialNumber(cert)) != nullptr;
}

bool addExtension(X509* cert, X509V3_CTX* ctx, int nid, const char* value) {
    ExtPtr ext(X509V3_EXT_conf_nid(nullptr, ctx, nid, value));
    return ext && X509_add_ext(cert, ext.get(), -1) == 1;
}

// A certificate built in memory encodes itself anew each time it is written out, for every handshake that
// sends it; one read back from its encoding keeps that encoding and hands it over as it is.
X509Ptr withKeptEncoding(X509* cert) {
    unsigned char* der = nullptr;
    const int size = i2d_X509(cert, &der);
    if (size <= 0)
        return nullptr;
    const unsigned char* p = der;
    X509Ptr copy(d2i_X509(nullptr, &p, size));
    OPENSSL_free(der);
    return copy;
}

struct CaPair {
    X509Ptr cert;
    PKeyPtr key;
};

std::optional<CaPair> parsePair(const std::string& certPem, const std::string& keyPem) {
    BioPtr certBio(BIO_new_mem_buf(certPem.data(), static_cast<int>(certPem.size())));
    BioPtr keyBio(BIO_new_mem_buf(keyPem.data(), static_cast<int>(keyPem.size())));
    if (!certBio || !keyBio)
        return std::nullopt;
    CaPair pair;
    pair.cert.reset(PEM_read_bio_X509(certBio.get(), nullptr, noPassword, nullptr));
    pair.key.reset(PEM_read_bio_PrivateKey(keyBio.get(), nullptr, noPassword, nullptr));
    bool ok = pair.cert && pair.key && X509_check_private_key(pair.cert.get(), pair.key.get()) == 1;
    ERR_clear_error();
    if (!ok)
        return std::nullopt;
    return pair;
}

std::optional<CaPair> generateCa(std::string* error) {
    CaPair pair;
    pair.key.reset(EVP_RSA_gen(2048));
    pair.cert.reset(X509_new());
    X509* cert = pair.cert.get();
    if (!pair.key || !cert || X509_set_version(cert, 2) != 1 || !setRandomSerial(cert)) {
        *error = opensslError("cannot generate the CA key");
        return std::nullopt;
    }
    const time_t now = std::time(nullptr);
    struct tm later {};
    gmtime_r(&now, &later);
    later.tm_year += 10;
    const time_t notAfter = timegm(&later);
    X509_NAME* name = X509_get_subject_name(cert);
    bool ok =
        ASN1_TIME_set(X509_getm_notBefore(cert), now - kDay) != nullptr &&
        ASN1_TIME_set(X509_getm_notAfter(cert), notAfter) != nullptr &&
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>("Quenloft CA"), -1, -1, 0) == 1 &&
        X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>("Quenloft"), -1, -1, 0) == 1 &&
        X509_set_issuer_name(cert, name) == 1 && X509_set_pubkey(cert, pair.key.get()) == 1;
    X509V3_CTX ctx;
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    ok = ok && addExtension(cert, &ctx, NID_basic_constraints, "critical,CA:TRUE,pathlen:0") &&
         addExtension(cert, &ctx, NID_key_usage, "critical,keyCertSign,cRLSign,digitalSignature") &&
         addExtension(cert, &ctx, NID_subject_key_identifier, "hash") &&
         X509_sign(cert, pair.key.get(), EVP_sha256()) > 0;
    if (!ok) {
        *error = opensslError("cannot create the CA certificate");
        return std::nullopt;
    }
    return pair;
}

struct HostName {
    std::string text; // lower case, no brackets
    bool isIp = false;
    unsigned char ip[16] = {};
    int ipLength = 0;
};

std::optional<HostName> normaliseHost(const std::string& host) {
    HostName out;
    std::string h = host;
    if (h.size() >= 2 && h.front() == '[' && h.back() == ']')
        h = h.substr(1, h.size() - 2);
    for (char& c : h)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    if (h.empty() || h.size() > 254)
        return std::nullopt;
    if (inet_pton(AF_INET, h.c_str(), out.ip) == 1) {
        out.isIp = true;
        out.ipLength = 4;
    } else if (inet_pton(AF_INET6, h.c_str(), out.ip) == 1) {
        out.isIp = true;
        out.ipLength = 16;
    } else {
        if (h.back() == '.')
            h.pop_back();
        if (h.empty())
            return std::nullopt;
        // Whatever arrives in CONNECT or SNI ends up in a certificate; only host-name characters pass.
        for (char c : h) {
            bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
            if (!ok)
                return std::nullopt;
        }
    }
    out.text = std::move(h);
    return out;
}

constexpr const char* kTls12Ciphers =
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-ECDSA-CHACHA20-POLY1305";
// The same order for TLS 1.3, whose library default puts AES-256 with SHA-384 first: every handshake's key
// schedule and transcript then hash with SHA-384, for which most CPUs have no instructions where they have
// them for SHA-256, and every record takes four more AES rounds. Browsers ask for AES-128 first themselves.
constexpr const char* kTls13Suites = "TLS_AES_128_GCM_SHA256:TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256";

int selectHttp11(SSL*, const unsigned char** out, unsigned char* outlen, const unsigned char* in,
                 unsigned int inlen, void*) {
    static const unsigned char kHttp11[] = "\x08http/1.1";
    unsigned char* selected = nullptr;
    if (SSL_select_next_proto(&selected, outlen, kHttp11, sizeof kHttp11 - 1, in, inlen) !=
        OPENSSL_NPN_NEGOTIATED)
        return SSL_TLSEXT_ERR_NOACK;
    *out = selected;
    return SSL_TLSEXT_ERR_OK;
}

} // namespace

struct CertificateAuthority::Impl {
    X509Ptr caCert;
    PKeyPtr caKey;
    PKeyPtr leafKey;
    std::string pem;

    std::mutex signMutex; // one mint at a time: the CA objects are shared
    std::mutex cacheMutex;
    using Entry = std::pair<std::string, std::shared_ptr<boost::asio::ssl::context>>;
    std::list<Entry> lru; // front = most recently used
    std::unordered_map<std::string, std::list<Entry>::iterator> index;

    X509Ptr mintLeaf(const HostName& host);
    std::shared_ptr<boost::asio::ssl::context> makeContext(X509* leaf);
};

X509Ptr CertificateAuthority::Impl::mintLeaf(const HostName& host) {
    X509Ptr leaf(X509_new());
    X509* cert = leaf.get();
    if (!cert || X509_set_version(cert, 2) != 1 || !setRandomSerial(cert))
        return nullptr;
    const bool withCommonName = host.text.size() <= kMaxCommonName;
    bool ok = X509_gmtime_adj(X509_getm_notBefore(cert), -kDay) != nullptr &&
              X509_gmtime_adj(X509_getm_notAfter(cert), -kDay + kLeafDays * kDay) != nullptr &&
              X509_set_issuer_name(cert, X509_get_subject_name(caCert.get())) == 1 &&
              X509_set_pubkey(cert, leafKey.get()) == 1;
    if (ok && withCommonName)
        ok = X509_NAME_add_entry_by_txt(X509_get_subject_name(cert), "CN", MBSTRING_UTF8,
                                        reinterpret_cast<const unsigned char*>(host.text.c_str()), -1, -1,
                                        0) == 1;
    X509V3_CTX ctx;
    X509V3_set_ctx(&ctx, caCert.get(), cert, nullptr, nullptr, 0);
    ok = ok && addExtension(cert, &ctx, NID_basic_constraints, "CA:FALSE") &&
         addExtension(cert, &ctx, NID_key_usage, "critical,digitalSignature") &&
         addExtension(cert, &ctx, NID_ext_key_usage, "serverAuth") &&
         addExtension(cert, &ctx, NID_authority_key_identifier, "keyid:always");
    if (!ok)
        return nullptr;

    // Built from parts rather than a config string, so no host text is ever parsed as syntax.
    GENERAL_NAMES* names = sk_GENERAL_NAME_new_null();
    GENERAL_NAME* name = GENERAL_NAME_new();
    if (!names || !name) {
        GENERAL_NAME_free(name);
        GENERAL_NAMES_free(names);
        return nullptr;
    }
    ASN1_STRING* value = host.isIp ? ASN1_OCTET_STRING_new() : ASN1_IA5STRING_new();
    if (value && host.isIp)
        ok = ASN1_OCTET_STRING_set(value, host.ip, host.ipLength) == 1;
    else if (value)
        ok = ASN1_STRING_set(value, host.text.data(), static_cast<int>(host.text.size())) == 1;
    else
        ok = false;
    if (ok) {
        GENERAL_NAME_set0_value(name, host.isIp ? GEN_IPADD : GEN_DNS, value);
        ok = sk_GENERAL_NAME_push(names, name) > 0;
        if (!ok)
            GENERAL_NAME_free(name);
    } else {
        ASN1_STRING_free(value);
        GENERAL_NAME_free(name);
    }
    // With no subject name the alternative name must be critical.
    ok = ok && X509_add1_ext_i2d(cert, NID_subject_alt_name, names, withCommonName ? 0 : 1,
                                 X509V3_ADD_DEFAULT) == 1;
    GENERAL_NAMES_free(names);
    if (!ok || X509_sign(cert, caKey.get(), EVP_sha256()) <= 0)
        return nullptr;
    return leaf;
}

std::shared_ptr<boost::asio::ssl::context> CertificateAuthority::Impl::makeContext(X509* leaf) {
    auto context = std::make_shared<boost::asio::ssl::context>(boost::asio::ssl::context::tls_server);
    SSL_CTX* ctx = context->native_handle();
    const X509Ptr served = withKeptEncoding(leaf);
    // TLS 1.2 offers authenticated encryption only (the leaf key is ECDSA); TLS 1.3 has nothing else. Both in
    // our order.
    SSL_CTX_set_options(ctx,
                        SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION | SSL_OP_CIPHER_SERVER_PREFERENCE);
    bool ok = SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) == 1 &&
              SSL_CTX_set_cipher_list(ctx, kTls12Ciphers) == 1 &&
              SSL_CTX_set_ciphersuites(ctx, kTls13Suites) == 1 && served &&
              SSL_CTX_use_certificate(ctx, served.get()) == 1 &&
              SSL_CTX_add1_chain_cert(ctx, caCert.get()) == 1 &&
              SSL_CTX_use_PrivateKey(ctx, leafKey.get()) == 1 && SSL_CTX_check_private_key(ctx) == 1;
    if (!ok)
        return nullptr;
    SSL_CTX_set_alpn_select_cb(ctx, selectHttp11, nullptr);
    return context;
}

CertificateAuthority::CertificateAuthority(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
CertificateAuthority::~CertificateAuthority() = default;

const std::string& CertificateAuthority::certificatePem() const {
    return impl_->pem;
}

std::shared_ptr<CertificateAuthority> CertificateAuthority::loadOrCreate(const std::filesystem::path& dataDir,
                                                                         std::string* error) {
    std::string ignored;
    std::string& err = error ? *error : ignored;
    try {
        if (!createDataDirectory(dataDir, &err))
            return nullptr;
        const auto certPath = dataDir / kCertFile;
        const auto keyPath = dataDir / kKeyFile;
        bool certMissing = false;
        bool keyMissing = false;
        auto certText = readWholeFile(certPath, &certMissing);
        auto keyText = readWholeFile(keyPath, &keyMissing);

        std::optional<CaPair> pair;
        if (certText && keyText)
            pair = parsePair(*certText, *keyText);
        if (!pair && !(certMissing && keyMissing)) {
            logTls("CA files in " + dataDir.string() +
                   " cannot be read or do not match; moving them aside and creating a new CA "
                   "(devices must trust it again)");
            renameAsideCorrupt(certPath);
            renameAsideCorrupt(keyPath);
            std::error_code ec;
            for (const auto& p : {certPath, keyPath}) {
                if (std::filesystem::exists(std::filesystem::symlink_status(p, ec))) {
                    err = "cannot move the unreadable CA file " + p.string() + " aside";
                    return nullptr;
                }
            }
        }
        if (!pair) {
            pair = generateCa(&err);
            if (!pair)
                return nullptr;
            const std::string keyPem = keyToPem(pair->key.get());
            const std::string certPem = toPem(pair->cert.get());
            if (keyPem.empty() || certPem.empty()) {
                err = opensslError("cannot encode the CA");
                return nullptr;
            }
            if (!writeFileAtomically(keyPath, keyPem, 0600, &err))
                return nullptr;
            if (!writeFileAtomically(certPath, certPem, 0644, &err)) {
                // A key without its certificate would be set aside as damaged at the next start.
                ::unlink(keyPath.c_str());
                return nullptr;
            }
            logTls("created a new CA in " + dataDir.string());
        }

        auto impl = std::make_unique<Impl>();
        impl->pem = toPem(pair->cert.get());
        impl->caCert = withKeptEncoding(pair->cert.get());
        impl->caKey = std::move(pair->key);
        // ECDSA P-256: every intercepted handshake signs with this key, at a small fraction of RSA's cost.
        impl->leafKey.reset(EVP_EC_gen("P-256"));
        if (impl->pem.empty() || !impl->caCert || !impl->leafKey) {
            err = opensslError("cannot prepare the leaf key");
            return nullptr;
        }
        return std::shared_ptr<CertificateAuthority>(new CertificateAuthority(std::move(impl)));
    } catch (const std::exception& e) {
        err = std::string("cannot load or create the CA: ") + e.what();
        return nullptr;
    }
}

std::shared_ptr<boost::asio::ssl::context>
CertificateAuthority::cachedServerContext(const std::string& host) {
    const auto name = normaliseHost(host);
    if (!name)
        return nullptr;
    std::lock_guard lock(impl_->cacheMutex);
    auto it = impl_->index.find(name->text);
    if (it == impl_->index.end())
        return nullptr;
    impl_->lru.splice(impl_->lru.begin(), impl_->lru, it->second);
    return it->second->second;
}

std::shared_ptr<boost::asio::ssl::context> CertificateAuthority::serverContextFor(const std::string& host) {
    const auto name = normaliseHost(host);
    if (!name)
        return nullptr;
    if (auto cached = cachedServerContext(name->text))
        return cached;
    std::shared_ptr<boost::asio::ssl::context> context;
    try {
        std::lock_guard lock(impl_->signMutex);
        X509Ptr leaf = impl_->mintLeaf(*name);
        if (leaf)
            context = impl_->makeContext(leaf.get());
    } catch (const std::exception& e) {
        logTls("cannot prepare a certificate for " + name->text + ": " + e.what());
        ERR_clear_error();
        return nullptr;
    }
    if (!context) {
        logTls(opensslError("cannot mint a certificate for " + name->text));
        return nullptr;
    }
    std::lock_guard lock(impl_->cacheMutex);
    // Another thread may have minted the same host meanwhile; everyone shares the first one.
    auto it = impl_->index.find(name->text);
    if (it != impl_->index.end()) {
        impl_->lru.splice(impl_->lru.begin(), impl_->lru, it->second);
        return it->second->second;
    }
    impl_->lru.emplace_front(name->text, context);
    impl_->index.emplace(name->text, impl_->lru.begin());
    while (impl_->lru.size() > kLeafCacheCapacity) {
        impl_->index.erase(impl_->lru.back().first);
        impl_->lru.pop_back();
    }
    return context;
}

} // namespace ostrevo::core
