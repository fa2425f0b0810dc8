#pragma once
// Which bridge commands a window may call, and the refusal text the page sees.

#include <initializer_list>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace quill {

// A service command is written "service.command"; a bare name is one of the
// host's own commands, which the allow list does not govern.
bool is_service_command(std::string_view wire_name);

class CommandAllowList {
 public:
  // `window` and `origin` name the only caller the list admits; `commands`
  // are wire names ("fs.write_file").
  CommandAllowList(std::string window, std::string origin, std::set<std::string, std::less<>> commands);

  // nullopt when the call may run; otherwise "Command <name> not allowed by ACL".
  // Bare names are never refused here.
  std::optional<std::string> check(std::string_view window, std::string_view origin,
                                   std::string_view wire_name) const;

  bool contains(std::string_view wire_name) const;

 private:
  std::string window_;
  std::string origin_;
  std::set<std::string, std::less<>> commands_;
};

std::string not_allowed_text(std::string_view wire_name);
std::string not_found_text(std::string_view wire_name);

}  // namespace quill
