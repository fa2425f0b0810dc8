/*
 * Works out the per-user folders from the environment and then checks or creates them on disk.
 * resolve_app_paths only computes paths through the lookup it is given and touches no file; the
 * remaining functions ask the file system.
 */
#include "app_paths.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace fs = std::filesystem;

namespace quill {

std::optional<std::string> process_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

namespace {

// An XDG base folder: the variable when it holds an absolute path (relative
// values are invalid and ignored), otherwise HOME joined with the fallback.
std::optional<fs::path> xdg_base(const EnvLookup& env, const char* variable, const char* home_fallback) {
  if (auto value = env(variable); value && !value->empty() && fs::path(*value).is_absolute()) {
    return fs::path(*value);
  }
  if (auto home = env("HOME"); home && !home->empty() && fs::path(*home).is_absolute()) {
    return fs::path(*home) / home_fallback;
  }
  return std::nullopt;
}

}  // namespace

std::optional<AppPaths> resolve_app_paths(const std::string& identifier, const EnvLookup& env, std::string* error) {
  auto config = xdg_base(env, "XDG_CONFIG_HOME", ".config");
  auto data = xdg_base(env, "XDG_DATA_HOME", ".local/share");
  if (!config || !data) {
    if (error) *error = "cannot find the home folder (HOME is not set)";
    return std::nullopt;
  }
  AppPaths paths{(*config / identifier).lexically_normal(), (*data / identifier).lexically_normal(), {}};
  // A missing cache folder is no error; the path just stays empty.
  if (auto cache = xdg_base(env, "XDG_CACHE_HOME", ".cache")) paths.cache = (*cache / identifier).lexically_normal();
  // The web view's data must never lie inside the folder the bridge may touch.
  auto rel = paths.webview_data.lexically_relative(paths.app_data);
  // A relative path that does not begin with ".." means inside or equal: the same folder gives
  // ".", a sibling gives "../name".
  if (!rel.empty() && *rel.begin() != "..") {
    paths.webview_data = (*data / (identifier + ".webview")).lexically_normal();
    rel = paths.webview_data.lexically_relative(paths.app_data);
    // The suffix does not help when the data base itself lies in the application folder: with /c
    // and /c/<identifier> as bases, both candidates fall inside, so this fails.
    if (!rel.empty() && *rel.begin() != "..") {
      if (error) *error = "the web view's data folder would lie inside the application-data folder";
      return std::nullopt;
    }
  }
  return paths;
}

bool can_write_folder(const fs::path& dir) {
  std::error_code ec;
  // Making or removing entries needs both write and search permission. AT_EACCESS asks for the
  // effective user, the one file operations run as.
  return fs::is_directory(dir, ec) && ::faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

std::optional<fs::path> unwritable_webview_store(const fs::path& webview_data) {
  std::error_code ec;
  const fs::path store = webview_data / kWebViewDataFolder;
  // webview_data must exist by now, since a missing folder counts as unwritable and would be
  // reported.
  const fs::path& checked = fs::exists(store, ec) ? store : webview_data;
  if (can_write_folder(checked)) return std::nullopt;
  return checked;
}

std::optional<std::string> ensure_private_dir(const fs::path& dir) {
  std::error_code ec;
  // An existing folder keeps the permissions it has; only a newly made one is restricted below.
  if (fs::is_directory(dir, ec)) return std::nullopt;
  fs::create_directories(dir, ec);
  if (ec) return "cannot create " + dir.string() + ": " + ec.message();
  fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ec);
  if (ec) return "cannot restrict " + dir.string() + ": " + ec.message();
  return std::nullopt;
}

}  // namespace quill
