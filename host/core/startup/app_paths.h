#pragma once
// The per-user folders of the application on Linux:
//   application data ("$APPDATA", base directory 14): $XDG_CONFIG_HOME/<identifier>
//   web-view data (local storage, databases):        $XDG_DATA_HOME/<identifier>
//     (the web view keeps them in its "data" folder, its cache in "cache")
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

inline constexpr const char* kWebViewDataFolder = "data";
inline constexpr const char* kWebViewCacheFolder = "cache";

// Whether this process may make and remove entries in `dir`, as the kernel
// answers it (modes, access lists, read-only mounts; root passes the modes).
// False for a folder that does not exist.
bool can_write_folder(const std::filesystem::path& dir);

// The folder where the web view's stored records cannot be written, or
// nothing when they are kept: its "data" folder once that exists (a file of
// that name holds nothing), else the web view's folder, in which the web
// view makes it.
std::optional<std::filesystem::path> unwritable_webview_store(const std::filesystem::path& webview_data);

// Creates `dir` (and missing parents) when it does not exist, the folder
// itself readable by its owner only. Answers an error text on failure.
std::optional<std::string> ensure_private_dir(const std::filesystem::path& dir);

}  // namespace quill
