#pragma once
// The services of the program, started as the host starts them, over fake
// platform ports and an application-data folder in a temporary folder.

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "../bridge/host_commands.h"
#include "../bridge/host_services.h"
#include "../bridge/picked_folders.h"
#include "../bridge/test_executor.h"
#include "../startup/app_context.h"
#include "bridge_services.h"
#include "test_tmpdir.h"

namespace quill::testing_support {

namespace fs = std::filesystem;
using nlohmann::json;

struct FakeWindow : WindowControl {
  std::vector<std::string> calls;
  bool maximized = false;
  void minimize() override { calls.push_back("minimize"); }
  void toggle_maximize() override {
    calls.push_back("toggle_maximize");
    maximized = !maximized;
  }
  void internal_toggle_maximize() override { toggle_maximize(); }
  bool is_maximized() const override { return maximized; }
  void close() override { calls.push_back("close"); }
  void start_dragging() override { calls.push_back("start_dragging"); }
};

// Answers at once with `answer`, or, with `hold` set, keeps the dialog open
// like a user who has not chosen yet, until `choose` answers it.
struct FakePicker : FolderPicker {
  std::optional<std::string> answer;
  std::string last_title;
  bool hold = false;
  std::vector<std::function<void(std::optional<std::string>)>> open_dialogs;  // emptied once answered
  void pick_folder(const std::string& title, std::function<void(std::optional<std::string>)> done) override {
    last_title = title;
    if (hold) open_dialogs.push_back(std::move(done));
    else done(answer);
  }
  void choose(std::size_t dialog, std::optional<std::string> folder) {
    auto done = std::exchange(open_dialogs.at(dialog), nullptr);
    if (done) done(std::move(folder));
  }
  void cancel_all() {
    for (std::size_t i = 0; i < open_dialogs.size(); ++i) choose(i, std::nullopt);
  }
};

struct FakeSink : ChannelSink {
  std::vector<std::pair<std::string, json>> sent;
  void send(const std::string& channel, const json& payload) override { sent.emplace_back(channel, payload); }
};

struct FakeProcess : ProcessControl {
  int restarts = 0;
  void exit(int) override {}
  void restart() override { ++restarts; }
};

// The services of the program, started as the host starts them, over fake
// platform ports and an application-data folder in a temporary folder.
// Commands run at once on the calling thread unless another executor is given.
struct Running {
  TempDir tmp;
  InlineExecutor inline_exec;
  Executor& exec;
  Dispatcher dispatcher{exec};
  AppContext context = build_app_context(AssetTable{nullptr, 0});
  PickedFolders picked;
  FakeWindow window;
  FakePicker picker;
  FakeProcess process;
  FakeSink sink;
  fs::path app = tmp / "appdata";
  ServiceHost host{context, dispatcher, exec, picked, app};

  // `without` names registered services left out, for a test that starts one of its own in their place.
  explicit Running(Executor* executor = nullptr, const std::set<std::string>& without = {})
      : exec(executor ? *executor : inline_exec) {
    fs::create_directories(app);
    dispatcher.set_allow_list(&context.allow_list);
    host.window = &window;
    host.dialogs = &picker;
    host.process = &process;
    host.channels = &sink;
    host.cache_dir = tmp / "cache";
    auto services = registered_services();
    std::erase_if(services, [&](const ServiceRegistration& r) { return without.count(r.name) > 0; });
    auto failed = start_services(services, host);
    EXPECT_FALSE(failed) << *failed;
    register_host_commands(host);
  }

  BridgeResponse send(BridgeRequest r) {
    r.origin = kAppOrigin;
    std::optional<BridgeResponse> out;
    dispatcher.dispatch(std::move(r), [&](BridgeResponse resp) { out = std::move(resp); });
    return std::move(*out);
  }
  BridgeResponse call(const std::string& name, const json& args = json::object()) {
    return call_text(name, args.dump());
  }
  // A call whose JSON body is given as text.
  BridgeResponse call_text(const std::string& name, const std::string& body) { return send(json_request(name, body)); }
  static BridgeRequest json_request(const std::string& name, const std::string& body) {
    BridgeRequest r;
    r.name = name;
    r.content_type = "application/json";
    r.body.assign(body.begin(), body.end());
    r.origin = kAppOrigin;
    return r;
  }
  BridgeResponse write(const std::string& name, const std::string& path, const std::string& options,
                       const std::string& body) {
    return send(write_request(name, path, options, body));
  }
  static BridgeRequest write_request(const std::string& name, const std::string& path, const std::string& options,
                                     const std::string& body) {
    BridgeRequest r;
    r.name = name;
    r.content_type = "application/octet-stream";
    r.headers = {{"path", path}, {"options", options}};
    r.body.assign(body.begin(), body.end());
    r.origin = kAppOrigin;
    return r;
  }
};

inline std::string error_of(const BridgeResponse& r) { return r.error_text() ? *r.error_text() : "<ok>"; }

}  // namespace quill::testing_support
