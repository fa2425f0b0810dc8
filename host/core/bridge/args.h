#pragma once
// A call's JSON arguments with typed access to their members, and the
// argument errors the page sees when a member is missing or of the wrong type:
//
//   invalid args `path` for command `fs.mkdir`: command fs.mkdir missing required key path
//   invalid args `path` for command `fs.mkdir`: invalid type: integer `5`, expected a string
//   invalid args `options` for command `fs.mkdir`: invalid type: string "yes", expected a boolean
//
// Nothing here copies the document: members are read in place.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "../services/result.h"

namespace quill {

struct BridgeRequest;

// "invalid args `<key>` for command `<command>`: <message>"
std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view message);
// "invalid args `<key>` for command `<command>`: command <command> missing required key <key>"
std::string missing_key_text(std::string_view command, std::string_view key);
// "invalid type: integer `5`, expected a string"
std::string invalid_type_message(const nlohmann::json& value, std::string_view expected);

class CallArgs {
 public:
  // The call's JSON body. A raw body, one that is not JSON or is nested too
  // deep, or one that is not an object fails every read, naming the member
  // asked for. An empty body or null reads as an empty object. A null member
  // counts as absent for the optional reads.
  static CallArgs of(const BridgeRequest& request);
  // A view of `args`, which must outlive it, as the arguments of `command`.
  static CallArgs view(std::string_view command, const nlohmann::json& args);

  Result<std::string> string(std::string_view key) const;
  Result<std::optional<std::string>> optional_string(std::string_view key) const;
  Result<std::optional<bool>> optional_bool(std::string_view key) const;
  Result<std::optional<std::int64_t>> optional_integer(std::string_view key) const;
  // A member holding an object, such as "options"; absent or null reads as
  // an empty object. Its own members report their errors under `key`.
  Result<CallArgs> optional_object(std::string_view key) const;

  const std::string& command() const { return command_; }

 private:
  CallArgs() = default;
  // The member, nullptr when absent; fails when the arguments cannot be read.
  Result<const nlohmann::json*> find(std::string_view key) const;
  Failure wrong_type(std::string_view key, const nlohmann::json& value, std::string_view expected) const;
  std::string_view error_key(std::string_view key) const { return parent_key_.empty() ? key : parent_key_; }

  std::string command_;
  std::string parent_key_;                    // set for a nested object
  std::shared_ptr<const nlohmann::json> owned_;
  const nlohmann::json* object_ = nullptr;    // an object, or nullptr when unreadable
  std::string unreadable_;                    // why, when unreadable
};

}  // namespace quill
