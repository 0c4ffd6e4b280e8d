#pragma once

// Build-time endpoints. They are defined in a generated source of their own so that a test build
// of the program can be linked against a local simulator's endpoints without a second build tree.
namespace vantrel::endpoints {
extern const char GIST_HOST[];  // scheme, host and optional port, https only
extern const char GIST_ACCOUNT[];  // first path segment
extern const char GIST_ID[];  // feed gist, 32 lowercase hex
extern const char IP_GIST_ID[];  // address-file gist, 32 lowercase hex
extern const char CA_BUNDLE[];  // PEM of extra trusted roots, or empty
extern const bool SIGNIN_TLS;  // sign in over https (checked like the feed), else plain http
}  // namespace vantrel::endpoints
