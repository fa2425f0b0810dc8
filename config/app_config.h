#pragma once
// The application's compiled-in configuration: identity, the one window, the
// file scope at start, the updater's endpoint and key, and the bridge
// commands the main window may call. Nothing here is read at run time from a
// file, the environment or the command line.

#include <string>
#include <vector>

namespace quill {

struct MainWindowSettings {
  std::string label = "main";
  // "index.html" opens the app origin's root "/".
  std::string page = "index.html";
  std::string title = "Quillmark";
  int width = 1440;
  int height = 900;
  int min_width = 1024;
  int min_height = 680;
  bool center = false;
  bool decorations = false;  // the interface draws its own title bar
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool visible = true;
  bool focus = true;
  bool fullscreen = false;
  bool maximized = false;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool drag_drop = true;
};

struct FileSystemSettings {
  // Wildcards of the file scope also match names that begin with a dot.
  bool require_literal_leading_dot = false;
};

struct UpdaterSettings {
  std::vector<std::string> endpoints;  // HTTPS addresses of the update manifest
  std::string pubkey;                  // Base64 of a minisign public key file
};

struct FileScopeSettings {
  // "$APPDATA" stands for the application-data folder.
  std::vector<std::string> allow;
  std::vector<std::string> deny;
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  MainWindowSettings main_window;
  FileSystemSettings file_system;
  UpdaterSettings updater;
  FileScopeSettings file_scope;
};

struct PackageInfo {
  std::string name;
  std::string version;
  std::string authors;
  std::string description;
  std::string package_name;
};

// A fresh copy on every call.
AppConfig make_app_config();
PackageInfo make_package_info();
// Wire names ("fs.write_file") the main window may call from the app origin.
std::vector<std::string> permitted_commands();

}  // namespace quill
