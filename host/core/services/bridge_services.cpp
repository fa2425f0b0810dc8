#include "bridge_services.h"

#include <atomic>
#include <future>
#include <memory>
#include <mutex>

#include "../bridge/host_services.h"
#include "../bridge/picked_folders.h"
#include "../startup/app_context.h"
#include "fs_service.h"

using nlohmann::json;

namespace quill {

namespace {

// The file service of the running program, for the wait at close.
std::mutex g_fs_mutex;
std::shared_ptr<FsService> g_fs;
// Set once the program closes: a worker still waiting for a folder dialog
// gives up rather than hold the exit.
std::atomic<bool> g_closing{false};
std::vector<std::function<void()>> g_close_hooks;  // guarded by g_fs_mutex

BridgeResponse answer(const Status& s) {
  return s ? BridgeResponse::null() : BridgeResponse::error(s.error());
}

json args_of(const BridgeRequest& r, std::string* why) {
  auto a = r.json_args(why);
  return a ? *a : json();
}

// ---- dialog ----

std::optional<std::string> start_dialog_service(ServiceHost& host) {
  host.dispatcher.add("dialog.open", RunOn::WorkerPool, [&host](const BridgeRequest& r) -> BridgeResponse {
    std::string why;
    json args = args_of(r, &why);
    if (!args.is_object()) return BridgeResponse::error(invalid_args_text(r.name, "options", why));
    json options = args.value("options", json::object());
    if (!options.is_object()) options = json::object();
    if (!options.value("directory", false) || options.value("multiple", false))
      return BridgeResponse::error("only a single folder can be picked");
    if (host.dialogs == nullptr) return BridgeResponse::error("the folder picker is not available");
    std::string title = options.contains("title") && options["title"].is_string() ? options["title"].get<std::string>()
                                                                                : std::string();
    // The dialog lives on the main thread; this worker waits for its answer.
    auto chosen = std::make_shared<std::promise<std::optional<std::string>>>();
    auto future = chosen->get_future();
    host.executor.post_main([&host, title, chosen] {
      host.dialogs->pick_folder(title, [chosen](std::optional<std::string> path) { chosen->set_value(std::move(path)); });
    });
    while (future.wait_for(std::chrono::milliseconds(200)) != std::future_status::ready) {
      if (g_closing) return BridgeResponse::error("the program is closing");
    }
    std::optional<std::string> path = future.get();
    if (!path) return BridgeResponse::null();
    // The picked folder and its direct entries, for the rest of the run;
    // allow_export_dir may then open everything below it.
    host.picked_folders.record(*path);
    if (host.file_scope) host.file_scope->allow_directory(normalize_lexically(*path), /*recursive=*/false);
    return BridgeResponse::json(*path);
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
  d.add("fs.read_text_file", RunOn::WorkerPool, [fs](const BridgeRequest& r) -> BridgeResponse {
    std::string why;
    json args = args_of(r, &why);
    if (args.is_null()) return BridgeResponse::error(invalid_args_text(r.name, "path", why));
    auto bytes = fs->read_text_file(args);
    if (!bytes) return BridgeResponse::error(bytes.error());
    return BridgeResponse::bytes(std::move(*bytes));
  });
  auto raw_write = [fs](const BridgeRequest& r) -> BridgeResponse {
    auto path = r.header("path");
    if (!path) {
      return BridgeResponse::error(invalid_args_text(r.name, "path", "command " + r.name + " missing required key path"));
    }
    return answer(fs->write_file(*path, r.header("options").value_or(""), r.body));
  };
  d.add("fs.write_text_file", RunOn::WorkerPool, raw_write);
  d.add("fs.write_file", RunOn::WorkerPool, raw_write);
  d.add("fs.rename", RunOn::WorkerPool, [fs](const BridgeRequest& r) -> BridgeResponse {
    std::string why;
    json args = args_of(r, &why);
    if (args.is_null()) return BridgeResponse::error(invalid_args_text(r.name, "oldPath", why));
    return answer(fs->rename(args));
  });
  d.add("fs.mkdir", RunOn::WorkerPool, [fs](const BridgeRequest& r) -> BridgeResponse {
    std::string why;
    json args = args_of(r, &why);
    if (args.is_null()) return BridgeResponse::error(invalid_args_text(r.name, "path", why));
    return answer(fs->mkdir(args));
  });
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
      std::string why;
      json args = args_of(r, &why);
      // The only window is "main"; a call naming another one acts on nothing.
      if (args.is_object() && args.contains("label") &&
          (!args["label"].is_string() || args["label"].get<std::string>() != host.context.config.main_window.label))
        return BridgeResponse::error("window not found");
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

bool close_bridge_services(std::chrono::milliseconds limit) {
  g_closing = true;
  std::shared_ptr<FsService> fs;
  std::vector<std::function<void()>> hooks;
  {
    std::lock_guard lock(g_fs_mutex);
    fs = g_fs;
    hooks.swap(g_close_hooks);
  }
  for (auto& stop : hooks) stop();
  return fs ? fs->close_and_wait(limit) : true;
}

}  // namespace quill
