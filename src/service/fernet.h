#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel {

// Strict URL-safe base64 with "=" fill; nullopt on any other character, bad fill or data after it.
std::optional<std::string> base64url_decode(std::string_view text);
std::string base64url_encode(std::string_view bytes);

// Decodes a key text (surrounding white space ignored) to its 32 bytes, else nullopt.
std::optional<std::string> fernet_key_bytes(std::string_view key_text);

enum class FernetError { None, BadKey, InvalidToken };

// Verifies and decrypts a token (surrounding white space ignored). No time-to-live: the
// timestamp is never compared. BadKey when the key text is not 32 bytes of URL-safe base64,
// InvalidToken for everything wrong with the token.
std::optional<std::string> fernet_open(std::string_view token, std::string_view key_text, FernetError *error = nullptr);

// Makes a token of `plaintext` (key text must be valid); random IV unless one is given (tests).
std::string fernet_seal(std::string_view plaintext, std::string_view key_text, std::uint64_t timestamp,
                        const std::optional<std::string> &iv16 = std::nullopt);

// A new random key text (44 characters).
std::string fernet_generate_key();

}  // namespace vantrel
