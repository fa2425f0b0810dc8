#pragma once
// The bridge's command registry: a wire name maps to a handler that turns one
// request into a JSON value, raw bytes or an error text. Handlers run either
// on the main thread (sync) or on the worker pool (async); the reply always
// comes back on the main thread.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace quill {

class CommandAllowList;

// One bridge call as the transport received it.
struct BridgeRequest {
  std::string name;                           // wire name, already percent-decoded
  std::map<std::string, std::string> headers; // request headers, names lower-cased
  std::string content_type;                   // without parameters, lower-cased
  std::vector<std::uint8_t> body;             // the raw body as sent
  std::string window = "main";                // label of the calling window
  std::string origin;                         // origin of the calling page

  // True when the body is raw bytes rather than JSON arguments (read those
  // with CallArgs, args.h).
  bool is_raw() const { return content_type != "application/json"; }
  // A header by lower-case name.
  std::optional<std::string> header(std::string_view lower_name) const;
};

// What a handler answers.
struct BridgeResponse {
  struct Bytes {
    std::vector<std::uint8_t> data;
  };
  struct Error {
    std::string text;
  };
  std::variant<nlohmann::json, Bytes, Error> value;

  static BridgeResponse json(nlohmann::json v) { return {std::move(v)}; }
  static BridgeResponse null() { return {nlohmann::json(nullptr)}; }
  static BridgeResponse bytes(std::vector<std::uint8_t> data) { return {Bytes{std::move(data)}}; }
  static BridgeResponse error(std::string text) { return {Error{std::move(text)}}; }

  bool ok() const { return value.index() != 2; }
  const std::string* error_text() const;
};

using BridgeHandler = std::function<BridgeResponse(const BridgeRequest&)>;
// Answers a call; runs on the main thread, at most once.
using BridgeReply = std::function<void(BridgeResponse)>;
// A command that answers later, such as a native dialog: it starts on the
// main thread, returns at once and calls its reply, on the main thread, when
// it has an answer. It holds no worker while it waits.
using DeferredHandler = std::function<void(const BridgeRequest&, BridgeReply)>;

enum class RunOn {
  MainThread,  // short commands: window control, allow_export_dir, version
  WorkerPool,  // file reads and writes, network
};

// Where work is run. The platform supplies the main-thread poster; tests
// run everything inline.
class Executor {
 public:
  virtual ~Executor() = default;
  virtual void post_main(std::function<void()> task) = 0;
  virtual void post_worker(std::function<void()> task) = 0;
};

// Runs every task at once on the calling thread.
class InlineExecutor final : public Executor {
 public:
  void post_main(std::function<void()> task) override { task(); }
  void post_worker(std::function<void()> task) override { task(); }
};

class Dispatcher {
 public:
  explicit Dispatcher(Executor& executor) : executor_(executor) {}

  // Registers a command under its wire name ("fs.read_text_file", or a bare
  // name for the host's own commands). A second registration of the same
  // name replaces the first.
  void add(std::string wire_name, RunOn where, BridgeHandler handler);
  void add_deferred(std::string wire_name, DeferredHandler handler);
  bool has(std::string_view wire_name) const;
  std::vector<std::string> names() const;

  // Service commands ("x.y") are checked against this list before they run;
  // without a list every registered service command runs.
  void set_allow_list(const CommandAllowList* list) { allow_list_ = list; }

  // Answers one call: refused by the allow list, "Command <name> not found",
  // or the handler's answer. `reply` runs exactly once, on the main thread.
  void dispatch(BridgeRequest request, std::function<void(BridgeResponse)> reply) const;

 private:
  struct Entry {
    RunOn where;
    BridgeHandler handler;
    DeferredHandler deferred;  // set instead of `handler` for add_deferred
  };
  Executor& executor_;
  const CommandAllowList* allow_list_ = nullptr;
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<const Entry>, std::less<>> entries_;
};

}  // namespace quill
