/*
 * Tests a refused token's layout first and its HMAC second, so the result names the earliest stage
 * that failed, and turns that result into message text.
 */
#include "token_check.h"

#include "service/fernet.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace vantrel::feedtool {

namespace {

constexpr std::size_t FIXED_LEN = 1 + 8 + 16 + 32;  // version, time, IV, HMAC
constexpr std::size_t BLOCK = 16;
constexpr std::size_t MAC_LEN = 32;
constexpr unsigned char VERSION = 0x80;

}  // namespace

TokenRefusal diagnose_refused_token(std::string_view token, std::string_view key_text)
{
    const auto data = base64url_decode(token);
    // The size test comes before front(), which must not run on empty data; the smallest size that
    // passes is 57 + 16 = 73 bytes.
    if (!data || data->size() < FIXED_LEN + BLOCK || (data->size() - FIXED_LEN) % BLOCK != 0
        || static_cast<unsigned char>(data->front()) != VERSION)
        return TokenRefusal::NotAToken;

    const auto key = fernet_key_bytes(key_text);
    // The HMAC covers all bytes before it: 41 of 73.
    const std::size_t signed_len = data->size() - MAC_LEN;
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int mac_len = 0;
    // The first 16 key bytes are the signing half.
    if (!key
        || !HMAC(EVP_sha256(), key->data(), 16, reinterpret_cast<const unsigned char *>(data->data()), signed_len, mac,
                 &mac_len)
        || mac_len != MAC_LEN || CRYPTO_memcmp(mac, data->data() + signed_len, MAC_LEN) != 0)
        return TokenRefusal::DoesNotVerify;
    // Reached by elimination, without decrypting, so it holds only for tokens fernet_open has
    // already refused.
    return TokenRefusal::DoesNotDecrypt;
}

const char *refusal_text(TokenRefusal refusal)
{
    switch (refusal) {
    case TokenRefusal::NotAToken:
        return "the input is not a Fernet token";
    case TokenRefusal::DoesNotVerify:
        return "the token does not verify with this key";
    case TokenRefusal::DoesNotDecrypt:
        return "the token verifies with this key, but its content does not decrypt";
    }
    return "the token does not verify with this key";
}

}  // namespace vantrel::feedtool
