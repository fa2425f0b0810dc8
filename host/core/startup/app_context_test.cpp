/*
 * Pins the values the program starts with and the pure functions the start-up relies on. The
 * configuration and command list are compared with literal values, so a deliberate change to
 * either has to be made here too. The folder, window-edge and start-up script tests pass in the
 * environment, the sizes or the key themselves, so they need no display and no real home folder.
 */
#include "app_context.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <set>

#include "app_paths.h"
#include "bridge/init_script.h"
#include "window_edges.h"

namespace quill {
namespace {

TEST(AppConfig, IdentityWindowScopeAndUpdater) {
  const AppConfig c = make_app_config();
  EXPECT_EQ(c.product_name, "Quillmark");
  EXPECT_EQ(c.version, "0.1.0");
  EXPECT_EQ(c.identifier, "com.tallowmere.studio");
  const auto& w = c.main_window;
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.page, "index.html");
  EXPECT_EQ(w.title, "Quillmark");
  EXPECT_EQ(std::make_pair(w.width, w.height), std::make_pair(1440, 900));
  EXPECT_EQ(std::make_pair(w.min_width, w.min_height), std::make_pair(1024, 680));
  EXPECT_FALSE(w.decorations);
  EXPECT_TRUE(w.resizable && w.maximizable && w.minimizable && w.closable && w.visible && w.focus);
  EXPECT_FALSE(w.fullscreen || w.maximized || w.center || w.always_on_top || w.skip_taskbar);
  EXPECT_FALSE(c.file_system.require_literal_leading_dot);
  EXPECT_EQ(c.file_scope.allow, (std::vector<std::string>{"$APPDATA", "$APPDATA/**"}));
  EXPECT_TRUE(c.file_scope.deny.empty());

  // ASSERT stops the test here if the list is empty, since the next line takes its first element.
  ASSERT_EQ(c.updater.endpoints.size(), 1u);
  const std::string& endpoint = c.updater.endpoints[0];
  // rfind with position 0 can only match at the very start, so this is a prefix test; the same
  // form is used on the decoded key below.
  EXPECT_EQ(endpoint.rfind("https://", 0), 0u);
  EXPECT_TRUE(endpoint.ends_with("/marrowind/updates/latest.json"));
  EXPECT_EQ(endpoint.find("{{"), std::string::npos);

  // The key is the Base64 of a minisign public key file: comment line, key line.
  ASSERT_EQ(c.updater.pubkey.size(), 152u);
  // Four Base64 characters give at most three bytes, so 152 characters need no more than 114 and a
  // buffer as long as the text is always large enough. The unused tail is cut off once the real
  // length is known.
  std::string decoded(c.updater.pubkey.size(), '\0');
  std::size_t len = 0;
  // With no characters to ignore and no end pointer, the call succeeds only if the whole text is
  // valid Base64, so stray characters after the key fail here.
  ASSERT_EQ(sodium_base642bin(reinterpret_cast<unsigned char*>(decoded.data()), decoded.size(),
                              c.updater.pubkey.c_str(), c.updater.pubkey.size(), nullptr, &len, nullptr,
                              sodium_base64_VARIANT_ORIGINAL),
            0);
  decoded.resize(len);
  EXPECT_EQ(decoded.rfind("untrusted comment: ", 0), 0u);
  // The line break is part of the search, so the key has to start a line of its own after the
  // comment.
  EXPECT_NE(decoded.find("\nRWS"), std::string::npos);

  const PackageInfo p = make_package_info();
  EXPECT_EQ(p.name, "Quillmark");
  EXPECT_EQ(p.version, "0.1.0");
  EXPECT_EQ(p.description, "Quillmark - AI Video Creation Workbench");
  EXPECT_EQ(p.package_name, "tallowmere-studio");
}

TEST(PermittedCommands, TheMainWindowMayCallItsListAndNothingElse) {
  const auto names = permitted_commands();
  EXPECT_EQ(names.size(), 133u);
  // A set drops duplicates, so an equal size proves that no name is listed twice. Adding or
  // removing a command means changing both numbers.
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 133u);

  // Goes through build_app_context rather than a hand-made list, so the window label and origin
  // under test are the ones the program really uses.
  const AppContext ctx = build_app_context(AssetTable{nullptr, 0});
  struct Case {
    std::string window, origin, name;
    bool allowed;
  };
  const std::vector<Case> cases = {
      {"main", kAppOrigin, "window.minimize", true},
      {"main", kAppOrigin, "window.toggle_maximize", true},
      {"main", kAppOrigin, "window.close", true},
      {"main", kAppOrigin, "window.start_dragging", true},
      {"main", kAppOrigin, "window.internal_toggle_maximize", true},
      {"main", kAppOrigin, "dialog.open", true},
      {"main", kAppOrigin, "fs.read_text_file", true},
      {"main", kAppOrigin, "fs.write_text_file", true},
      {"main", kAppOrigin, "fs.write_file", true},
      {"main", kAppOrigin, "fs.rename", true},
      {"main", kAppOrigin, "fs.mkdir", true},
      {"main", kAppOrigin, "updater.check", true},
      {"main", kAppOrigin, "film.stage", true},
      {"main", kAppOrigin, "film.assemble", true},
      {"main", kAppOrigin, "film.cancel", true},
      {"main", kAppOrigin, "updater.download_and_install", true},
      {"main", kAppOrigin, "process.restart", true},
      {"main", kAppOrigin, "app.version", true},
      {"main", kAppOrigin, "allow_export_dir", true},  // the host's own: not governed by the list
      {"main", kAppOrigin, "window.set_title", false},
      {"main", kAppOrigin, "window.set_size", false},
      {"main", kAppOrigin, "dialog.save", false},
      {"main", kAppOrigin, "dialog.message", false},
      {"main", kAppOrigin, "dialog.confirm", false},
      {"main", kAppOrigin, "fs.size", false},
      {"main", kAppOrigin, "app.exit", false},
      {"main", "https://example.com", "window.minimize", false},
      {"other", kAppOrigin, "window.minimize", false},
  };
  for (const auto& c : cases) {
    auto refused = ctx.allow_list.check(c.window, c.origin, c.name);
    // The optional holds a refusal, so its absence means allowed; the negation lines it up with
    // the table's flag.
    EXPECT_EQ(!refused.has_value(), c.allowed) << c.window << " " << c.origin << " " << c.name;
    if (refused) EXPECT_EQ(*refused, "Command " + c.name + " not allowed by ACL");
  }
}

// Each row gives the whole environment as a map. The rows cover HOME alone, absolute XDG folders,
// a relative XDG value that is ignored in favour of HOME, and both variables naming the same
// folder, where the web view's folder gets the ".webview" suffix to stay separate.
TEST(AppPaths, FollowTheXdgFoldersAndKeepTheWebViewDataApart) {
  using Env = std::map<std::string, std::string>;
  struct Case {
    Env env;
    std::string app_data, webview;
  };
  const std::string id = "com.tallowmere.studio";
  const std::vector<Case> cases = {
      {{{"HOME", "/home/u"}}, "/home/u/.config/" + id, "/home/u/.local/share/" + id},
      {{{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "/cfg"}, {"XDG_DATA_HOME", "/data/"}}, "/cfg/" + id, "/data/" + id},
      {{{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "relative/cfg"}}, "/home/u/.config/" + id,
       "/home/u/.local/share/" + id},
      {{{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "/same"}, {"XDG_DATA_HOME", "/same"}}, "/same/" + id,
       "/same/" + id + ".webview"},
  };
  for (const auto& c : cases) {
    // A variable missing from the map answers nothing, as an unset one does in process_env, so the
    // real environment of the test machine has no influence.
    auto paths = resolve_app_paths(id, [&](const char* n) -> std::optional<std::string> {
      auto it = c.env.find(n);
      if (it == c.env.end()) return std::nullopt;
      return it->second;
    });
    ASSERT_TRUE(paths.has_value());
    EXPECT_EQ(paths->app_data, c.app_data);
    EXPECT_EQ(paths->webview_data, c.webview);
  }
  std::string error;
  // Every variable, HOME included, answers a relative path here. None of them is usable, so the
  // result is empty and the error text is filled in.
  EXPECT_FALSE(resolve_app_paths(id, [](const char*) -> std::optional<std::string> { return "relative"; }, &error));
  EXPECT_EQ(error, "cannot find the home folder (HOME is not set)");
}

TEST(WindowEdges, GripsAlongTheEdgesAndLongerAtCorners) {
  struct Case {
    double x, y;
    WindowEdge edge;
  };
  // With a grip of 6 the top strip covers y from 0 up to but not including 6, so (720, 6) is
  // already Inside. Along an edge a corner reaches 12: x = 1430 is 10 short of the width 1440 and
  // still counts as NorthEast. Points outside the window, such as x = -1 or x = 1440, answer
  // Inside as well, so no resize starts there.
  const int w = 1440, h = 900, b = 6;
  for (const auto& c : std::vector<Case>{
           {720, 450, WindowEdge::Inside},
           {720, 0, WindowEdge::North},
           {720, 899, WindowEdge::South},
           {0, 450, WindowEdge::West},
           {1439, 450, WindowEdge::East},
           {1, 1, WindowEdge::NorthWest},
           {10, 2, WindowEdge::NorthWest},  // within twice the grip of the corner
           {1439, 899, WindowEdge::SouthEast},
           {1430, 0, WindowEdge::NorthEast},
           {0, 895, WindowEdge::SouthWest},
           {720, 6, WindowEdge::Inside},
           {-1, 450, WindowEdge::Inside},
           {1440, 450, WindowEdge::Inside},
       }) {
    EXPECT_EQ(window_edge_at(c.x, c.y, w, h, b), c.edge) << c.x << "," << c.y;
  }
}

TEST(InitScript, CarriesTheRunsKeyAndTheIpcOrigin) {
  const std::string script = bridge_init_script("k3y.-:+=^!/*?&<>()[]", kIpcOrigin);
  EXPECT_NE(script.find("const KEY = 'k3y.-:+=^!/*?&<>()[]';"), std::string::npos);
  EXPECT_NE(script.find("const IPC = 'ipc://localhost/';"), std::string::npos);
  // No placeholder with this prefix may be left in the finished script.
  EXPECT_EQ(script.find("__QUILL_"), std::string::npos);
  // The folder argument was left out, which has to arrive in the script as null and not as an
  // empty string.
  EXPECT_NE(script.find("unwritableProfile: null,"), std::string::npos);
}

TEST(InitScript, NamesAFolderThatCannotBeWrittenAsAStringLiteral) {
  // Quotes, a backslash, a line break and a byte that is not UTF-8 (shown as U+FFFD).
  const std::string folder = "/home/a'b\"c\\d\n\xff/com.tallowmere.studio";
  const std::string script = bridge_init_script("key", kIpcOrigin, folder);
  // The single quote stays as it is, the double quote and backslash gain a backslash, and the line
  // break becomes the two characters \n. The expected text is joined from pieces because a raw
  // string would not turn \xef\xbf\xbd into bytes.
  EXPECT_NE(script.find(R"(unwritableProfile: "/home/a'b\"c\\d\n)" "\xef\xbf\xbd" R"(/com.tallowmere.studio",)"), std::string::npos)
      << script.substr(script.find("unwritableProfile"), 120);
}

}  // namespace
}  // namespace quill
