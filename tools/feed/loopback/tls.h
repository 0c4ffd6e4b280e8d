#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <openssl/types.h>

namespace vantrel::loopback {

// A throw-away certificate authority and a server certificate it signed for `subject_alt_names`,
// made fresh each time so no private key ever sits on disk. `organisation` names both in their
// subjects, so a person looking at a certificate can tell whose it is.
class TlsIdentity
{
public:
    static std::unique_ptr<TlsIdentity> create(std::string_view organisation, std::string &error,
                                               std::string_view subject_alt_names = "IP:127.0.0.1,DNS:localhost");
    ~TlsIdentity();
    TlsIdentity(const TlsIdentity &) = delete;
    TlsIdentity &operator=(const TlsIdentity &) = delete;

    // The server's certificate and key, as the HTTPS server takes them.
    X509 *certificate() const { return m_certificate; }
    EVP_PKEY *private_key() const { return m_key; }
    // The authority's certificate, which clients add to their trusted roots.
    const std::string &ca_pem() const { return m_ca_pem; }

private:
    TlsIdentity() = default;
    X509 *m_certificate = nullptr;
    EVP_PKEY *m_key = nullptr;
    std::string m_ca_pem;
};

}  // namespace vantrel::loopback
