/*
 * Makes a short-lived certificate authority and a localhost server certificate signed by it.
 * TlsIdentity::create() generates two P-256 keys, calls make_cert() without an issuer for the CA
 * and then with that CA for the server, and keeps the CA only as PEM text. The CA key is freed
 * when create() returns, so nothing more can be signed under it. Helpers signal failure by null,
 * false or an empty string, which create() turns into a message using OpenSSL's error queue.
 */
#include "tls.h"

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace vantrel::loopback {

namespace {

constexpr long VALID_FROM = -3600;  // tolerate a client clock a little behind
// Counted in seconds from now, not from VALID_FROM, so the whole validity span is 30 days and one
// hour.
constexpr long VALID_FOR = 30L * 24 * 3600;

// These deleters let the early returns below release whatever was built so far.
struct PkeyFree
{
    void operator()(EVP_PKEY *p) const { EVP_PKEY_free(p); }
};
struct X509Free
{
    void operator()(X509 *p) const { X509_free(p); }
};
struct BioFree
{
    void operator()(BIO *p) const { BIO_free(p); }
};
struct BnFree
{
    void operator()(BIGNUM *p) const { BN_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using Cert = std::unique_ptr<X509, X509Free>;

std::string openssl_error(const char *what)
{
    std::string text = what;
    // Takes the oldest queued error, usually nearest the cause; the rest are cleared so they
    // cannot show up in a later message. With an empty queue the text is just `what`.
    if (const unsigned long code = ERR_get_error()) {
        char buf[256];
        ERR_error_string_n(code, buf, sizeof buf);
        text += ": ";
        text += buf;
    }
    ERR_clear_error();
    return text;
}

bool add_ext(X509 *cert, X509 *issuer, int nid, const char *value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // Values such as "hash" and "keyid" are computed from the certificates in this context, so the
    // subject's public key must be set before extensions are added.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION *ext = X509V3_EXT_nconf_nid(nullptr, &ctx, nid, value);
    if (!ext)
        return false;
    const bool ok = X509_add_ext(cert, ext, -1) == 1;
    // X509_add_ext() stores a copy, so this one is freed whether or not it succeeded.
    X509_EXTENSION_free(ext);
    return ok;
}

bool random_serial(X509 *cert)
{
    std::unique_ptr<BIGNUM, BnFree> bn(BN_new());
    // At 63 bits the serial fits in 8 bytes with the top bit clear, hence positive. Randomness
    // keeps certificates from separate runs apart although their issuer names match.
    return bn && BN_rand(bn.get(), 63, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) == 1
        && BN_to_ASN1_INTEGER(bn.get(), X509_get_serialNumber(cert)) != nullptr;
}

// Self-signed when there is no issuer; else a server certificate for `subject_alt_names`.
Cert make_cert(EVP_PKEY *subject_key, const std::string &organisation, const std::string &common_name, X509 *issuer,
               EVP_PKEY *issuer_key, const std::string &subject_alt_names)
{
    Cert cert(X509_new());
    // Versions count from zero, so 2 means X.509 v3, which extensions require.
    if (!cert || X509_set_version(cert.get(), 2) != 1 || !random_serial(cert.get())
        || !X509_gmtime_adj(X509_getm_notBefore(cert.get()), VALID_FROM)
        || !X509_gmtime_adj(X509_getm_notAfter(cert.get()), VALID_FOR) || X509_set_pubkey(cert.get(), subject_key) != 1)
        return nullptr;
    // The name belongs to the certificate: entries are added in place and it must not be freed.
    X509_NAME *name = X509_get_subject_name(cert.get());
    if (X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char *>(organisation.c_str()), -1, -1, 0)
            != 1
        || X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                      reinterpret_cast<const unsigned char *>(common_name.c_str()), -1, -1, 0)
            != 1)
        return nullptr;
    // A self-signed certificate is its own issuer, so its subject has to be complete before it is
    // copied as the issuer name.
    X509 *signer = issuer ? issuer : cert.get();
    if (X509_set_issuer_name(cert.get(), X509_get_subject_name(signer)) != 1)
        return nullptr;
    // Needed on the CA too: "keyid:always" below copies the issuer's key identifier and fails if
    // there is none.
    bool ok = add_ext(cert.get(), signer, NID_subject_key_identifier, "hash");
    if (issuer) {
        ok = ok && add_ext(cert.get(), signer, NID_authority_key_identifier, "keyid:always")
            && add_ext(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE")
            && add_ext(cert.get(), signer, NID_key_usage, "critical,digitalSignature")
            && add_ext(cert.get(), signer, NID_ext_key_usage, "serverAuth")
            && add_ext(cert.get(), signer, NID_subject_alt_name, subject_alt_names.c_str());
    } else {
        // With pathlen:0 this CA can sign server certificates but no intermediate CA.
        ok = ok && add_ext(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE,pathlen:0")
            && add_ext(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    }
    // Signing comes last because the signature covers all fields set above. For the CA,
    // `issuer_key` must be the private half of `subject_key`.
    if (!ok || X509_sign(cert.get(), issuer_key, EVP_sha256()) <= 0)
        return nullptr;
    return cert;
}

std::string to_pem(X509 *cert)
{
    std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_X509(bio.get(), cert) != 1)
        return {};
    char *data = nullptr;
    // `data` points into the BIO's own buffer, so the text is copied out before the BIO is freed.
    const long len = BIO_get_mem_data(bio.get(), &data);
    return len > 0 ? std::string(data, static_cast<std::size_t>(len)) : std::string();
}

}  // namespace

std::unique_ptr<TlsIdentity> TlsIdentity::create(std::string_view organisation, std::string &error,
                                                 std::string_view subject_alt_names)
{
    // The views need not end in a zero byte, while OpenSSL is given C strings, so both are copied.
    const std::string org(organisation);
    const std::string names(subject_alt_names);
    Pkey ca_key(EVP_EC_gen("P-256"));
    Pkey server_key(EVP_EC_gen("P-256"));
    if (!ca_key || !server_key) {
        error = openssl_error("cannot make a key");
        return nullptr;
    }
    Cert ca = make_cert(ca_key.get(), org, org + " CA", nullptr, ca_key.get(), {});
    // Skipped when the CA failed, so the one check below covers both certificates.
    Cert server = ca ? make_cert(server_key.get(), org, "localhost", ca.get(), ca_key.get(), names) : nullptr;
    if (!server) {
        error = openssl_error("cannot make the certificates");
        return nullptr;
    }

    std::unique_ptr<TlsIdentity> tls(new TlsIdentity);
    tls->m_ca_pem = to_pem(ca.get());
    if (tls->m_ca_pem.empty()) {
        error = openssl_error("cannot write the CA certificate");
        return nullptr;
    }
    // Ownership moves only after the last step that can fail; from here the destructor frees both
    // objects.
    tls->m_certificate = server.release();
    tls->m_key = server_key.release();
    return tls;
}

TlsIdentity::~TlsIdentity()
{
    X509_free(m_certificate);
    EVP_PKEY_free(m_key);
}

}  // namespace vantrel::loopback
