/*
 * Sends bridge commands through a dispatcher with fake window, picker, process and message sink,
 * then checks both the answer and what happened on disk or in the fakes. Most tests build their
 * own Running, whose h.call sends JSON arguments and whose h.write sends a raw body with path and
 * options beside it. File reach is state that grows within a test: a pick opens a folder's direct
 * entries, and allow_export_dir then opens the tree below. Order therefore matters, and refusals
 * are checked before the grant that lifts them.
 */
#include "bridge_services.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "../bridge/host_commands.h"
#include "../bridge/host_services.h"
#include "../bridge/picked_folders.h"
#include "../startup/app_context.h"
#include "test_services.h"
#include "test_tmpdir.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace quill {
namespace {

using testing_support::error_of;
using testing_support::read_text;
using testing_support::Running;
using testing_support::TempDir;

// The first check must run before the two extra add calls, since it judges the program's own set
// of commands. No fault is nullopt, not an empty string.
TEST(BridgeServices, TheProgramsCommandsAreEachRegisteredOnceAndAllPermitted) {
  Running app;
  EXPECT_EQ(registration_faults(app.dispatcher, app.context.allow_list), std::nullopt);
  // The check itself sees both faults.
  app.dispatcher.add("fs.read_text_file", RunOn::MainThread, [](const BridgeRequest&) { return BridgeResponse::null(); });
  // This name is new, so it is no duplicate; it counts as a fault because the allow list lacks it.
  app.dispatcher.add("fs.format_disk", RunOn::MainThread, [](const BridgeRequest&) { return BridgeResponse::null(); });
  // Both kinds of fault come back in one string, joined by "; ". A name is listed under the fault
  // it has: fs.read_text_file is permitted, so it appears as a duplicate and not in the second
  // part.
  EXPECT_EQ(registration_faults(app.dispatcher, app.context.allow_list),
            "commands registered twice: fs.read_text_file; commands registered but not permitted: fs.format_disk");
}

// Follows the save pattern of writing a temporary file, renaming it over the real one and reading
// the result back.
TEST(BridgeServices, MirrorFileThroughTheBridge) {
  Running h;
  auto w = h.write("fs.write_text_file", "canvas-state.tmp.json", R"({"baseDir":14})", "{\"v\":2}");
  ASSERT_TRUE(w.ok()) << error_of(w);
  // Gives the rename an existing target to replace. If the old file survived, the read below would
  // return "old". The unnamed stream closes at the end of this statement, so the content is
  // written before the rename.
  std::ofstream(h.app / "canvas-state.json") << "old";
  auto mv = h.call("fs.rename", {{"oldPath", "canvas-state.tmp.json"},
                                 {"newPath", "canvas-state.json"},
                                 {"options", {{"oldPathBaseDir", 14}, {"newPathBaseDir", 14}}}});
  ASSERT_TRUE(mv.ok()) << error_of(mv);
  auto rd = h.call("fs.read_text_file", {{"path", "canvas-state.json"}, {"options", {{"baseDir", 14}}}});
  ASSERT_TRUE(rd.ok()) << error_of(rd);
  // Answered as a stream of the file's bytes, its size told ahead.
  auto& stream = std::get<BridgeResponse::Stream>(rd.value);
  // The text {"v":2} is 7 bytes long.
  EXPECT_EQ(stream.size, 7u);
  std::string text;
  // Smaller than the file on purpose: 7 bytes need at least three reads, so the loop proves that
  // the pieces join up in order.
  std::uint8_t buf[3];
  for (;;) {
    auto got = stream.source->read(buf);
    ASSERT_TRUE(std::holds_alternative<std::size_t>(got));
    // A read of zero bytes marks the end. Shorter reads than the buffer are fine, because the
    // append below uses the returned count.
    if (std::get<std::size_t>(got) == 0) break;
    text.append(reinterpret_cast<const char*>(buf), std::get<std::size_t>(got));
  }
  EXPECT_EQ(text, "{\"v\":2}");

  // An absolute path that no pick has opened is refused, and the error repeats the path in full.
  auto outside = h.write("fs.write_file", (h.tmp / "x.bin").string(), "undefined", "x");
  EXPECT_EQ(error_of(outside), "forbidden path: " + (h.tmp / "x.bin").string());
  // An empty path must fail; the wording of the error is left open here.
  auto no_path = h.write("fs.write_file", "", "", "x");
  EXPECT_FALSE(no_path.ok());
}

// Walks through the three stages of access to a folder outside the app's data: none, its direct
// entries after a pick, and the whole tree after allow_export_dir.
TEST(BridgeServices, PickedFolderThenExportBelowIt) {
  Running h;
  // The name has a space, non-ASCII characters and brackets. Read as a glob pattern, [1] would
  // match the single character 1 and miss this folder, so the grants must treat the path
  // literally.
  const fs::path picked = h.tmp / "导出 [1]";
  fs::create_directories(picked);
  const fs::path sub = picked / "canvas-export-1";

  // Before any pick, the folder is out of reach and cannot be granted.
  EXPECT_EQ(error_of(h.write("fs.write_file", (picked / "a.png").string(), "undefined", "a")),
            "forbidden path: " + (picked / "a.png").string());
  // The folder exists, but dialog.open has not recorded it as picked, so the page cannot widen its
  // own access by naming a path.
  EXPECT_FALSE(h.call("allow_export_dir", {{"path", picked.string()}}).ok());

  // Set before the call, because the fake's answer is already needed while dialog.open is being
  // handled.
  h.picker.answer = picked.string();
  auto r = h.call("dialog.open", {{"options", {{"directory", true}, {"multiple", false}, {"title", "选择画布产物导出目录"}}}});
  ASSERT_TRUE(r.ok()) << error_of(r);
  EXPECT_EQ(std::get<json>(r.value), picked.string());
  EXPECT_EQ(h.picker.last_title, "选择画布产物导出目录");

  // The pick alone: the folder's direct entries, not a new subfolder.
  EXPECT_TRUE(h.write("fs.write_file", (picked / "a.png").string(), "undefined", "a").ok());
  EXPECT_EQ(error_of(h.call("fs.mkdir", {{"path", sub.string()}, {"options", {{"recursive", true}}}})), "<ok>")
      << "the subfolder itself is a direct entry";
  // The manifest lies two levels below the picked folder. The pick calls allow_directory with
  // recursive=false, which reaches sub itself but not its contents.
  EXPECT_EQ(error_of(h.write("fs.write_text_file", (sub / "manifest.json").string(), "undefined", "{}")),
            "forbidden path: " + (sub / "manifest.json").string());

  ASSERT_TRUE(h.call("allow_export_dir", {{"path", picked.string()}}).ok());
  EXPECT_TRUE(h.write("fs.write_text_file", (sub / "manifest.json").string(), "undefined", "{}").ok());
  EXPECT_EQ(read_text(sub / "manifest.json"), "{}");

  // With no answer set, the fake behaves like a user who cancels. That is a success with a null
  // value, not an error.
  h.picker.answer.reset();
  auto cancelled = h.call("dialog.open", {{"options", {{"directory", true}}}});
  ASSERT_TRUE(cancelled.ok());
  EXPECT_TRUE(std::get<json>(cancelled.value).is_null());
  // Refused while the options are checked, before the picker is asked. Leaving directory out gives
  // the same answer, since a missing value counts as false.
  EXPECT_EQ(error_of(h.call("dialog.open", {{"options", {{"directory", false}}}})), "only a single folder can be picked");
}

TEST(BridgeServices, FolderPickersHoldNoWorker) {
  // Two workers, and more pickers open than that: a picker waiting for the
  // user must not keep file writes from running.
  testing_support::ThreadedExecutor exec(2);
  Running h(&exec);
  // Keeps the dialogs open until the test calls choose or cancel_all.
  h.picker.hold = true;
  // However the test ends, every picker is answered and the workers are done
  // before the services go away.
  struct AnswerAll {
    testing_support::ThreadedExecutor& exec;
    testing_support::FakePicker& picker;
    ~AnswerAll() {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      do {
        picker.cancel_all();
        // A deadline of now turns wait_idle into a poll. The pump therefore ends as soon as the
        // pool is idle, or after 50 ms, and the loop then cancels again.
        exec.pump_until([&] { return exec.pool.wait_idle(std::chrono::steady_clock::now()); },
                        std::chrono::milliseconds(50));
      } while (!exec.pool.wait_idle(std::chrono::steady_clock::now()) && std::chrono::steady_clock::now() < deadline);
    }
  } answer_all{exec, h.picker};
  const json pick = {{"options", {{"directory", true}, {"title", "选择画布产物导出目录"}}}};
  // Sized before the loop because each callback keeps a reference to its slot; growing the vector
  // later would move the slots.
  std::vector<std::optional<BridgeResponse>> picks(4);
  for (auto& slot : picks)
    h.dispatcher.dispatch(Running::json_request("dialog.open", pick.dump()),
                          [&slot](BridgeResponse r) { slot = std::move(r); });
  // An ASSERT, since choose(0) below needs the first dialog to exist.
  ASSERT_EQ(h.picker.open_dialogs.size(), picks.size()) << "each picker opens at once, on the main thread";

  std::optional<BridgeResponse> write, read;
  // 10 << 20 is 10,485,760 bytes, so the write has real work to do while the four pickers are
  // open.
  const std::string big(10 << 20, 'x');
  h.dispatcher.dispatch(Running::write_request("fs.write_file", "big.bin", R"({"baseDir":14})", big),
                        [&](BridgeResponse r) { write = std::move(r); });
  h.dispatcher.dispatch(
      Running::json_request("fs.read_text_file", R"({"path":"missing.json","options":{"baseDir":14}})"),
      [&](BridgeResponse r) { read = std::move(r); });
  // Any answer ends the wait, a failed one included: the read of a missing file shows as well as a
  // good one that a worker was free.
  ASSERT_TRUE(exec.pump_until([&] { return write && read; }, std::chrono::seconds(30)))
      << "file commands wait behind open pickers";
  EXPECT_TRUE(write->ok()) << error_of(*write);
  EXPECT_EQ(fs::file_size(h.app / "big.bin"), big.size());
  EXPECT_NE(error_of(*read).find("No such file or directory"), std::string::npos);
  for (const auto& p : picks) EXPECT_FALSE(p.has_value()) << "no picker answered before the user";

  // The user answers: the first picks a folder, the others cancel.
  const fs::path chosen = h.tmp / "out";
  fs::create_directories(chosen);
  // Must come before cancel_all, which would otherwise answer the first picker with null too.
  h.picker.choose(0, chosen.string());
  h.picker.cancel_all();
  ASSERT_TRUE(exec.pump_until([&] { return std::all_of(picks.begin(), picks.end(), [](auto& p) { return p.has_value(); }); },
                              std::chrono::seconds(30)));
  EXPECT_EQ(std::get<json>(picks[0]->value), chosen.string());
  for (std::size_t i = 1; i < picks.size(); ++i) EXPECT_TRUE(std::get<json>(picks[i]->value).is_null());
  // a.png is a direct entry of the chosen folder, so the pick alone is enough for this write.
  std::optional<BridgeResponse> inside;
  h.dispatcher.dispatch(Running::write_request("fs.write_file", (chosen / "a.png").string(), "none", "a"),
                        [&](BridgeResponse r) { inside = std::move(r); });
  ASSERT_TRUE(exec.pump_until([&] { return inside.has_value(); }, std::chrono::seconds(30)));
  EXPECT_TRUE(inside->ok()) << error_of(*inside);
}

// Arguments of the wrong type must be refused with the exact text and before the command has any
// effect.
TEST(BridgeServices, WrongTypedMembersAnswerTheArgumentError) {
  Running h;
  struct Case {
    std::string name;
    json args;
    std::string error;
  };
  // The error names the top-level argument even when the bad value sits inside it: a wrong
  // directory is reported under `options`. Strings are quoted, numbers and booleans stand in
  // backticks, and a map is named by its kind alone.
  const Case cases[] = {
      {"dialog.open", {{"options", {{"directory", "yes"}}}},
       "invalid args `options` for command `dialog.open`: invalid type: string \"yes\", expected a boolean"},
      {"dialog.open", {{"options", {{"directory", true}, {"title", 5}}}},
       "invalid args `options` for command `dialog.open`: invalid type: integer `5`, expected a string"},
      {"dialog.open", {{"options", "folder"}},
       "invalid args `options` for command `dialog.open`: invalid type: string \"folder\", expected a map"},
      {"window.minimize", {{"label", 5}},
       "invalid args `label` for command `window.minimize`: invalid type: integer `5`, expected a string"},
      {"window.close", {{"label", {{"name", "main"}}}},
       "invalid args `label` for command `window.close`: invalid type: map, expected a string"},
      {"updater.download_and_install", {{"onEvent", 5}, {"rid", 1}},
       "invalid args `onEvent` for command `updater.download_and_install`: invalid type: integer `5`, expected a string"},
      {"updater.download_and_install", {{"onEvent", "__CHANNEL__:1"}, {"rid", "1"}},
       "invalid args `rid` for command `updater.download_and_install`: invalid type: string \"1\", expected an integer"},
      {"updater.download_and_install", {{"onEvent", "progress"}, {"rid", 1}},
       "invalid args `onEvent` for command `updater.download_and_install`: invalid value: expected a channel reference"},
      {"fs.read_text_file", {{"path", 5}},
       "invalid args `path` for command `fs.read_text_file`: invalid type: integer `5`, expected a string"},
      {"fs.read_text_file", {{"path", "canvas-state.json"}, {"options", {{"baseDir", "14"}}}},
       "invalid args `options` for command `fs.read_text_file`: invalid type: string \"14\", expected an integer"},
      {"fs.mkdir", {{"path", "out"}, {"options", {{"baseDir", 14}, {"recursive", 1}}}},
       "invalid args `options` for command `fs.mkdir`: invalid type: integer `1`, expected a boolean"},
      {"allow_export_dir", {{"path", false}},
       "invalid args `path` for command `allow_export_dir`: invalid type: boolean `false`, expected a string"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(h.call(c.name, c.args)), c.error) << c.name << " " << c.args.dump();
  EXPECT_TRUE(h.window.calls.empty());
  EXPECT_TRUE(h.picker.last_title.empty()) << "no dialog opened";
  // Covers the case with a valid channel and a wrong rid as well: an argument error sends no end
  // message, unlike an unknown rid, which does.
  EXPECT_TRUE(h.sink.sent.empty()) << "no channel message";
  // The bad recursive value must stop fs.mkdir, not fall back to a default and create the folder.
  EXPECT_FALSE(fs::exists(h.app / "out"));
}

TEST(BridgeServices, WindowAndProcessCommands) {
  Running h;
  for (const char* name : {"window.minimize", "window.toggle_maximize", "window.close", "window.start_dragging",
                           "window.internal_toggle_maximize"})
    EXPECT_TRUE(h.call(name, {{"label", "main"}}).ok()) << name;
  // Entries stand in call order. The internal toggle reaches the fake as a plain toggle_maximize,
  // which is why that name appears twice.
  EXPECT_EQ(h.window.calls, (std::vector<std::string>{"minimize", "toggle_maximize", "close", "start_dragging",
                                                      "toggle_maximize"}));
  EXPECT_EQ(error_of(h.call("window.minimize", {{"label", "other"}})), "window not found");
  // The two refusals differ: a command missing from the allow list gets the ACL text, while one on
  // the list without a handler is reported as not found.
  EXPECT_EQ(error_of(h.call("window.set_title", {{"label", "main"}})), "Command window.set_title not allowed by ACL");
  EXPECT_EQ(error_of(h.call("window.maximize", {{"label", "main"}})), "Command window.maximize not found")
      << "permitted but not built";
  EXPECT_EQ(error_of(h.call("dialog.save")), "Command dialog.save not allowed by ACL");
  EXPECT_TRUE(h.call("process.restart").ok());
  EXPECT_EQ(h.process.restarts, 1);
}

// Once the arguments are valid, a failing call must still end its channel, so that the page is not
// left waiting for messages.
TEST(BridgeServices, UpdaterCallsCloseTheirChannel) {
  Running h;
  auto r = h.call("updater.download_and_install", {{"onEvent", "__CHANNEL__:3"}, {"rid", 999}});
  EXPECT_EQ(error_of(r), "no update is held under the handle 999");
  ASSERT_EQ(h.sink.sent.size(), 1u);
  EXPECT_EQ(h.sink.sent[0].first, "__CHANNEL__:3");
  // The end message is the first one sent on this channel, hence index 0.
  EXPECT_EQ(h.sink.sent[0].second, (json{{"index", 0}, {"end", true}}));
  // Without onEvent there is no channel to end, so the error is the whole answer.
  EXPECT_EQ(error_of(h.call("updater.download_and_install", {{"rid", 1}})),
            "invalid args `onEvent` for command `updater.download_and_install`: command "
            "updater.download_and_install missing required key onEvent");
}

TEST(BridgeServices, CloseStopsFileWrites) {
  Running h;
  ASSERT_TRUE(h.write("fs.write_text_file", "a.json", R"({"baseDir":14})", "1").ok());
  // Acts on the file service started last, here the one of h. The earlier write has been answered,
  // so nothing is in flight and the result is true.
  EXPECT_TRUE(close_bridge_services(std::chrono::milliseconds(100)));
  auto late = h.write("fs.write_text_file", "b.json", R"({"baseDir":14})", "2");
  EXPECT_NE(error_of(late).find("the program is closing"), std::string::npos) << error_of(late);
  // The refusal has to come before the file is created, or an empty b.json would remain.
  EXPECT_FALSE(fs::exists(h.app / "b.json"));
}

TEST(BridgeServices, RawWritesRefuseJsonBodies) {
  Running h;
  for (const char* name : {"fs.write_file", "fs.write_text_file"}) {
    // The JSON form of the arguments, as another client might send them.
    BridgeRequest r = Running::json_request(name, R"({"path":"x.json","data":[1,2,3],"options":{"baseDir":14}})");
    // With path and options in place, the kind of body is the one thing wrong with the request, so
    // the refusal cannot come from a missing header.
    r.headers = {{"path", "x.json"}, {"options", R"({"baseDir":14})"}};
    EXPECT_EQ(error_of(h.send(std::move(r))), raw_body_required_text(name));
    EXPECT_FALSE(fs::exists(h.app / "x.json")) << name;
  }
  // The loop compares the answer with this same function, so the wording itself is pinned here
  // once.
  EXPECT_EQ(raw_body_required_text("fs.write_file"),
            "invalid args for command `fs.write_file`: the body must be the file's raw bytes "
            "(application/octet-stream), not JSON arguments");
}

TEST(BridgeServices, RawWritesTakeTheirBodyAsAStream) {
  Running h;
  // True for commands registered with add_streaming. An unknown name yields false and not an
  // error.
  EXPECT_TRUE(h.dispatcher.streams_body("fs.write_file"));
  EXPECT_TRUE(h.dispatcher.streams_body("fs.write_text_file"));
  EXPECT_FALSE(h.dispatcher.streams_body("fs.read_text_file"));
  EXPECT_FALSE(h.dispatcher.streams_body("fs.nothing"));
  const std::string text = "流式写入的内容";
  // The plain body stays empty, so the expected content can come from nowhere but body_stream,
  // which the handler prefers when it is set.
  BridgeRequest r = Running::write_request("fs.write_file", "s.bin", R"({"baseDir":14})", "");
  // The span only points into text, so text has to outlive the send.
  r.body_stream = std::make_shared<SpanBodySource>(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  auto w = h.send(std::move(r));
  ASSERT_TRUE(w.ok()) << error_of(w);
  EXPECT_EQ(read_text(h.app / "s.bin"), text);
}

TEST(BridgeServices, ConfiguredScope) {
  TempDir tmp;
  PathScope scope;
  add_configured_scope(scope, {"$APPDATA", "$APPDATA/**"}, tmp / "app");
  add_configured_scope(scope, {"$APPDATA/private/*"}, tmp / "app", /*deny=*/true);
  EXPECT_TRUE(scope.is_allowed(tmp / "app"));
  EXPECT_TRUE(scope.is_allowed(tmp / "app" / "a" / "b.json"));
  // The allow entry for descendants matches this path too, so the deny entry wins.
  EXPECT_FALSE(scope.is_allowed(tmp / "app" / "private" / "k.json"));
  // Denying the children does not deny the folder that holds them.
  EXPECT_TRUE(scope.is_allowed(tmp / "app" / "private"));
  EXPECT_FALSE(scope.is_allowed(tmp / "elsewhere"));
}

}  // namespace
}  // namespace quill
