#pragma once

#include <span>

namespace vantrel::feedtool {

inline constexpr const char DEMO_API_KEY[] = "vantrel-demo-key";

// The local service simulator; returns the process exit status.
int run_serve(std::span<char *const> args);

}  // namespace vantrel::feedtool
