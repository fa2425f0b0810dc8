/*
 * Turns a call's body into a readable object once, then answers typed reads of its members from
 * it. The factories settle one of two states: object_ points at an object, or it stays null and
 * unreadable_ holds the reason. The typed reads go through find, which reports that reason under
 * the member asked for, so a bad body surfaces at the first read and not when the arguments are
 * built. Nested objects are further CallArgs that point into the same document and carry the outer
 * key for their errors.
 */
#include "args.h"

#include "dispatcher.h"
#include "text/json_text.h"

using nlohmann::json;

namespace quill {

namespace {

// One shared object stands in for absent arguments. It keeps object_ non-null, which find needs to
// tell "no members" from "unreadable", and being static it outlives the CallArgs that point to it.
const json& empty_object() {
  static const json empty = json::object();
  return empty;
}

// What the value is, in the words of the argument errors.
std::string describe(const json& v) {
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
    case json::value_t::number_float: return "floating point `" + v.dump() + "`";
    case json::value_t::string: {
      const auto& s = v.get_ref<const std::string&>();
      // Long texts are cut; the message only needs to say what was sent.
      if (s.size() <= 64) return "string " + v.dump(-1, ' ', false, json::error_handler_t::replace);
      // The cut is by bytes and may fall inside a multi-byte character. The replace handler then
      // writes a replacement character where the default handler would throw. The ellipsis goes
      // after the closing quote, so 300 x's give 64 quoted x's followed by "…".
      return "string " + json(s.substr(0, 64)).dump(-1, ' ', false, json::error_handler_t::replace) + "…";
    }
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    default: return "bytes";
  }
}

}  // namespace

std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view message) {
  std::string out = "invalid args `";
  out.append(key).append("` for command `").append(command).append("`: ").append(message);
  return out;
}

std::string missing_key_text(std::string_view command, std::string_view key) {
  std::string msg = "command ";
  msg.append(command).append(" missing required key ").append(key);
  return invalid_args_text(command, key, msg);
}

std::string invalid_type_message(const json& value, std::string_view expected) {
  return "invalid type: " + describe(value) + ", expected " + std::string(expected);
}

CallArgs CallArgs::of(const BridgeRequest& request) {
  CallArgs args;
  args.command_ = request.name;
  // Tested before the empty body, so a raw call without any bytes is refused too and does not read
  // as an empty object.
  if (request.is_raw()) {
    args.unreadable_ = "the call carries a raw body, not JSON arguments";
    return args;
  }
  if (request.body.empty()) {
    args.object_ = &empty_object();
    return args;
  }
  std::string why;
  auto parsed = parse_json(std::span<const std::uint8_t>(request.body), &why);
  if (!parsed) {
    args.unreadable_ = "the arguments are " + why;
    return args;
  }
  if (parsed->is_null()) {
    args.object_ = &empty_object();
    return args;
  }
  if (!parsed->is_object()) {
    args.unreadable_ = invalid_type_message(*parsed, "a map of arguments");
    return args;
  }
  // The document lives on the heap under shared ownership, so object_ stays valid when this
  // CallArgs is copied or moved.
  args.owned_ = std::make_shared<const json>(std::move(*parsed));
  args.object_ = args.owned_.get();
  return args;
}

CallArgs CallArgs::view(std::string_view command, const json& args) {
  CallArgs view;
  view.command_ = command;
  // owned_ stays empty on this path: nothing here keeps the caller's document alive.
  if (args.is_null()) view.object_ = &empty_object();
  else if (args.is_object()) view.object_ = &args;
  else view.unreadable_ = invalid_type_message(args, "a map of arguments");
  return view;
}

Result<const json*> CallArgs::find(std::string_view key) const {
  if (object_ == nullptr) return fail(invalid_args_text(command_, error_key(key), unreadable_));
  auto it = object_->find(key);
  // Absence is a success holding nullptr, and only unreadable arguments are a failure. Callers
  // must test the result first and the pointer second.
  if (it == object_->end()) return static_cast<const json*>(nullptr);
  return &*it;
}

Failure CallArgs::wrong_type(std::string_view key, const json& value, std::string_view expected) const {
  return fail(invalid_args_text(command_, error_key(key), invalid_type_message(value, expected)));
}

Result<std::string> CallArgs::string(std::string_view key) const {
  auto v = find(key);
  if (!v) return fail(v.error());
  // Only an absent member counts as missing here. A null one goes on to the type check and is
  // reported as "invalid type: null", unlike in the optional reads.
  if (*v == nullptr) {
    if (!parent_key_.empty()) return fail(invalid_args_text(command_, parent_key_, "missing field `" + std::string(key) + "`"));
    return fail(missing_key_text(command_, key));
  }
  if (!(*v)->is_string()) return wrong_type(key, **v, "a string");
  return (*v)->get<std::string>();
}

Result<std::optional<std::string>> CallArgs::optional_string(std::string_view key) const {
  auto v = find(key);
  if (!v) return fail(v.error());
  if (*v == nullptr || (*v)->is_null()) return std::optional<std::string>();
  if (!(*v)->is_string()) return wrong_type(key, **v, "a string");
  return std::optional<std::string>((*v)->get<std::string>());
}

Result<std::optional<bool>> CallArgs::optional_bool(std::string_view key) const {
  auto v = find(key);
  if (!v) return fail(v.error());
  if (*v == nullptr || (*v)->is_null()) return std::optional<bool>();
  if (!(*v)->is_boolean()) return wrong_type(key, **v, "a boolean");
  return std::optional<bool>((*v)->get<bool>());
}

Result<std::optional<std::int64_t>> CallArgs::optional_integer(std::string_view key) const {
  auto v = find(key);
  if (!v) return fail(v.error());
  if (*v == nullptr || (*v)->is_null()) return std::optional<std::int64_t>();
  // Unsigned values come first because is_number_integer is true for them as well. Without the
  // range check, 18446744073709551615 would turn into -1 in the cast.
  if ((*v)->is_number_unsigned()) {
    if ((*v)->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) return wrong_type(key, **v, "an integer");
    return std::optional<std::int64_t>(static_cast<std::int64_t>((*v)->get<std::uint64_t>()));
  }
  // A number written with a fraction, such as 14.0, is stored as floating point and refused here.
  if (!(*v)->is_number_integer()) return wrong_type(key, **v, "an integer");
  return std::optional<std::int64_t>((*v)->get<std::int64_t>());
}

Result<CallArgs> CallArgs::optional_object(std::string_view key) const {
  auto v = find(key);
  if (!v) return fail(v.error());
  CallArgs nested;
  nested.command_ = command_;
  // error_key returns the parent key when there is one, so an object nested two levels down still
  // reports under the outermost member.
  nested.parent_key_ = std::string(error_key(key));
  // Sharing the document lets the nested arguments outlive the CallArgs they came from. For a view
  // this is null, and the caller's document must still last.
  nested.owned_ = owned_;
  if (*v == nullptr || (*v)->is_null()) {
    nested.object_ = &empty_object();
    return nested;
  }
  if (!(*v)->is_object()) return wrong_type(key, **v, "a map");
  nested.object_ = *v;
  return nested;
}

}  // namespace quill
