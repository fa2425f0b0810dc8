#include "bridge_services.h"

#include <memory>
#include <mutex>

#include "../bridge/args.h"
#include "../bridge/host_services.h"
#include "../bridge/picked_folders.h"
#include "../startup/app_context.h"
#include "fs_service.h"

namespace quill {

namespace {

// The file service of the running program, for the wait at close.
std::mutex g_fs_mutex;
std::shared_ptr<FsService> g_fs;
std::vector<std::function<void()>> g_close_hooks;  // guarded by g_fs_mutex
std::vector<std::function<void()>> g_page_hooks;   // guarded by g_fs_mutex

BridgeResponse answer(const Status& s) {
  return s ? BridgeResponse::null() : BridgeResponse::error(s.error());
}

// ---- dialog ----

std::optional<std::string> start_dialog_service(ServiceHost& host) {
  // The picker runs on the main loop and answers when the user is done; no
  // worker waits for it, so file writes and update checks go on meanwhile.
  host.dispatcher.add_deferred("dialog.open", [&host](const BridgeRequest& r, BridgeReply reply) {
    const CallArgs args = CallArgs::of(r);
    auto options = args.optional_object("options");
    if (!options) return reply(BridgeResponse::error(options.error()));
    auto directory = options->optional_bool("directory");
    if (!directory) return reply(BridgeResponse::error(directory.error()));
    auto multiple = options->optional_bool("multiple");
    if (!multiple) return reply(BridgeResponse::error(multiple.error()));
    auto title = options->optional_string("title");
    if (!title) return reply(BridgeResponse::error(title.error()));
    if (!directory->value_or(false) || multiple->value_or(false))
      return reply(BridgeResponse::error("only a single folder can be picked"));
    if (host.dialogs == nullptr) return reply(BridgeResponse::error("the folder picker is not available"));
    host.dialogs->pick_folder(title->value_or(""), [&host, reply](std::optional<std::string> path) {
      if (!path) return reply(BridgeResponse::null());
      // The picked folder and its direct entries, for the rest of the run;
      // allow_export_dir may then open everything below it.
      host.picked_folders.record(*path);
      if (host.file_scope) host.file_scope->allow_directory(normalize_lexically(*path), /*recursive=*/false);
      reply(BridgeResponse::json(*path));
    });
  });
  return std::nullopt;
}

// ---- file system ----

std::optional<std::string> start_fs_service(ServiceHost& host) {
  auto scope = std::make_shared<PathScope>();
  add_configured_scope(*scope, host.context.config.file_scope.allow, host.app_data_dir);
  add_configured_scope(*scope, host.context.config.file_scope.deny, host.app_data_dir, /*deny=*/true);
  auto fs = std::make_shared<FsService>(host.app_data_dir, scope);
  host.file_scope = scope.get();
  {
    std::lock_guard lock(g_fs_mutex);
    g_fs = fs;
  }
  auto& d = host.dispatcher;
  // The file is opened here, on a worker; its bytes go to the page piece by
  // piece as the page takes them, so a large file is never held whole.
  d.add("fs.read_text_file", RunOn::WorkerPool, [fs](const BridgeRequest& r) -> BridgeResponse {
    auto source = fs->open_read(CallArgs::of(r));
    if (!source) return BridgeResponse::error(source.error());
    const std::uint64_t size = (*source)->size();
    return BridgeResponse::stream(std::move(*source), size);
  });
  // The interface sends the file's bytes as a raw body with the path and
  // options in headers. JSON arguments would otherwise be written as the
  // file's content and answered as a success.
  auto raw_write = [fs](const BridgeRequest& r) -> BridgeResponse {
    if (!r.is_raw()) return BridgeResponse::error(raw_body_required_text(r.name));
    auto path = r.header("path");
    if (!path) return BridgeResponse::error(missing_key_text(r.name, "path"));
    const std::string options = r.header("options").value_or("");
    if (r.body_stream) return answer(fs->write_file(*path, options, *r.body_stream));
    return answer(fs->write_file(*path, options, r.body));
  };
  d.add_streaming("fs.write_text_file", raw_write);
  d.add_streaming("fs.write_file", raw_write);
  d.add("fs.rename", RunOn::WorkerPool,
        [fs](const BridgeRequest& r) -> BridgeResponse { return answer(fs->rename(CallArgs::of(r))); });
  d.add("fs.mkdir", RunOn::WorkerPool,
        [fs](const BridgeRequest& r) -> BridgeResponse { return answer(fs->mkdir(CallArgs::of(r))); });
  return std::nullopt;
}

// ---- process ----

std::optional<std::string> start_process_service(ServiceHost& host) {
  host.dispatcher.add("process.restart", RunOn::MainThread, [&host](const BridgeRequest&) -> BridgeResponse {
    if (host.process == nullptr) return BridgeResponse::error("restarting is not available");
    host.process->restart();
    return BridgeResponse::null();
  });
  return std::nullopt;
}

// ---- window ----

std::optional<std::string> start_window_service(ServiceHost& host) {
  using Action = void (WindowControl::*)();
  const std::pair<const char*, Action> commands[] = {
      {"window.minimize", &WindowControl::minimize},
      {"window.toggle_maximize", &WindowControl::toggle_maximize},
      {"window.close", &WindowControl::close},
      {"window.start_dragging", &WindowControl::start_dragging},
      {"window.internal_toggle_maximize", &WindowControl::internal_toggle_maximize},
  };
  for (const auto& [name, action] : commands) {
    host.dispatcher.add(name, RunOn::MainThread, [&host, action = action](const BridgeRequest& r) -> BridgeResponse {
      auto label = CallArgs::of(r).optional_string("label");
      if (!label) return BridgeResponse::error(label.error());
      // The only window is "main"; a call naming another one acts on nothing.
      if (*label && **label != host.context.config.main_window.label) return BridgeResponse::error("window not found");
      if (host.window == nullptr) return BridgeResponse::error("window not found");
      (host.window->*action)();
      return BridgeResponse::null();
    });
  }
  return std::nullopt;
}

QUILL_REGISTER_SERVICE(1, "dialog", start_dialog_service);
QUILL_REGISTER_SERVICE(2, "fs", start_fs_service);
QUILL_REGISTER_SERVICE(3, "process", start_process_service);
QUILL_REGISTER_SERVICE(5, "window", start_window_service);

}  // namespace

std::string raw_body_required_text(const std::string& command) {
  return "invalid args for command `" + command +
         "`: the body must be the file's raw bytes (application/octet-stream), not JSON arguments";
}

void add_configured_scope(PathScope& scope, const std::vector<std::string>& patterns,
                          const std::filesystem::path& app_data, bool deny) {
  for (std::string p : patterns) {
    if (p.rfind("$APPDATA", 0) == 0) p = app_data.string() + p.substr(8);
    ScopeKind kind = ScopeKind::Exact;
    if (p.size() >= 3 && p.compare(p.size() - 3, 3, "/**") == 0) {
      kind = ScopeKind::Descendants;
      p.resize(p.size() - 3);
    } else if (p.size() >= 2 && p.compare(p.size() - 2, 2, "/*") == 0) {
      kind = ScopeKind::Children;
      p.resize(p.size() - 2);
    }
    auto path = normalize_lexically(p);
    if (!path.is_absolute()) continue;
    if (deny) scope.deny(kind, path);
    else scope.allow(kind, path);
  }
}

void on_bridge_close(std::function<void()> stop) {
  std::lock_guard lock(g_fs_mutex);
  g_close_hooks.push_back(std::move(stop));
}

void on_page_start(std::function<void()> hook) {
  std::lock_guard lock(g_fs_mutex);
  g_page_hooks.push_back(std::move(hook));
}

void page_started() {
  std::vector<std::function<void()>> hooks;
  {
    std::lock_guard lock(g_fs_mutex);
    hooks = g_page_hooks;
  }
  for (auto& hook : hooks) hook();
}

bool close_bridge_services(std::chrono::milliseconds limit) {
  std::shared_ptr<FsService> fs;
  std::vector<std::function<void()>> hooks;
  {
    std::lock_guard lock(g_fs_mutex);
    fs = g_fs;
    hooks.swap(g_close_hooks);
    g_page_hooks.clear();
  }
  for (auto& stop : hooks) stop();
  return fs ? fs->close_and_wait(limit) : true;
}

}  // namespace quill
