#pragma once
// The content type of an answered file: by extension for the interface's own
// kinds, otherwise by the file's leading bytes, otherwise by extension again.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quill {

std::string content_type_for(std::span<const std::uint8_t> bytes, std::string_view path);

// The type recognised from the leading bytes alone; "text/plain" when
// nothing matches.
std::string sniff_content_type(std::span<const std::uint8_t> bytes);

}  // namespace quill
