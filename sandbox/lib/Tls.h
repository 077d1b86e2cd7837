#pragma once
// The sandbox's own certificate authority: a fresh CA key and certificate and
// a server certificate for 127.0.0.1, ::1 and "localhost" signed by it, made
// at each start so that no key material lives in the repository. Clients
// trust the sandbox by using the CA's PEM as their CA file.

#include <memory>
#include <string>

typedef struct ssl_ctx_st SSL_CTX;

namespace nmp::sandbox {

class TlsIdentity {
public:
    /// Makes the keys and certificates and a TLS 1.2+ server context.
    /// 'somenteNomeComum': the server certificate names its host only in the
    /// subject's CN, as old certificates did (clients must refuse it).
    explicit TlsIdentity(bool somenteNomeComum = false);
    ~TlsIdentity();
    TlsIdentity(const TlsIdentity&) = delete;
    TlsIdentity& operator=(const TlsIdentity&) = delete;

    const std::string& caPem() const { return caPem_; }
    const std::string& serverCertPem() const { return serverPem_; }
    /// Owned by this object; valid for its lifetime.
    SSL_CTX* context() const { return ctx_; }

private:
    std::string caPem_, serverPem_;
    SSL_CTX* ctx_ = nullptr;
};

}  // namespace nmp::sandbox
