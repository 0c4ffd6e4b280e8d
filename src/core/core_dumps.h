#pragma once

namespace vantrel {

// Name of the environment variable that keeps core dumps on when set to "1".
inline constexpr char ALLOW_CORE_DUMPS_ENV[] = "VANTREL_ALLOW_CORE_DUMPS";

// Keeps the process's memory, which holds the API key and the decryption key, out of core files
// and away from other processes of the same user (no core file size, not dumpable, so no ptrace
// attach either), unless ALLOW_CORE_DUMPS_ENV is "1". Call first thing in main, before any secret
// is read. Returns whether dumps are now off.
bool restrict_core_dumps();

}  // namespace vantrel
