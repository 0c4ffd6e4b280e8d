/*
 * Opens and seals Fernet tokens and makes their keys. A token is URL-safe base64 over a version
 * byte, a timestamp, an IV, AES-128-CBC ciphertext and an HMAC-SHA256 of all before it; the key's
 * first 16 bytes sign, its last 16 encrypt. fernet_open checks the key, the form and the MAC
 * before it decrypts, while fernet_seal fills the same layout from front to back and signs last.
 * Opening reports failure through its return value and FernetError; sealing and key making throw.
 */
#include "service/fernet.h"

#include "core/text.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <array>
#include <climits>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace vantrel {

namespace {

// A character's position is its 6-bit value. Encoder and decode tables both read this one string,
// so they cannot drift apart.
constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
// Real values end at 63, so the two top bits (0xc0) are set in BAD alone; the check of the last
// quad relies on that.
constexpr std::uint8_t BAD = 0xff;

// Index of each byte in the URL-safe alphabet, BAD for everything else (including '+', '/', '=').
constexpr std::array<std::uint8_t, 256> make_decode_table()
{
    std::array<std::uint8_t, 256> table{};
    // Zero is the value of 'A', so a table left zeroed would accept every byte as an 'A'.
    for (auto &entry : table)
        entry = BAD;
    for (std::uint8_t i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(ALPHABET[i])] = i;
    return table;
}
constexpr auto DECODE = make_decode_table();

// The same table pre-shifted for each of the four places in a quad, so a quad decodes with four
// loads and three ORs; a bad character sets a bit above the 24 data bits, checked once at the end.
constexpr std::uint32_t BAD_BIT = 1u << 24;
struct QuadTables
{
    std::array<std::uint32_t, 256> at[4];
};
constexpr QuadTables make_quad_tables()
{
    QuadTables t{};
    for (int place = 0; place < 4; ++place) {
        for (int c = 0; c < 256; ++c) {
            const std::uint8_t v = DECODE[static_cast<std::size_t>(c)];
            // The shifts are 18, 12, 6 and 0: 'B' (1) gives 0x40000 in the first place and 1 in
            // the last.
            t.at[place][static_cast<std::size_t>(c)] = v == BAD ? BAD_BIT : std::uint32_t(v) << (18 - 6 * place);
        }
    }
    return t;
}
constexpr QuadTables QUAD = make_quad_tables();

constexpr std::size_t VERSION_LEN = 1, TIME_LEN = 8, IV_LEN = 16, MAC_LEN = 32, BLOCK = 16;
constexpr std::size_t FIXED_LEN = VERSION_LEN + TIME_LEN + IV_LEN + MAC_LEN;  // 57
constexpr unsigned char VERSION = 0x80;

struct CipherCtxFree
{
    void operator()(EVP_CIPHER_CTX *ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

const unsigned char *bytes(std::string_view s)
{
    return reinterpret_cast<const unsigned char *>(s.data());
}

// OpenSSL takes lengths as int; a longer input is refused rather than cut short.
bool fits_int(std::size_t size)
{
    return size <= static_cast<std::size_t>(INT_MAX);
}

// `out` must have room for 32 bytes, as the bound in the parameter is not enforced. Only the key's
// length is checked, since HMAC takes the data's length as size_t.
bool hmac_sha256(std::string_view key, std::string_view data, unsigned char out[MAC_LEN])
{
    if (!fits_int(key.size()))
        return false;
    unsigned int len = 0;
    return HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), bytes(data), data.size(), out, &len) != nullptr
        && len == MAC_LEN;
}

}  // namespace

// Only the canonical padded form is accepted: the length is a multiple of four, "=" appears only
// as the last one or two characters, and the bits the fill leaves over are zero. Unpadded text is
// rejected: tokens and keys are always written with their fill, and one spelling per byte string
// keeps the checks simple.
std::optional<std::string> base64url_decode(std::string_view text)
{
    // Empty text passes and decodes to an empty string; callers that need a certain length check
    // it themselves.
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::size_t pad = 0;
    if (!text.empty() && text.back() == '=') {
        // Text that is not empty has at least four characters by now, so size() - 2 stays inside
        // it.
        pad = text[text.size() - 2] == '=' ? 2 : 1;
    }
    // A quad with fill is kept out of the fast loop, whose tables count '=' as a bad character.
    const std::size_t full_quads = text.size() / 4 - (pad ? 1 : 0);

    std::string out;
    // For a key of 44 characters with one '=', 44 / 4 * 3 - 1 = 32 bytes.
    out.resize(text.size() / 4 * 3 - pad);
    auto *dst = reinterpret_cast<unsigned char *>(out.data());
    const auto *src = bytes(text);

    std::uint32_t seen = 0;
    for (std::size_t q = 0; q < full_quads; ++q, src += 4, dst += 3) {
        // "TWFu" has the values 19, 22, 5 and 46, which join to 0x4D616E, the bytes of "Man".
        const std::uint32_t v = QUAD.at[0][src[0]] | QUAD.at[1][src[1]] | QUAD.at[2][src[2]] | QUAD.at[3][src[3]];
        seen |= v;
        dst[0] = static_cast<unsigned char>(v >> 16);
        dst[1] = static_cast<unsigned char>(v >> 8);
        dst[2] = static_cast<unsigned char>(v);
    }
    // Bytes already written from a bad quad are dropped along with `out`.
    if (seen & BAD_BIT)
        return std::nullopt;
    if (pad) {
        // The loop has moved src and dst on to the last quad. A '=' too early in it reads as BAD
        // and is refused below.
        const std::uint32_t a = DECODE[src[0]], b = DECODE[src[1]];
        const std::uint32_t c = pad == 2 ? 0 : DECODE[src[2]];
        if ((a | b | c) & 0xc0)
            return std::nullopt;
        // "TQ==" has the values 19 and 16 and gives the one byte 77, 'M'; "TR==" would give the
        // same byte but leaves a bit over (17 & 0x0f = 1), so it is refused.
        if (pad == 2) {
            if (b & 0x0f)  // leftover bits must be zero
                return std::nullopt;
            dst[0] = static_cast<unsigned char>((a << 2) | (b >> 4));
        } else {
            // "TWE=" has 19, 22 and 4: the low two bits of 4 are zero, and the bytes are 77 and
            // 97, "Ma".
            if (c & 0x03)
                return std::nullopt;
            dst[0] = static_cast<unsigned char>((a << 2) | (b >> 4));
            dst[1] = static_cast<unsigned char>(((b & 0x0f) << 4) | (c >> 2));
        }
    }
    return out;
}

std::string base64url_encode(std::string_view data)
{
    std::string out;
    // Rounds up to whole quads: 32 bytes take 34 / 3 * 4 = 44 characters.
    out.resize((data.size() + 2) / 3 * 4);
    const auto *src = bytes(data);
    char *dst = out.data();
    std::size_t i = 0;
    for (; i + 3 <= data.size(); i += 3, dst += 4) {
        const std::uint32_t v = (std::uint32_t(src[i]) << 16) | (std::uint32_t(src[i + 1]) << 8) | src[i + 2];
        dst[0] = ALPHABET[(v >> 18) & 63];
        dst[1] = ALPHABET[(v >> 12) & 63];
        dst[2] = ALPHABET[(v >> 6) & 63];
        dst[3] = ALPHABET[v & 63];
    }
    const std::size_t rest = data.size() - i;
    if (rest) {
        // Absent bytes count as zero, which makes the leftover bits zero as base64url_decode
        // demands. A lone 0x4D becomes "TQ==".
        std::uint32_t v = std::uint32_t(src[i]) << 16;
        if (rest == 2)
            v |= std::uint32_t(src[i + 1]) << 8;
        dst[0] = ALPHABET[(v >> 18) & 63];
        dst[1] = ALPHABET[(v >> 12) & 63];
        dst[2] = rest == 2 ? ALPHABET[(v >> 6) & 63] : '=';
        dst[3] = '=';
    }
    return out;
}

// Surrounding white space is dropped, then exactly 32 decoded bytes are required. FeedChannel also
// uses this to tell whether a stored key is well-formed.
std::optional<std::string> fernet_key_bytes(std::string_view key_text)
{
    auto key = base64url_decode(trim_ascii(key_text));
    if (!key || key->size() != 32)
        return std::nullopt;
    return key;
}

// `error` may be null; otherwise it is set on every return, to None on success. A bad key is
// reported ahead of a bad token.
std::optional<std::string> fernet_open(std::string_view token, std::string_view key_text, FernetError *error)
{
    auto fail = [error](FernetError why) -> std::optional<std::string> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    const auto key = fernet_key_bytes(key_text);
    if (!key)
        return fail(FernetError::BadKey);
    // Both halves are views into `key`, which has to stay alive and unchanged until decryption is
    // done.
    const std::string_view signing_key = std::string_view(*key).substr(0, 16);
    const std::string_view encryption_key = std::string_view(*key).substr(16, 16);

    const auto data = base64url_decode(trim_ascii(token));
    if (!data)
        return fail(FernetError::InvalidToken);
    // The least length is 57 + 16 = 73 bytes, then 89, 105 and so on. The subtractions further
    // down cannot wrap once this has passed.
    const std::size_t len = data->size();
    // Cheap checks first: room for the fixed fields and at least one whole cipher block.
    if (len < FIXED_LEN + BLOCK || (len - FIXED_LEN) % BLOCK != 0)
        return fail(FernetError::InvalidToken);
    // Where char is signed, 0x80 reads as -128 and would not equal VERSION without the cast.
    if (static_cast<unsigned char>((*data)[0]) != VERSION)
        return fail(FernetError::InvalidToken);

    const std::string_view signed_part = std::string_view(*data).substr(0, len - MAC_LEN);
    unsigned char mac[MAC_LEN];
    if (!hmac_sha256(signing_key, signed_part, mac))
        return fail(FernetError::InvalidToken);
    // CRYPTO_memcmp takes the same time wherever the first difference lies. This has to stay ahead
    // of decryption, so that only bytes signed with this key reach the cipher.
    if (CRYPTO_memcmp(mac, data->data() + len - MAC_LEN, MAC_LEN) != 0)
        return fail(FernetError::InvalidToken);

    // The timestamp (bytes 1..8) is deliberately never read: no time-to-live applies.
    const auto *iv = bytes(*data) + VERSION_LEN + TIME_LEN;
    // In a token of 73 bytes this is the 16 bytes from offset 25, between IV and MAC.
    const std::string_view ciphertext =
        std::string_view(*data).substr(VERSION_LEN + TIME_LEN + IV_LEN, len - FIXED_LEN);

    if (!fits_int(ciphertext.size()))
        return fail(FernetError::InvalidToken);
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, bytes(encryption_key), iv) != 1)
        return fail(FernetError::InvalidToken);
    std::string plain;
    // A little spare room: the JSON reader pads its input, and should not have to copy 1 MiB for it.
    plain.reserve(ciphertext.size() + 8);
    // The padding takes up at least one byte, so the plaintext of both calls below fits in the
    // ciphertext's length.
    plain.resize(ciphertext.size());
    auto *out = reinterpret_cast<unsigned char *>(plain.data());
    int n = 0, tail = 0;
    // The final call continues at out + n and also checks the padding, so it can fail after the
    // update succeeded.
    if (EVP_DecryptUpdate(ctx.get(), out, &n, bytes(ciphertext), static_cast<int>(ciphertext.size())) != 1
        || EVP_DecryptFinal_ex(ctx.get(), out + n, &tail) != 1)
        return fail(FernetError::InvalidToken);
    // One block holding 5 bytes of text gives n = 0 and tail = 5, as the update holds the last
    // block back. Shrinking keeps the spare capacity reserved above.
    plain.resize(static_cast<std::size_t>(n) + static_cast<std::size_t>(tail));
    if (error)
        *error = FernetError::None;
    return plain;
}

// Without iv16 a random IV is drawn, so sealing the same text twice gives different tokens; a
// given IV and timestamp make the result repeatable.
std::string fernet_seal(std::string_view plaintext, std::string_view key_text, std::uint64_t timestamp,
                        const std::optional<std::string> &iv16)
{
    const auto key = fernet_key_bytes(key_text);
    if (!key)
        throw std::invalid_argument("the Fernet key is not 32 bytes of URL-safe base64");
    if (iv16 && iv16->size() != IV_LEN)
        throw std::invalid_argument("the IV must be 16 bytes");
    // The padded ciphertext, one block longer at most, must fit OpenSSL's int lengths too.
    if (plaintext.size() > static_cast<std::size_t>(INT_MAX) - BLOCK)
        throw std::length_error("the plaintext is too large to seal (2 GiB at most)");

    std::string data;
    data.resize(VERSION_LEN + TIME_LEN + IV_LEN);
    data[0] = static_cast<char>(VERSION);
    // Big-endian, highest byte first: the shifts run from 56 down to 0, and 258 ends in the bytes
    // 1 and 2.
    for (std::size_t i = 0; i < TIME_LEN; ++i)
        data[VERSION_LEN + i] = static_cast<char>((timestamp >> (8 * (TIME_LEN - 1 - i))) & 0xff);
    auto *iv = reinterpret_cast<unsigned char *>(data.data() + VERSION_LEN + TIME_LEN);
    if (iv16)
        std::memcpy(iv, iv16->data(), IV_LEN);
    else if (RAND_bytes(iv, IV_LEN) != 1)
        throw std::runtime_error("no random bytes for the IV");

    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, bytes(*key) + 16, iv) != 1)
        throw std::runtime_error("AES-128-CBC is not available");
    const std::size_t head = data.size();
    // This may move the buffer and leave `iv` dangling; the cipher context took its own copy of
    // the IV at initialisation. Padding adds 1 to 16 bytes, so 5 bytes become 16 and 16 become 32.
    data.resize(head + (plaintext.size() / BLOCK + 1) * BLOCK);
    auto *out = reinterpret_cast<unsigned char *>(data.data() + head);
    int n = 0, tail = 0;
    if (EVP_EncryptUpdate(ctx.get(), out, &n, bytes(plaintext), static_cast<int>(plaintext.size())) != 1
        || EVP_EncryptFinal_ex(ctx.get(), out + n, &tail) != 1)
        throw std::runtime_error("encryption failed");
    data.resize(head + static_cast<std::size_t>(n) + static_cast<std::size_t>(tail));

    unsigned char mac[MAC_LEN];
    // Signed only once `data` has its final length and before the MAC is appended, so it covers
    // the same bytes as signed_part in fernet_open.
    if (!hmac_sha256(std::string_view(*key).substr(0, 16), data, mac))
        throw std::runtime_error("HMAC-SHA256 failed");
    data.append(reinterpret_cast<const char *>(mac), MAC_LEN);
    return base64url_encode(data);
}

// Gives 44 characters ending in one '=', the form fernet_key_bytes accepts.
std::string fernet_generate_key()
{
    unsigned char key[32];
    if (RAND_bytes(key, sizeof key) != 1)
        throw std::runtime_error("no random bytes for the key");
    return base64url_encode(std::string_view(reinterpret_cast<const char *>(key), sizeof key));
}

}  // namespace vantrel
