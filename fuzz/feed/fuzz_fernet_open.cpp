// Fernet opening against a fixed key: must never crash, anything it accepts must be what sealing
// produced, and what it refuses is refused as an invalid token. The first byte picks how the rest
// becomes a token, so that random bytes also get past the signature to the decryption and the
// unpadding, which a token must be signed to reach:
//   0: the rest is the token text itself, as it arrives from the network;
//   1: the rest is the token after its version byte (timestamp, IV, ciphertext of any length),
//      correctly signed;
//   2: the rest, cut to whole 16-byte blocks, is the plaintext padding and all, encrypted and
//      signed: the unpadding sees bytes the fuzzer chose, and the outcome is known in advance.

#include "service/fernet.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace {

const std::string KEY = "cw_0x689RpI-jtRR7oE8h_eQsKImvJapLeSbXpwF4e4=";

const std::string &key_bytes()
{
    static const std::string bytes = *vantrel::fernet_key_bytes(KEY);
    return bytes;
}

// The token text of the signed part `body` (version byte first) with its HMAC-SHA256 appended.
std::string sign(std::string body)
{
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!HMAC(EVP_sha256(), key_bytes().data(), 16, reinterpret_cast<const unsigned char *>(body.data()), body.size(),
              mac, &length))
        std::abort();
    body.append(reinterpret_cast<const char *>(mac), length);
    return vantrel::base64url_encode(body);
}

// AES-128-CBC of whole blocks, no padding added: the plaintext's last block is the padding as given.
std::string encrypt_blocks(std::string_view plain, std::string_view iv)
{
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    std::string out(plain.size() + 16, '\0');
    int written = 0;
    int last = 0;
    const bool ok = ctx
        && EVP_EncryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr,
                              reinterpret_cast<const unsigned char *>(key_bytes().data() + 16),
                              reinterpret_cast<const unsigned char *>(iv.data()))
        && EVP_CIPHER_CTX_set_padding(ctx, 0)
        && EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char *>(out.data()), &written,
                             reinterpret_cast<const unsigned char *>(plain.data()), static_cast<int>(plain.size()))
        && EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char *>(out.data()) + written, &last);
    EVP_CIPHER_CTX_free(ctx);
    if (!ok)
        std::abort();
    out.resize(static_cast<std::size_t>(written + last));
    return out;
}

// The plaintext a correct opening gives for whole blocks `plain`, or nothing when the padding is wrong.
std::optional<std::string> unpadded(std::string_view plain)
{
    if (plain.empty())
        return std::nullopt;
    const auto pad = static_cast<unsigned char>(plain.back());
    if (pad < 1 || pad > 16)
        return std::nullopt;
    for (std::size_t i = plain.size() - pad; i < plain.size(); ++i) {
        if (static_cast<unsigned char>(plain[i]) != pad)
            return std::nullopt;
    }
    return std::string(plain.substr(0, plain.size() - pad));
}

// Opens `token`; what opens must seal and open again to the same bytes, and a refusal says "invalid".
std::optional<std::string> open_checked(std::string_view token)
{
    vantrel::FernetError why = vantrel::FernetError::None;
    auto plain = vantrel::fernet_open(token, KEY, &why);
    if (plain) {
        if (why != vantrel::FernetError::None)
            std::abort();
        const std::string again = vantrel::fernet_seal(*plain, KEY, 0);
        const auto reopened = vantrel::fernet_open(again, KEY);
        if (!reopened || *reopened != *plain)
            std::abort();
    } else if (why != vantrel::FernetError::InvalidToken) {
        std::abort();
    }
    return plain;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::string_view rest(reinterpret_cast<const char *>(data) + 1, size - 1);
    switch (data[0] % 3) {
    case 0: {
        open_checked(rest);
        // The decoder on its own: whatever it accepts must encode back to the same text.
        if (const auto bytes = vantrel::base64url_decode(rest)) {
            if (vantrel::base64url_encode(*bytes) != rest)
                std::abort();
        }
        break;
    }
    case 1:
        open_checked(sign(std::string(1, '\x80') + std::string(rest)));
        break;
    case 2: {
        // A fixed timestamp and IV; the blocks are the fuzzer's.
        const std::string iv(16, '\x5a');
        const std::string_view blocks = rest.substr(0, rest.size() / 16 * 16);
        const std::string token = sign(std::string(1, '\x80') + std::string(8, '\0') + iv + encrypt_blocks(blocks, iv));
        const auto opened = open_checked(token);
        if (opened != unpadded(blocks))
            std::abort();
        break;
    }
    }
    return 0;
}
