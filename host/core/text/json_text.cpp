#include "json_text.h"

using nlohmann::json;

namespace quill {

namespace {

template <class It>
std::optional<json> parse_bounded(It first, It last, std::string* error, int max_depth) {
  bool too_deep = false;
  // `depth` is the number of containers around the value; a container that
  // would open level max_depth + 1 is dropped, and nothing is kept after it.
  json::parser_callback_t keep = [&](int depth, json::parse_event_t event, json&) {
    if (too_deep) return false;
    if ((event == json::parse_event_t::object_start || event == json::parse_event_t::array_start) &&
        depth >= max_depth) {
      too_deep = true;
      return false;
    }
    return true;
  };
  json value = json::parse(first, last, keep, /*allow_exceptions=*/false);
  if (too_deep) {
    if (error) *error = "nested more than " + std::to_string(max_depth) + " levels deep";
    return std::nullopt;
  }
  if (value.is_discarded()) {
    if (error) *error = "not valid JSON";
    return std::nullopt;
  }
  return value;
}

}  // namespace

std::optional<json> parse_json(std::string_view text, std::string* error, int max_depth) {
  return parse_bounded(text.begin(), text.end(), error, max_depth);
}

std::optional<json> parse_json(std::span<const std::uint8_t> bytes, std::string* error, int max_depth) {
  return parse_bounded(bytes.begin(), bytes.end(), error, max_depth);
}

}  // namespace quill
