#pragma once

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

namespace quill {

// ASCII lower case, for names that compare without case: header names,
// methods, media types, URL schemes and file extensions.
inline std::string ascii_lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

}  // namespace quill
