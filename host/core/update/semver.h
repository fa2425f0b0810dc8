#pragma once
// Semantic Versioning 2.0.0: parsing and precedence.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quill {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre;    // dot-separated identifiers after "-"
  std::vector<std::string> build;  // dot-separated identifiers after "+"
};

// Strict parse: "1.2.3", "1.2.3-rc.1", "1.2.3+build.5"; no leading zeros in
// numbers, no empty identifiers.
std::optional<SemVer> parse_semver(std::string_view text);

// Precedence: major, minor, patch numerically; a version with a pre-release
// ranks below the same version without; pre-release identifiers compare
// numerically when both are numbers, else by ASCII, numbers below words, and
// a shorter list below a longer one with the same start. Build metadata
// breaks ties last, compared the same way, none below some.
std::strong_ordering compare_semver(const SemVer& a, const SemVer& b);

}  // namespace quill
