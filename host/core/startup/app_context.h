#pragma once
// Everything the host knows about the application, built once at start-up on
// the configuration thread and read-only afterwards.

#include <string>

#include "app_config.h"
#include "assets/asset_table.h"
#include "services/permissions.h"

namespace quill {

// The page's origin: a custom scheme on a host name under "localhost", the
// same on every start, so the web view finds its stored data again.
inline constexpr const char* kAppScheme = "quillmark";
inline constexpr const char* kAppOrigin = "quillmark://localhost";
// The bridge's origin: a second custom scheme that carries calls as POSTs.
inline constexpr const char* kIpcScheme = "ipc";
inline constexpr const char* kIpcOrigin = "ipc://localhost";

struct AppContext {
  AppConfig config;
  PackageInfo package;
  const AssetTable* assets = nullptr;
  CommandAllowList allow_list;
};

AppContext build_app_context(const AssetTable& assets);

}  // namespace quill
