#pragma once

#include <string_view>

namespace vantrel::feedtool {

enum class TokenRefusal {
    NotAToken,  // not strict base64url, too short, not whole blocks, or not version 0x80
    DoesNotVerify,  // well formed, but its signature is not this key's
    DoesNotDecrypt  // signed with this key, yet the content's padding is wrong
};

// Why a token that fernet_open refused was refused, worked out again for the message only: the
// library reports a single kind of failure, which is right for the dashboard but leaves a person
// guessing whether they piped in the wrong file or hold the wrong key. `key_text` must be valid.
TokenRefusal diagnose_refused_token(std::string_view token, std::string_view key_text);

// The message for a refusal; the one for a signature mismatch says nothing more about why.
const char *refusal_text(TokenRefusal refusal);

}  // namespace vantrel::feedtool
