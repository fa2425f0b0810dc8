#include "bridge_services.h"

#include <gtest/gtest.h>

#include <fstream>

#include "../bridge/host_commands.h"
#include "../bridge/host_services.h"
#include "../bridge/picked_folders.h"
#include "../startup/app_context.h"
#include "test_tmpdir.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace quill {
namespace {

using testing_support::read_text;
using testing_support::TempDir;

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

struct FakePicker : FolderPicker {
  std::optional<std::string> answer;
  std::string last_title;
  void pick_folder(const std::string& title, std::function<void(std::optional<std::string>)> done) override {
    last_title = title;
    done(answer);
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
struct Running {
  TempDir tmp;
  InlineExecutor exec;
  Dispatcher dispatcher{exec};
  AppContext context = build_app_context(AssetTable{nullptr, 0});
  PickedFolders picked;
  FakeWindow window;
  FakePicker picker;
  FakeProcess process;
  FakeSink sink;
  fs::path app = tmp / "appdata";
  ServiceHost host{context, dispatcher, exec, picked, app};

  Running() {
    fs::create_directories(app);
    dispatcher.set_allow_list(&context.allow_list);
    host.window = &window;
    host.dialogs = &picker;
    host.process = &process;
    host.channels = &sink;
    auto failed = start_services(registered_services(), host);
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
    BridgeRequest r;
    r.name = name;
    r.content_type = "application/json";
    std::string body = args.dump();
    r.body.assign(body.begin(), body.end());
    return send(std::move(r));
  }
  BridgeResponse write(const std::string& name, const std::string& path, const std::string& options,
                       const std::string& body) {
    BridgeRequest r;
    r.name = name;
    r.content_type = "application/octet-stream";
    r.headers = {{"path", path}, {"options", options}};
    r.body.assign(body.begin(), body.end());
    return send(std::move(r));
  }
};

std::string error_of(const BridgeResponse& r) { return r.error_text() ? *r.error_text() : "<ok>"; }

TEST(BridgeServices, MirrorFileThroughTheBridge) {
  Running h;
  auto w = h.write("fs.write_text_file", "canvas-state.tmp.json", R"({"baseDir":14})", "{\"v\":2}");
  ASSERT_TRUE(w.ok()) << error_of(w);
  std::ofstream(h.app / "canvas-state.json") << "old";
  auto mv = h.call("fs.rename", {{"oldPath", "canvas-state.tmp.json"},
                                 {"newPath", "canvas-state.json"},
                                 {"options", {{"oldPathBaseDir", 14}, {"newPathBaseDir", 14}}}});
  ASSERT_TRUE(mv.ok()) << error_of(mv);
  auto rd = h.call("fs.read_text_file", {{"path", "canvas-state.json"}, {"options", {{"baseDir", 14}}}});
  ASSERT_TRUE(rd.ok()) << error_of(rd);
  auto& bytes = std::get<BridgeResponse::Bytes>(rd.value).data;
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "{\"v\":2}");

  auto outside = h.write("fs.write_file", (h.tmp / "x.bin").string(), "undefined", "x");
  EXPECT_EQ(error_of(outside), "forbidden path: " + (h.tmp / "x.bin").string());
  auto no_path = h.write("fs.write_file", "", "", "x");
  EXPECT_FALSE(no_path.ok());
}

TEST(BridgeServices, PickedFolderThenExportBelowIt) {
  Running h;
  const fs::path picked = h.tmp / "导出 [1]";
  fs::create_directories(picked);
  const fs::path sub = picked / "canvas-export-1";

  // Before any pick, the folder is out of reach and cannot be granted.
  EXPECT_EQ(error_of(h.write("fs.write_file", (picked / "a.png").string(), "undefined", "a")),
            "forbidden path: " + (picked / "a.png").string());
  EXPECT_FALSE(h.call("allow_export_dir", {{"path", picked.string()}}).ok());

  h.picker.answer = picked.string();
  auto r = h.call("dialog.open", {{"options", {{"directory", true}, {"multiple", false}, {"title", "选择画布产物导出目录"}}}});
  ASSERT_TRUE(r.ok()) << error_of(r);
  EXPECT_EQ(std::get<json>(r.value), picked.string());
  EXPECT_EQ(h.picker.last_title, "选择画布产物导出目录");

  // The pick alone: the folder's direct entries, not a new subfolder.
  EXPECT_TRUE(h.write("fs.write_file", (picked / "a.png").string(), "undefined", "a").ok());
  EXPECT_EQ(error_of(h.call("fs.mkdir", {{"path", sub.string()}, {"options", {{"recursive", true}}}})), "<ok>")
      << "the subfolder itself is a direct entry";
  EXPECT_EQ(error_of(h.write("fs.write_text_file", (sub / "manifest.json").string(), "undefined", "{}")),
            "forbidden path: " + (sub / "manifest.json").string());

  ASSERT_TRUE(h.call("allow_export_dir", {{"path", picked.string()}}).ok());
  EXPECT_TRUE(h.write("fs.write_text_file", (sub / "manifest.json").string(), "undefined", "{}").ok());
  EXPECT_EQ(read_text(sub / "manifest.json"), "{}");

  h.picker.answer.reset();
  auto cancelled = h.call("dialog.open", {{"options", {{"directory", true}}}});
  ASSERT_TRUE(cancelled.ok());
  EXPECT_TRUE(std::get<json>(cancelled.value).is_null());
  EXPECT_EQ(error_of(h.call("dialog.open", {{"options", {{"directory", false}}}})), "only a single folder can be picked");
}

TEST(BridgeServices, WindowAndProcessCommands) {
  Running h;
  for (const char* name : {"window.minimize", "window.toggle_maximize", "window.close", "window.start_dragging",
                           "window.internal_toggle_maximize"})
    EXPECT_TRUE(h.call(name, {{"label", "main"}}).ok()) << name;
  EXPECT_EQ(h.window.calls, (std::vector<std::string>{"minimize", "toggle_maximize", "close", "start_dragging",
                                                      "toggle_maximize"}));
  EXPECT_EQ(error_of(h.call("window.minimize", {{"label", "other"}})), "window not found");
  EXPECT_EQ(error_of(h.call("window.set_title", {{"label", "main"}})), "Command window.set_title not allowed by ACL");
  EXPECT_EQ(error_of(h.call("window.maximize", {{"label", "main"}})), "Command window.maximize not found")
      << "permitted but not built";
  EXPECT_EQ(error_of(h.call("dialog.save")), "Command dialog.save not allowed by ACL");
  EXPECT_TRUE(h.call("process.restart").ok());
  EXPECT_EQ(h.process.restarts, 1);
}

TEST(BridgeServices, UpdaterCallsCloseTheirChannel) {
  Running h;
  auto r = h.call("updater.download_and_install", {{"onEvent", "__CHANNEL__:3"}, {"rid", 999}});
  EXPECT_EQ(error_of(r), "no update is held under the handle 999");
  ASSERT_EQ(h.sink.sent.size(), 1u);
  EXPECT_EQ(h.sink.sent[0].first, "__CHANNEL__:3");
  EXPECT_EQ(h.sink.sent[0].second, (json{{"index", 0}, {"end", true}}));
  EXPECT_EQ(error_of(h.call("updater.download_and_install", {{"rid", 1}})),
            "invalid args `onEvent` for command `updater.download_and_install`: command "
            "updater.download_and_install missing required key onEvent");
}

TEST(BridgeServices, CloseStopsFileWrites) {
  Running h;
  ASSERT_TRUE(h.write("fs.write_text_file", "a.json", R"({"baseDir":14})", "1").ok());
  EXPECT_TRUE(close_bridge_services(std::chrono::milliseconds(100)));
  auto late = h.write("fs.write_text_file", "b.json", R"({"baseDir":14})", "2");
  EXPECT_NE(error_of(late).find("the program is closing"), std::string::npos) << error_of(late);
  EXPECT_FALSE(fs::exists(h.app / "b.json"));
}

TEST(BridgeServices, ConfiguredScope) {
  TempDir tmp;
  PathScope scope;
  add_configured_scope(scope, {"$APPDATA", "$APPDATA/**"}, tmp / "app");
  add_configured_scope(scope, {"$APPDATA/private/*"}, tmp / "app", /*deny=*/true);
  EXPECT_TRUE(scope.is_allowed(tmp / "app"));
  EXPECT_TRUE(scope.is_allowed(tmp / "app" / "a" / "b.json"));
  EXPECT_FALSE(scope.is_allowed(tmp / "app" / "private" / "k.json"));
  EXPECT_TRUE(scope.is_allowed(tmp / "app" / "private"));
  EXPECT_FALSE(scope.is_allowed(tmp / "elsewhere"));
}

}  // namespace
}  // namespace quill
