/*
 * Gates bridge calls by comparing the calling window, its origin and the command name with one
 * fixed set of values, and builds the refusal texts.
 */
#include "permissions.h"

#include <utility>

namespace quill {

bool is_service_command(std::string_view wire_name) {
  return wire_name.find('.') != std::string_view::npos;
}

std::string not_allowed_text(std::string_view wire_name) {
  return "Command " + std::string(wire_name) + " not allowed by ACL";
}

std::string not_found_text(std::string_view wire_name) {
  return "Command " + std::string(wire_name) + " not found";
}

CommandAllowList::CommandAllowList(std::string window, std::string origin,
                                   std::set<std::string, std::less<>> commands)
    : window_(std::move(window)), origin_(std::move(origin)), commands_(std::move(commands)) {}

// The transparent std::less<> lets a string_view be looked up without building a std::string.
bool CommandAllowList::contains(std::string_view wire_name) const {
  return commands_.find(wire_name) != commands_.end();
}

std::optional<std::string> CommandAllowList::check(std::string_view window, std::string_view origin,
                                                   std::string_view wire_name) const {
  // Comes first so that a name without a dot passes whatever the window or origin; "ping" passes,
  // "fs.ping" goes on to the list.
  if (!is_service_command(wire_name)) return std::nullopt;
  // The origin is compared whole: a look-alike host or another scheme is a
  // different caller, and so is a trailing slash.
  if (window != window_ || origin != origin_ || !contains(wire_name)) return not_allowed_text(wire_name);
  return std::nullopt;
}

}  // namespace quill
