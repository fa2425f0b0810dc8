#pragma once
// Parsing JSON that comes from outside the program: bridge arguments, the
// options header of a file write, the update manifest.
//
// Such a document is refused while it is parsed when it is nested deeper
// than a small fixed limit. Copying, dumping or comparing a JSON value
// recurses once per level, so a document nested a few hundred thousand levels
// deep would overflow the stack; with the limit nothing recursive ever meets
// one. The parse itself keeps its levels on the heap.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quill {

// Our own documents are a few levels deep; 64 leaves ample room.
inline constexpr int kMaxJsonDepth = 64;

// The document, or nothing with the reason in `error`:
// "not valid JSON" or "nested more than 64 levels deep".
std::optional<nlohmann::json> parse_json(std::string_view text, std::string* error = nullptr,
                                         int max_depth = kMaxJsonDepth);
std::optional<nlohmann::json> parse_json(std::span<const std::uint8_t> bytes, std::string* error = nullptr,
                                         int max_depth = kMaxJsonDepth);

}  // namespace quill
