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
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace quill {

class CommandAllowList;

// Where a streamed call's body comes from: the bytes as the page sent them,
// read in pieces on the thread that handles the call.
class BodySource {
 public:
  virtual ~BodySource() = default;
  // Fills the front of `into` and answers how many bytes it put there; 0 at
  // the end of the body. An error text when the body cannot be read.
  virtual std::variant<std::size_t, std::string> read(std::span<std::uint8_t> into) = 0;
};

// A body already in memory, as a source.
class SpanBodySource final : public BodySource {
 public:
  explicit SpanBodySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::variant<std::size_t, std::string> read(std::span<std::uint8_t> into) override;

 private:
  std::span<const std::uint8_t> bytes_;
};

// One bridge call as the transport received it.
struct BridgeRequest {
  std::string name;                           // wire name, already percent-decoded
  std::map<std::string, std::string> headers; // request headers, names lower-cased
  std::string content_type;                   // without parameters, lower-cased
  std::vector<std::uint8_t> body;             // the raw body as sent
  // Set instead of `body` for a command registered with add_streaming whose
  // body is raw bytes: the handler reads it piece by piece.
  std::shared_ptr<BodySource> body_stream;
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
  // Raw bytes that are read from `source` piece by piece while the page
  // takes them (a large file read): the host never holds them whole. A
  // failure of the source after the answer has begun fails the page's call.
  struct Stream {
    std::shared_ptr<BodySource> source;
    std::optional<std::uint64_t> size;  // what the page may expect, when known
  };
  std::variant<nlohmann::json, Bytes, Error, Stream> value;

  static BridgeResponse json(nlohmann::json v) { return {std::move(v)}; }
  static BridgeResponse null() { return {nlohmann::json(nullptr)}; }
  static BridgeResponse bytes(std::vector<std::uint8_t> data) { return {Bytes{std::move(data)}}; }
  static BridgeResponse stream(std::shared_ptr<BodySource> source, std::optional<std::uint64_t> size = std::nullopt) {
    return {Stream{std::move(source), size}};
  }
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
  // name for the host's own commands). A name is registered once: a second
  // registration is refused (the first stays), answered false and noted in
  // duplicates(), which start-up reports.
  bool add(std::string wire_name, RunOn where, BridgeHandler handler);
  bool add_deferred(std::string wire_name, DeferredHandler handler);
  // A worker-pool command that takes a raw body as a stream (large file
  // writes): the transport hands it the body unread, so the body is never
  // held twice.
  bool add_streaming(std::string wire_name, BridgeHandler handler);
  // Names whose registration was refused because they were registered already.
  std::vector<std::string> duplicates() const;
  // True for a command registered with add_streaming.
  bool streams_body(std::string_view wire_name) const;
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
    bool streams_body = false;
  };
  bool insert(std::string wire_name, Entry entry);

  Executor& executor_;
  const CommandAllowList* allow_list_ = nullptr;
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<const Entry>, std::less<>> entries_;
  std::vector<std::string> duplicates_;
};

}  // namespace quill
