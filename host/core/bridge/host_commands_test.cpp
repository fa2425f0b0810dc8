/*
 * Runs `allow_export_dir` and `app.version` through a real dispatcher and allow list, with tasks
 * run inline. Each test builds its own HostFixture, sends calls as JSON and looks at the answer.
 * The export tests play the folder picker by recording a path in `picked`, and then check what
 * `scope` allows.
 */
#include "host_commands.h"

#include <gtest/gtest.h>

#include "picked_folders.h"
#include "services/path_scope.h"
#include "services/test_tmpdir.h"
#include "startup/app_context.h"

namespace quill {
namespace {

namespace fs = std::filesystem;

// Stands for one run of the host. The order of the members matters: `dispatcher` keeps a reference
// to `exec`, and `host` keeps references to members above it, so those must be built first. The
// registered handler refers to `host`, so a fixture must stay where it was built.
struct HostFixture {
  InlineExecutor exec;
  Dispatcher dispatcher{exec};
  AppContext context = build_app_context(AssetTable{nullptr, 0});
  PickedFolders picked;
  PathScope scope;
  ServiceHost host{context, dispatcher, exec, picked, "/nonexistent/appdata"};

  HostFixture() {
    dispatcher.set_allow_list(&context.allow_list);
    host.file_scope = &scope;
    register_host_commands(host);
  }

  BridgeResponse call(const std::string& name, const nlohmann::json& args) {
    BridgeRequest r;
    r.name = name;
    r.origin = kAppOrigin;
    r.content_type = "application/json";
    std::string body = args.dump();
    r.body.assign(body.begin(), body.end());
    std::optional<BridgeResponse> out;
    dispatcher.dispatch(r, [&](BridgeResponse resp) { out = std::move(resp); });
    // The inline executor has already replied by now, so `out` is set.
    return std::move(*out);
  }
};

std::string error_of(const BridgeResponse& r) { return r.error_text() ? *r.error_text() : "<ok>"; }

TEST(AllowExportDir, GrantsAPickedFolderAndEverythingBelowIt) {
  testing_support::TempDir tmp;
  fs::create_directories(tmp / "Exports");
  fs::create_directories(tmp / "Other");
  HostFixture f;
  f.picked.record((tmp / "Exports").string());

  // Written with a trailing separator and a "." component, as a page might.
  auto r = f.call("allow_export_dir", {{"path", (tmp / "Exports").string() + "/./"}});
  ASSERT_TRUE(r.ok()) << error_of(r);
  EXPECT_EQ(std::get<nlohmann::json>(r.value), nullptr);
  EXPECT_TRUE(f.scope.is_allowed(tmp / "Exports"));
  EXPECT_TRUE(f.scope.is_allowed(tmp / "Exports" / "run-1" / "manifest.json"));
  EXPECT_FALSE(f.scope.is_allowed(tmp / "Other" / "a.png"));
  // This sibling's name begins with `Exports` but it is another folder; a plain text prefix match
  // would let it through.
  EXPECT_FALSE(f.scope.is_allowed(tmp / "Exports2" / "a.png"));

  // A second grant of the same folder adds nothing and still answers null.
  auto before = f.scope.allowed_entries().size();
  EXPECT_TRUE(f.call("allow_export_dir", {{"path", (tmp / "Exports").string()}}).ok());
  EXPECT_EQ(f.scope.allowed_entries().size(), before);
}

TEST(AllowExportDir, TakesGlobCharactersLiterallyAndAcceptsMissingFolders) {
  testing_support::TempDir tmp;
  HostFixture f;
  // Read as a glob, `[1]` would match the single character `1`, so `Out 1` would be allowed and
  // `Out [1]` would not.
  const fs::path brackets = tmp / "Out [1]";
  const fs::path later = tmp / "not-yet" / "made";
  fs::create_directories(brackets);
  f.picked.record(brackets.string());
  f.picked.record(later.string());
  ASSERT_TRUE(f.call("allow_export_dir", {{"path", brackets.string()}}).ok());
  EXPECT_TRUE(f.scope.is_allowed(brackets / "a.png"));
  EXPECT_FALSE(f.scope.is_allowed(tmp / "Out 1" / "a.png"));
  ASSERT_TRUE(f.call("allow_export_dir", {{"path", later.string()}}).ok());
  EXPECT_TRUE(f.scope.is_allowed(later / "x" / "y.json"));
}

TEST(AllowExportDir, RefusesWhatThePickerDidNotReturn) {
  testing_support::TempDir tmp;
  fs::create_directories(tmp / "Exports" / "sub");
  HostFixture f;
  f.picked.record((tmp / "Exports").string());
  const std::string home = tmp.path().string();
  struct Case {
    nlohmann::json args;
    std::string error;
  };
  // `Exports/sub/..` leads back to the picked folder yet is refused, while the `/./` form in the
  // first test passes. The empty and the relative path fail the absolute check before the picker's
  // record is asked; the missing key and the number fail while the arguments are read.
  const std::vector<Case> cases = {
      {{{"path", home}}, "导出目录不是本次通过文件夹选择器选择的目录：" + home},
      {{{"path", home + "/Exports/sub"}}, "导出目录不是本次通过文件夹选择器选择的目录：" + home + "/Exports/sub"},
      {{{"path", home + "/Exports/sub/.."}}, "导出目录不是本次通过文件夹选择器选择的目录：" + home + "/Exports/sub/.."},
      {{{"path", ""}}, "导出目录必须是绝对路径："},
      {{{"path", "Exports"}}, "导出目录必须是绝对路径：Exports"},
      {nlohmann::json::object(),
       "invalid args `path` for command `allow_export_dir`: command allow_export_dir missing required key path"},
      {{{"path", 3}}, "invalid args `path` for command `allow_export_dir`: invalid type: integer `3`, expected a string"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(f.call("allow_export_dir", c.args)), c.error) << c.args.dump();
  EXPECT_TRUE(f.scope.allowed_entries().empty());
  // `Exports` was picked but not granted: recording a pick opens nothing by itself.
  EXPECT_FALSE(f.scope.is_allowed(tmp / "Exports" / "sub" / "a.png"));
}

TEST(AllowExportDir, NeedsTheFileSystemService) {
  HostFixture f;
  // The handler reads `file_scope` at each call, so clearing it after registration is enough to
  // bring out the refusal.
  f.host.file_scope = nullptr;
  f.picked.record("/srv/exports");
  EXPECT_EQ(error_of(f.call("allow_export_dir", {{"path", "/srv/exports"}})), "文件系统插件未初始化");
}

TEST(AllowExportDir, AGrantLastsOnlyForItsRun) {
  testing_support::TempDir tmp;
  fs::create_directories(tmp / "Exports");
  {
    HostFixture first;
    first.picked.record((tmp / "Exports").string());
    ASSERT_TRUE(first.call("allow_export_dir", {{"path", (tmp / "Exports").string()}}).ok());
  }
  // Picks and grants live in the fixture's own `picked` and `scope`, so none carry over from
  // `first`.
  HostFixture next;  // a new run: nothing picked yet
  EXPECT_FALSE(next.call("allow_export_dir", {{"path", (tmp / "Exports").string()}}).ok());
  EXPECT_FALSE(next.scope.is_allowed(tmp / "Exports" / "a.png"));
}

TEST(HostCommands, VersionAnswersTheConfiguredVersion) {
  HostFixture f;
  auto r = f.call("app.version", nlohmann::json::object());
  ASSERT_TRUE(r.ok());
  // This text has to change together with the configured version.
  EXPECT_EQ(std::get<nlohmann::json>(r.value), "0.1.0");
}

}  // namespace
}  // namespace quill
