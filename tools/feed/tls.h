#pragma once

#include <memory>
#include <string>

#include <openssl/types.h>

namespace vantrel::feedtool {

// A throw-away certificate authority and a server certificate for 127.0.0.1 and localhost,
// made fresh at every start so no private key ever sits on disk.
class TlsServerContext
{
public:
    static std::unique_ptr<TlsServerContext> create(std::string &error);
    ~TlsServerContext();
    TlsServerContext(const TlsServerContext &) = delete;
    TlsServerContext &operator=(const TlsServerContext &) = delete;

    SSL_CTX *context() const { return m_ctx; }
    // The authority's certificate, which clients add to their trusted roots.
    const std::string &ca_pem() const { return m_ca_pem; }

private:
    TlsServerContext() = default;
    SSL_CTX *m_ctx = nullptr;
    std::string m_ca_pem;
};

}  // namespace vantrel::feedtool
