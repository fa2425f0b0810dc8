#pragma once
// The per-user folders of the application on Linux:
//   application data ("$APPDATA", base directory 14): $XDG_CONFIG_HOME/<identifier>
//   web-view data (local storage, databases):        $XDG_DATA_HOME/<identifier>
// Two separate trees, so the bridge's file scope never reaches the web
// view's own data.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace quill {

using EnvLookup = std::function<std::optional<std::string>(const char*)>;

// Reads the process environment.
std::optional<std::string> process_env(const char* name);

struct AppPaths {
  std::filesystem::path app_data;
  std::filesystem::path webview_data;
  // Throw-away files ($XDG_CACHE_HOME/<identifier>); empty when there is no such folder.
  std::filesystem::path cache;
};

// Fails with a message when neither the XDG variables nor HOME give an
// absolute folder.
std::optional<AppPaths> resolve_app_paths(const std::string& identifier, const EnvLookup& env,
                                          std::string* error = nullptr);

// Creates `dir` (and missing parents) when it does not exist, the folder
// itself readable by its owner only. Answers an error text on failure.
std::optional<std::string> ensure_private_dir(const std::filesystem::path& dir);

}  // namespace quill
