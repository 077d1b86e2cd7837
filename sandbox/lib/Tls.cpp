/*
 * Creates a throwaway TLS identity for the sandbox's HTTPS server: a self-signed CA and a
 * localhost server certificate signed by it, each on a fresh P-256 key. The constructor loads them
 * into an OpenSSL server context that presents the server certificate with the CA in its chain,
 * and keeps both certificates as PEM text. Every OpenSSL failure throws std::runtime_error
 * carrying the first queued error, and the unique_ptr deleters free keys, certificates and BIOs on
 * every path, including the throwing ones.
 */
#include "Tls.h"

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace nmp::sandbox {

namespace {

struct PkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct X509Free {
    void operator()(X509* p) const { X509_free(p); }
};
struct BioFree {
    void operator()(BIO* p) const { BIO_free(p); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;
using X509Ptr = std::unique_ptr<X509, X509Free>;
using BioPtr = std::unique_ptr<BIO, BioFree>;

[[noreturn]] void fail(const std::string& what)
{
    // ERR_get_error takes the earliest queued error; the rest are cleared so a later failure does
    // not report a stale one.
    unsigned long e = ERR_get_error();
    char buf[256] = "";
    if (e) ERR_error_string_n(e, buf, sizeof buf);
    ERR_clear_error();
    throw std::runtime_error("TLS do sandbox: " + what + (e ? std::string(": ") + buf : std::string()));
}

PkeyPtr newKey()
{
    // P-256 keys are made in microseconds, unlike RSA, which keeps start-up
    // cheap for tests that start a sandbox each.
    PkeyPtr k(EVP_EC_gen("P-256"));
    if (!k) fail("geração de chave");
    return k;
}

void addExt(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext) fail("extensão " + std::string(value));
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

X509Ptr newCert(EVP_PKEY* key, const char* cn, X509* issuer, EVP_PKEY* issuerKey, bool altNames = true)
{
    X509Ptr c(X509_new());
    if (!c) fail("X509_new");
    // The version field is zero-based, so 2 means an X.509 v3 certificate, which the extensions
    // below need.
    X509_set_version(c.get(), 2);
    unsigned char serial[16];
    if (RAND_bytes(serial, sizeof serial) != 1) fail("número de série");
    // Clearing the top bit keeps the 16-byte random serial a positive ASN.1 integer.
    serial[0] &= 0x7f;
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(c.get()));
    BN_free(bn);
    // Valid from a day before now to a year after, so a client clock slightly behind still accepts
    // it.
    X509_gmtime_adj(X509_getm_notBefore(c.get()), -24L * 3600);
    X509_gmtime_adj(X509_getm_notAfter(c.get()), 365L * 24 * 3600);
    X509_set_pubkey(c.get(), key);
    X509_NAME* name = X509_get_subject_name(c.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("NorvikMP sandbox"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
    X509* iss = issuer ? issuer : c.get();
    X509_set_issuer_name(c.get(), X509_get_subject_name(iss));
    // No issuer means a self-signed CA; otherwise a leaf for server authentication whose
    // keyid:always links to the CA's subject key identifier, added first on the CA.
    if (!issuer) {
        addExt(c.get(), c.get(), NID_basic_constraints, "critical,CA:TRUE");
        addExt(c.get(), c.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
        addExt(c.get(), c.get(), NID_subject_key_identifier, "hash");
    } else {
        addExt(c.get(), iss, NID_basic_constraints, "critical,CA:FALSE");
        addExt(c.get(), iss, NID_key_usage, "critical,digitalSignature,keyEncipherment");
        addExt(c.get(), iss, NID_ext_key_usage, "serverAuth");
        // With altNames false the certificate names its host only through the CN localhost.
        if (altNames) addExt(c.get(), iss, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1,IP:::1");
        addExt(c.get(), iss, NID_subject_key_identifier, "hash");
        addExt(c.get(), iss, NID_authority_key_identifier, "keyid:always");
    }
    // Signed by the issuer's key, or by its own key when self-signed.
    if (!X509_sign(c.get(), issuerKey ? issuerKey : key, EVP_sha256())) fail("assinatura");
    return c;
}

std::string pem(X509* c)
{
    BioPtr b(BIO_new(BIO_s_mem()));
    if (!b || !PEM_write_bio_X509(b.get(), c)) fail("PEM");
    char* data = nullptr;
    long n = BIO_get_mem_data(b.get(), &data);
    // Copies the BIO's buffer into the string before the BIO is freed.
    return std::string(data, static_cast<std::size_t>(n));
}

}  // namespace

TlsIdentity::TlsIdentity(bool somenteNomeComum)
{
    PkeyPtr caKey = newKey();
    X509Ptr ca = newCert(caKey.get(), "NorvikMP sandbox CA", nullptr, nullptr);
    PkeyPtr key = newKey();
    X509Ptr cert = newCert(key.get(), "localhost", ca.get(), caKey.get(), !somenteNomeComum);
    caPem_ = pem(ca.get());
    serverPem_ = pem(cert.get());

    ctx_ = SSL_CTX_new(TLS_server_method());
    if (!ctx_) fail("SSL_CTX_new");
    // Refuses protocols below TLS 1.2; SSL_CTX_check_private_key fails if the key does not match
    // the certificate.
    if (SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION) != 1 || SSL_CTX_use_certificate(ctx_, cert.get()) != 1 ||
        SSL_CTX_use_PrivateKey(ctx_, key.get()) != 1 || SSL_CTX_check_private_key(ctx_) != 1) {
        // Freed here because a throwing constructor never runs the destructor.
        SSL_CTX_free(ctx_);
        ctx_ = nullptr;
        fail("contexto do servidor");
    }
    // add1 takes its own reference to the CA, so ca can be freed at scope end while the server
    // still sends it as the chain.
    SSL_CTX_add1_chain_cert(ctx_, ca.get());
}

TlsIdentity::~TlsIdentity()
{
    if (ctx_) SSL_CTX_free(ctx_);
}

}  // namespace nmp::sandbox
