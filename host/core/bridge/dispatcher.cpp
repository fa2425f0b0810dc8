#include "dispatcher.h"

#include <exception>

#include "../services/permissions.h"

namespace quill {

std::optional<nlohmann::json> BridgeRequest::json_args(std::string* error) const {
  if (is_raw()) {
    if (error) *error = "the call carries a raw body, not JSON arguments";
    return std::nullopt;
  }
  if (body.empty()) return nlohmann::json::object();
  auto parsed = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
  if (parsed.is_discarded()) {
    if (error) *error = "the arguments are not valid JSON";
    return std::nullopt;
  }
  if (parsed.is_null()) return nlohmann::json::object();
  return parsed;
}

std::optional<std::string> BridgeRequest::header(std::string_view lower_name) const {
  auto it = headers.find(std::string(lower_name));
  if (it == headers.end()) return std::nullopt;
  return it->second;
}

const std::string* BridgeResponse::error_text() const {
  if (const auto* e = std::get_if<Error>(&value)) return &e->text;
  return nullptr;
}

void Dispatcher::add(std::string wire_name, RunOn where, BridgeHandler handler) {
  std::lock_guard lock(mutex_);
  entries_[std::move(wire_name)] = std::make_shared<const Entry>(Entry{where, std::move(handler)});
}

bool Dispatcher::has(std::string_view wire_name) const {
  std::lock_guard lock(mutex_);
  return entries_.find(wire_name) != entries_.end();
}

std::vector<std::string> Dispatcher::names() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& [name, _] : entries_) out.push_back(name);
  return out;
}

namespace {

BridgeResponse run_guarded(const BridgeHandler& handler, const BridgeRequest& request) {
  // A handler must answer with a value or an error text; an exception never
  // crosses into the event loop.
  try {
    return handler(request);
  } catch (const std::exception& e) {
    return BridgeResponse::error(e.what());
  } catch (...) {
    return BridgeResponse::error("command " + request.name + " failed");
  }
}

}  // namespace

void Dispatcher::dispatch(BridgeRequest request, std::function<void(BridgeResponse)> reply) const {
  if (allow_list_ != nullptr) {
    if (auto refused = allow_list_->check(request.window, request.origin, request.name)) {
      reply(BridgeResponse::error(*refused));
      return;
    }
  }
  std::shared_ptr<const Entry> entry;
  {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(request.name);
    if (it != entries_.end()) entry = it->second;
  }
  if (!entry) {
    reply(BridgeResponse::error(not_found_text(request.name)));
    return;
  }
  if (entry->where == RunOn::MainThread) {
    reply(run_guarded(entry->handler, request));
    return;
  }
  auto shared_reply = std::make_shared<std::function<void(BridgeResponse)>>(std::move(reply));
  executor_.post_worker([this, entry, request = std::move(request), shared_reply]() mutable {
    auto response = std::make_shared<BridgeResponse>(run_guarded(entry->handler, request));
    executor_.post_main([shared_reply, response]() { (*shared_reply)(std::move(*response)); });
  });
}

std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view message) {
  std::string out = "invalid args `";
  out.append(key).append("` for command `").append(command).append("`: ").append(message);
  return out;
}

std::variant<std::string, BridgeResponse> require_string_arg(const BridgeRequest& request, std::string_view key) {
  std::string why;
  auto args = request.json_args(&why);
  if (!args) return BridgeResponse::error(invalid_args_text(request.name, key, why));
  if (!args->is_object()) {
    return BridgeResponse::error(invalid_args_text(request.name, key, "the arguments are not a JSON object"));
  }
  auto it = args->find(std::string(key));
  if (it == args->end()) {
    std::string msg = "command ";
    msg.append(request.name).append(" missing required key ").append(key);
    return BridgeResponse::error(invalid_args_text(request.name, key, msg));
  }
  if (!it->is_string()) {
    std::string msg = "invalid type: ";
    msg.append(it->type_name()).append(", expected a string");
    return BridgeResponse::error(invalid_args_text(request.name, key, msg));
  }
  return it->get<std::string>();
}

}  // namespace quill
