/*
 * Exercises path resolution and scope matching against real folders and symbolic links made in a
 * temporary directory. The fixture tests share a scope that covers one application folder and
 * mostly go through the resolver, while the plain tests build their own scope and query it
 * directly. Links have to exist on disk before the query, because each check resolves them at that
 * moment.
 */
#include "path_scope.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "test_tmpdir.h"

namespace fs = std::filesystem;

namespace quill {
namespace {

using testing_support::TempDir;

class ScopeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app = tmp / "appdata";
    fs::create_directories(app);
    // A Descendants entry does not match its own folder, so the Exact entry is what lets the table
    // case that resolves the application folder itself succeed.
    scope.allow(ScopeKind::Exact, app);
    scope.allow(ScopeKind::Descendants, app);
  }
  Result<fs::path> resolve(std::string_view raw, std::optional<int> base = kAppDataBaseDir) {
    return resolve_scoped_path(raw, base, app, scope);
  }
  TempDir tmp;
  fs::path app;
  PathScope scope;
};

TEST_F(ScopeTest, ResolvesAndRefuses) {
  struct Case {
    std::string raw;
    std::optional<int> base;
    std::string want;  // resolved path, or the refusal text
    bool ok;
  };
  const std::string A = app.string();
  const std::string T = tmp.path().string();
  // The NUL case passes its length, 6 + 1 + 5 = 12, because a plain literal would end at the NUL
  // and lose ".json". The absolute cases show that the base directory plays no part once a path
  // starts at the root.
  const Case cases[] = {
      {"canvas-state.json", 14, A + "/canvas-state.json", true},
      {"./sub//canvas-state.json", 14, A + "/sub/canvas-state.json", true},
      {"sub\\a.png", 14, A + "/sub/a.png", true},
      {A, std::nullopt, A, true},
      {A + "/deep/er/x.json", std::nullopt, A + "/deep/er/x.json", true},
      {"../x.json", 14,
       "Unsafe PathBuf: cannot traverse directory, rewrite the path without the use of `../`", false},
      {A + "/sub/../../x.json", std::nullopt,
       "Unsafe PathBuf: cannot traverse directory, rewrite the path without the use of `../`", false},
      {T + "/other.json", std::nullopt, "forbidden path: " + T + "/other.json", false},
      {"/etc/passwd", 14, "forbidden path: /etc/passwd", false},
      {std::string("canvas\0.json", 12), 14, "Unsafe PathBuf: the path contains a NUL byte", false},
      {"canvas-state.json", std::nullopt,
       "forbidden path: canvas-state.json (a relative path needs a base directory)", false},
      {"", 14, "forbidden path: ", false},
      {"x.json", 3, "unsupported base directory: 3", false},
  };
  for (const auto& c : cases) {
    auto got = resolve(c.raw, c.base);
    // Stops at the first case with the wrong outcome, since comparing a path with a refusal text
    // would say little.
    ASSERT_EQ(got.ok(), c.ok) << c.raw << " -> " << (got ? got->string() : got.error());
    EXPECT_EQ(got ? got->string() : got.error(), c.want) << c.raw;
  }
}

TEST_F(ScopeTest, SymbolicLinkOutOfTheScopeIsRefused) {
  fs::create_directories(tmp / "outside");
  testing_support::write_text(tmp / "outside" / "secret.txt", "s");
  fs::create_directory_symlink(tmp / "outside", app / "escape");
  fs::create_symlink(tmp / "outside" / "secret.txt", app / "secret-link.txt");
  // The target is never created, so canonicalizing the link fails and its stored target has to be
  // read and judged instead.
  fs::create_symlink(tmp / "outside" / "not-yet.txt", app / "dangling.txt");
  fs::create_directories(app / "real");
  fs::create_directory_symlink(app / "real", app / "inner-link");

  EXPECT_FALSE(resolve("escape/secret.txt"));
  // The file is missing, so the walk stops at the escape link, resolves it to the outside folder
  // and appends new-file.txt. The lexical form alone would be allowed.
  EXPECT_FALSE(resolve("escape/new-file.txt"));
  EXPECT_FALSE(resolve("secret-link.txt"));
  EXPECT_FALSE(resolve("dangling.txt")) << "a write through it would create a file outside";
  EXPECT_EQ(resolve("escape/secret.txt").error(), "forbidden path: " + (app / "escape/secret.txt").string());
  EXPECT_TRUE(resolve("inner-link/a.json")) << "a link that stays inside is fine";
}

TEST_F(ScopeTest, ParentStepsAreRefusedByTheScopeItself) {
  // Missing middle folders leave the ".." unresolved by the canonical form.
  EXPECT_FALSE(scope.is_allowed(app / "nope" / ".." / ".." / "outside.txt"));
  EXPECT_FALSE(scope.is_allowed(app / ".." / "appdata" / "x.json")) << "even a step that comes back in";
  // Control case: a missing middle folder is no reason for refusal, so the refusals above come
  // from the ".." steps.
  EXPECT_TRUE(scope.is_allowed(app / "nope" / "x.json"));
}

TEST_F(ScopeTest, LinkCycleIsRefusedNotLooped) {
  // Made while b does not exist yet, which is allowed because a link's target is not checked on
  // creation.
  fs::create_symlink(app / "b", app / "a");
  fs::create_symlink(app / "a", app / "b");
  EXPECT_FALSE(resolve("a/x.json"));
}

TEST_F(ScopeTest, ScopeFolderReachedThroughALinkStillMatches) {
  fs::create_directory_symlink(app, tmp / "app-link");
  PathScope linked;
  // Stores the link's spelling and the real folder's, for both the Exact and the Descendants kind.
  linked.allow_directory(tmp / "app-link", true);
  EXPECT_TRUE(linked.is_allowed(tmp / "app-link" / "x.json"));
  EXPECT_TRUE(linked.is_allowed(app / "x.json")) << "the canonical entry covers the real folder";
}

TEST(PathScope, KindsOfEntries) {
  TempDir tmp;
  const fs::path picked = tmp / "Out [1]";
  fs::create_directories(picked);
  fs::create_directories(tmp / "Out 1");
  PathScope scope;
  scope.allow_directory(picked, /*recursive=*/false);

  EXPECT_TRUE(scope.is_allowed(picked));
  EXPECT_TRUE(scope.is_allowed(picked / "a.png"));
  EXPECT_TRUE(scope.is_allowed(picked / ".hidden"));
  EXPECT_FALSE(scope.is_allowed(picked / "canvas-export-1" / "a.png")) << "the picker grants one level";
  EXPECT_FALSE(scope.is_allowed(tmp / "Out 1" / "a.png")) << "brackets are literal, not a glob class";
  // Shares its leading characters with the picked folder but is a different component.
  EXPECT_FALSE(scope.is_allowed(tmp / "Out [1]x" / "a.png"));
  EXPECT_FALSE(scope.is_allowed(tmp.path()));

  // The trailing slash is normalized away, so the Exact entry is already present; the result is
  // true because the Descendants entry is new.
  EXPECT_TRUE(scope.allow_directory(picked.string() + "/", true));
  EXPECT_FALSE(scope.allow_directory(picked, true)) << "adding the same folder twice adds nothing";
  EXPECT_TRUE(scope.is_allowed(picked / "canvas-export-1" / "manifest.json"));
  EXPECT_FALSE(scope.is_allowed(tmp / "Other" / "a.png"));
  EXPECT_FALSE(scope.is_allowed(fs::path("relative/a.png")));
}

TEST(PathScope, FolderThatDoesNotExistYet) {
  TempDir tmp;
  fs::create_directory_symlink(tmp.path(), tmp / "via");
  PathScope scope;
  // Allowed through a link, before it exists: the canonical entry comes from
  // the nearest existing ancestor.
  scope.allow_directory(tmp / "via" / "later" / "exports", true);
  auto entries = scope.allowed_entries();
  bool has_canonical = false;
  for (const auto& e : entries) has_canonical |= e.path == tmp / "later" / "exports";
  EXPECT_TRUE(has_canonical);
  fs::create_directories(tmp / "later" / "exports");
  EXPECT_TRUE(scope.is_allowed(tmp / "later" / "exports" / "m.json"));
  // The spelling through the link matches the plain entry and its resolved form matches the
  // canonical one; both are required.
  EXPECT_TRUE(scope.is_allowed(tmp / "via" / "later" / "exports" / "m.json"));
}

TEST(PathScope, DenialWins) {
  TempDir tmp;
  PathScope scope;
  scope.allow_directory(tmp.path(), true);
  // The folder need not exist. Its contents match both sets, and the deny match decides.
  scope.deny(ScopeKind::Descendants, tmp / "private");
  EXPECT_TRUE(scope.is_allowed(tmp / "a.json"));
  EXPECT_FALSE(scope.is_allowed(tmp / "private" / "a.json"));
}

}  // namespace
}  // namespace quill
